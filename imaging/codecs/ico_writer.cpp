#include "imaging/codecs/codec.h"

namespace codecs {

bool WriteIco(const CxImage&, std::vector<uint8_t>&, std::string& reason) {
    reason = "ico: not supported yet";
    return false;
}

}  // namespace codecs
