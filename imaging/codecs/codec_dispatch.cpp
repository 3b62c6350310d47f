// SPDX-License-Identifier: GPL-2.0-or-later
// Load, Decode, Save and Encode: pick the reader or writer for a format code.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>

#include "imaging/codecs/codec.h"
#include "imaging/codecs/formats.h"
#include "imaging/codecs/load_resampled.h"
#include "imaging/ximage.h"
#include "platform/atomic_file.h"

namespace {

std::filesystem::path pathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Puts back what one decode attempt may have left in the descriptive information, so that a
// failed reader's partial findings do not leak into the next reader's picture. The JPEG
// quality and the encode option are the caller's settings and stay.
void resetDecodedInfo(ImageInfo& info) {
    info.formatCode = 0;
    info.numFrames = 0;
    info.xDpi = 96;
    info.yDpi = 96;
    info.backgroundIndex = -1;
    info.backgroundColor = RGBQUAD{};
    info.xOffset = 0;
    info.yOffset = 0;
    info.frameDelay = 0;
    info.lastValid = false;
}

}  // namespace

// Here rather than beside the other constructors: reading a file is the codecs' business, and
// the picture core below them must not call up into them.
CxImage::CxImage(const std::string& path, int formatCode) : CxImage(formatCode) {
    Load(path, formatCode);
}

bool CxImage::Load(const std::string& path, int formatCode) {
    // Only a regular file is read, opened without blocking and never past its size: a named
    // pipe or a link to a device is refused before a byte is read.
    std::vector<uint8_t> data;
    const tessaline::Status read =
        tessaline::ReadWholeFile(pathFromUtf8(path), codecs::kMaxFileBytes, data);
    if (!read) {
        Destroy();
        resetDecodedInfo(m_info);
        SetLastStatus(
            tessaline::Status(read.code(), read.code() == tessaline::ErrorCode::kOutOfMemory
                                               ? read.message()
                                               : "cannot open " + read.message()));
        return false;
    }
    return Decode(data, formatCode);
}

bool CxImage::Decode(std::span<const uint8_t> data, int formatCode) {
    const int32_t chosenFrame = m_info.frame;
    tessaline::Status firstInformative;
    tessaline::Status typedReason;
    int32_t countBeforeFailure = 0;

    auto attempt = [&](const codecs::FormatInfo& format, int32_t frame) -> bool {
        const int code = static_cast<int>(format.format);
        Destroy();
        resetDecodedInfo(m_info);
        SetXDPI(96);
        SetYDPI(96);
        tessaline::Status status;
        try {
            status = format.read(data, frame, *this);
        } catch (const std::bad_alloc&) {
            status = tessaline::Status(tessaline::ErrorCode::kOutOfMemory, "out of memory");
        }
        if (status && IsValid()) {
            m_info.formatCode = code;
            return true;
        }
        if (countBeforeFailure == 0 && m_info.numFrames > 0) countBeforeFailure = m_info.numFrames;
        // A reader that claims success without a picture has decoded nothing.
        if (status) status = tessaline::Status(tessaline::ErrorCode::kDamaged, "cannot decode");
        // The reader the file's name asks for knows best why it is not a picture; after it,
        // the first reader that recognised the data and found it wanting.
        if (code == formatCode && typedReason.ok()) typedReason = status;
        if (firstInformative.ok() && status.code() != tessaline::ErrorCode::kNotThisFormat)
            firstInformative = status;
        return false;
    };

    bool ok = false;
    const codecs::FormatInfo* typed = codecs::FormatByCode(formatCode);
    if (typed) ok = attempt(*typed, chosenFrame);
    if (!ok) {
        for (ImageFormat format : codecs::kDetectionOrder) {
            if (static_cast<int>(format) == formatCode && chosenFrame == 0)
                continue;  // already tried just so
            if ((ok = attempt(*codecs::FormatByCode(static_cast<int>(format)), 0))) break;
        }
    }
    m_info.frame = chosenFrame;
    if (ok) {
        SetLastError("");
        return true;
    }
    Destroy();
    resetDecodedInfo(m_info);
    m_info.numFrames = countBeforeFailure;
    SetLastStatus(!typedReason.ok()       ? typedReason
                  : firstInformative.ok() ? tessaline::Status(tessaline::ErrorCode::kUnsupported,
                                                              "unknown picture format")
                                          : firstInformative);
    return false;
}

