#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadBmp(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "bmp: not supported yet";
    return false;
}

}  // namespace codecs
