#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadWmf(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "wmf: not supported yet";
    return false;
}

}  // namespace codecs
