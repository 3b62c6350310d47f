#include "imaging/codecs/codec.h"

namespace codecs {

bool WriteBmp(const CxImage&, std::vector<uint8_t>&, std::string& reason) {
    reason = "bmp: not supported yet";
    return false;
}

}  // namespace codecs
