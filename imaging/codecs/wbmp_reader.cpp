#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadWbmp(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "wbmp: not supported yet";
    return false;
}

}  // namespace codecs
