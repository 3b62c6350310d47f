#include "imaging/codecs/codec.h"

namespace codecs {

bool ReadPng(Bytes, int32_t, CxImage& image, std::string& reason) {
    image.Destroy();
    reason = "png: not supported yet";
    return false;
}

}  // namespace codecs
