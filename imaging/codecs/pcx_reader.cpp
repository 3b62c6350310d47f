#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadPcx(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "pcx: not supported yet";
    return false;
}

}  // namespace codecs
