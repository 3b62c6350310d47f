#include "imaging/codecs/codec.h"

namespace codecs {

bool WriteJpg(const CxImage&, std::vector<uint8_t>&, std::string& reason) {
    reason = "jpg: not supported yet";
    return false;
}

}  // namespace codecs
