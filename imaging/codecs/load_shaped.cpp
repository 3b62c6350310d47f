// SPDX-License-Identifier: GPL-2.0-or-later
#include <filesystem>
#include <new>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/load_resampled.h"
#include "platform/atomic_file.h"

namespace imaging {
namespace {

// A JPEG's first frame decoded at a reduced DCT scale; false (image untouched) when the file
// is no JPEG or the reader fails, so that the ordinary read finds the message.
bool readReduced(CxImage& image, const std::string& path, const codecs::ResampleSize& least) {
    if (image.GetFrame() != 0) return false;
    std::vector<uint8_t> data;
    if (!tessaline::ReadWholeFile(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                  codecs::kMaxFileBytes, data))
        return false;
    CxImage reduced;
    reduced.SetJpegQuality(image.GetJpegQuality());
    tessaline::Status status;
    try {
        status = codecs::ReadJpgReduced(data, least, reduced);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!status || !reduced.IsValid()) return false;
    image.Transfer(reduced);
    image.SetLastError("");
    return true;
}

}  // namespace

bool LoadShaped(CxImage& image, const std::string& path, int formatCode, long width, long height,
                const FrameShape& shape) {
    if (shape.plain()) return LoadResampled(image, path, formatCode, width, height);
    bool read = false;
    if (shape.filter == ScaleFilter::Smooth && formatCode == static_cast<int>(ImageFormat::Jpg) &&
        width > 0 && height > 0) {
        const codecs::ResampleSize least = [&](long w, long h, long& readW, long& readH) {
            LeastReadSize(w, h, width, height, shape.fit, readW, readH);
            // Twice that: libjpeg's reduced transforms and the chroma of a 4:2:0 file read at
            // 1/8 are a little softer than the full decode, and the area average over two or
            // more of their samples brings them back within a level of it on average.
            readW *= 2;
            readH *= 2;
            return true;
        };
        read = readReduced(image, path, least);
    }
    if (!read && !image.Load(path, formatCode)) return false;
    ShapePicture(image, width, height, shape);
    return image.IsValid();
}

}  // namespace imaging
