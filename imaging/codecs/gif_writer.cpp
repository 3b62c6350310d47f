#include "imaging/codecs/codec.h"

namespace codecs {

bool WriteGif(const CxImage&, std::vector<uint8_t>&, std::string& reason) {
    reason = "gif: not supported yet";
    return false;
}

}  // namespace codecs
