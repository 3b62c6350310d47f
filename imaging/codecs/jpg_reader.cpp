#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadJpg(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "jpg: not supported yet";
    return false;
}

}  // namespace codecs
