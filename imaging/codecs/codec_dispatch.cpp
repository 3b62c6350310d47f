// Load, Decode, Save and Encode: pick the reader or writer for a format code.
#include <fstream>
#include <iterator>

#include "imaging/ximage.h"

bool CxImage::Load(const std::string& path, int formatCode) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Destroy();
        SetLastError("cannot open " + path);
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Decode(data, formatCode);
}

bool CxImage::Decode(std::span<const uint8_t>, int) {
    Destroy();
    SetLastError("no reader");
    return false;
}

bool CxImage::Save(const std::string&, int) {
    SetLastError("no writer");
    return false;
}

bool CxImage::Encode(std::vector<uint8_t>&, int) {
    SetLastError("no writer");
    return false;
}
