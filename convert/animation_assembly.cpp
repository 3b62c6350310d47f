#include "convert/animation_assembly.h"

std::string GifFrameFileName(int) { return {}; }
std::string JpegFrameFileName(int) { return {}; }
int GifTimeValue(int, double) { return 0; }
bool AssembleGifAnimation(const std::filesystem::path&, int, const std::string&, double) {
    return false;
}
bool BuildSwfAnimation(const std::filesystem::path&, int, const std::string&, double, int, int) {
    return false;
}
