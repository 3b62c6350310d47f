#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadGif(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "gif: not supported yet";
    return false;
}

}  // namespace codecs