namespace {

// Reads `data` with the format's row-by-row reader at the size `size` picks. False, with
// `image` untouched, when that reader does not take the file (another format, a frame past
// the first, the same size, a layout it leaves whole, any failure): the caller then reads it
// whole, which also finds the right message.
bool readRows(CxImage& image, codecs::Bytes data, int formatCode,
              const codecs::ResampleSize& size) {
    using Reader = tessaline::Status (*)(codecs::Bytes, const codecs::ResampleSize&, CxImage&);
    Reader reader = nullptr;
    if (formatCode == static_cast<int>(ImageFormat::Jpg)) reader = codecs::ReadJpgResampled;
    if (formatCode == static_cast<int>(ImageFormat::Png)) reader = codecs::ReadPngResampled;
    // Only frame 0 is read this way: the typed reader then gives the same picture.
    if (!reader || image.GetFrame() != 0) return false;

    // The picture starts from the information Decode gives the reader.
    CxImage resampled;
    resampled.Info() = image.GetInfo();
    resetDecodedInfo(resampled.Info());
    tessaline::Status status;
    try {
        status = reader(data, size, resampled);
    } catch (const std::bad_alloc&) {
        status = tessaline::Status(tessaline::ErrorCode::kOutOfMemory, "out of memory");
    }
    if (!status || !resampled.IsValid()) return false;
    resampled.Info().frame = 0;
    image.Transfer(resampled);
    image.SetLastError("");
    return true;
}

}  // namespace

namespace imaging {

bool LoadResampled(CxImage& image, const std::string& path, int formatCode, long width,
                   long height) {
    // A picture that cannot be read stays empty: resampling nothing would make a blank one.
    const bool rowByRow = formatCode == static_cast<int>(ImageFormat::Jpg) ||
                          formatCode == static_cast<int>(ImageFormat::Png);
    std::vector<uint8_t> data;
    if (!rowByRow || width <= 0 || height <= 0 ||
        !tessaline::ReadWholeFile(pathFromUtf8(path), codecs::kMaxFileBytes, data)) {
        if (image.Load(path, formatCode)) image.Resample(width, height, 1);
        return image.IsValid();
    }
    const codecs::ResampleSize fixed = [&](long, long, long& w, long& h) {
        w = width;
        h = height;
        return true;
    };
    if (readRows(image, data, formatCode, fixed)) return true;
    if (image.Decode(data, formatCode)) image.Resample(width, height, 1);
    return image.IsValid();
}

bool DecodeResampled(CxImage& image, std::span<const uint8_t> data, int formatCode,
                     const codecs::ResampleSize& size) {
    if (readRows(image, data, formatCode, size)) return true;
    long width = 0, height = 0;
    if (image.Decode(data, formatCode) && size(image.GetWidth(), image.GetHeight(), width, height))
        image.Resample(width, height, 1);
    return image.IsValid();
}

}  // namespace imaging

bool CxImage::Save(const std::string& path, int formatCode) {
    std::vector<uint8_t> bytes;
    if (!Encode(bytes, formatCode)) return false;
    try {
        if (const tessaline::Status written = tessaline::WriteWholeFile(pathFromUtf8(path), bytes);
            !written.ok()) {
            SetLastError(written.message());
            return false;
        }
    } catch (const std::bad_alloc&) {
        SetLastError("out of memory");
        return false;
    }
    SetLastError("");
    return true;
}

bool CxImage::Encode(std::vector<uint8_t>& out, int formatCode) {
    out.clear();
    if (!IsValid()) {
        SetLastError("no picture to save");
        return false;
    }
    const codecs::FormatInfo* format = codecs::FormatByCode(formatCode);
    const codecs::Writer writer = format ? format->write : nullptr;
    if (!writer) {
        SetLastError("no writer for format " + std::to_string(formatCode));
        return false;
    }
    tessaline::Status status;
    try {
        status = writer(*this, out);
    } catch (const std::bad_alloc&) {
        status = tessaline::Status(tessaline::ErrorCode::kOutOfMemory, "out of memory");
    }
    if (!status) {
        out.clear();
        SetLastError(status.message());
        return false;
    }
    SetLastError("");
    return true;
}
