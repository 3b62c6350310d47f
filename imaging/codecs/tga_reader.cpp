#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadTga(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "tga: not supported yet";
    return false;
}

}  // namespace codecs
