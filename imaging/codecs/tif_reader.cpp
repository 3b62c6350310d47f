#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadTif(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "tif: not supported yet";
    return false;
}

}  // namespace codecs
