#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadIco(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "ico: not supported yet";
    return false;
}

}  // namespace codecs
