#include "imaging/codecs/codec.h"

namespace codecs {

bool WriteTga(const CxImage&, std::vector<uint8_t>&, std::string& reason) {
    reason = "tga: not supported yet";
    return false;
}

}  // namespace codecs
