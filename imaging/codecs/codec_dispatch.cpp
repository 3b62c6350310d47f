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
#include "imaging/ximage.h"
#include "platform/atomic_file.h"

namespace {

using Reader = bool (*)(codecs::Bytes, int32_t, CxImage&, std::string&);

// Indexed by format code 1..10.
constexpr Reader kReaders[11] = {
    nullptr,         codecs::ReadBmp,  codecs::ReadGif, codecs::ReadJpg,
    codecs::ReadPng, codecs::ReadIco,  codecs::ReadTif, codecs::ReadTga,
    codecs::ReadPcx, codecs::ReadWbmp, codecs::ReadWmf,
};

// The order in which content is tried when the format is unknown or the typed reader failed.
// TGA, PCX and WBMP have weak or no signatures, so they come late.
constexpr int kDetectionOrder[] = {1, 3, 5, 2, 4, 6, 7, 8, 9, 10};

// Files larger than this are refused before reading: no picture the budget admits needs more.
constexpr uintmax_t kMaxFileBytes = 512ull * 1024 * 1024;

std::filesystem::path pathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// A reason that says more than "this is not my format" is worth keeping over later ones.
bool tellsMore(const std::string& reason) {
    return !reason.empty() && reason.find(": not a") == std::string::npos;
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

bool CxImage::Load(const std::string& path, int formatCode) {
    // Only a regular file is read, opened without blocking and never past its size: a named
    // pipe or a link to a device is refused before a byte is read.
    std::vector<uint8_t> data;
    std::string reason;
    if (!tessaline::ReadWholeFile(pathFromUtf8(path), kMaxFileBytes, data, reason)) {
        Destroy();
        resetDecodedInfo(m_info);
        SetLastError(reason.rfind("out of memory", 0) == 0 ? reason : "cannot open " + reason);
        return false;
    }
    return Decode(data, formatCode);
}

bool CxImage::Decode(std::span<const uint8_t> data, int formatCode) {
    const int32_t chosenFrame = m_info.frame;
    std::string firstInformative;
    std::string typedReason;
    int32_t countBeforeFailure = 0;

    auto attempt = [&](int code, int32_t frame) -> bool {
        std::string reason;
        Destroy();
        resetDecodedInfo(m_info);
        SetXDPI(96);
        SetYDPI(96);
        bool ok = false;
        try {
            ok = kReaders[code](data, frame, *this, reason);
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
            ok = false;
        }
        if (ok && IsValid()) {
            m_info.formatCode = code;
            return true;
        }
        if (countBeforeFailure == 0 && m_info.numFrames > 0) countBeforeFailure = m_info.numFrames;
        if (reason.empty()) reason = "cannot decode";
        // The reader the file's name asks for knows best why it is not a picture.
        if (code == formatCode && typedReason.empty()) typedReason = reason;
        if (firstInformative.empty() && tellsMore(reason)) firstInformative = reason;
        return false;
    };

    bool ok = false;
    if (formatCode >= 1 && formatCode <= 10) ok = attempt(formatCode, chosenFrame);
    if (!ok) {
        for (int code : kDetectionOrder) {
            if (code == formatCode && chosenFrame == 0) continue;  // already tried just so
            if ((ok = attempt(code, 0))) break;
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
    SetLastError(!typedReason.empty()       ? typedReason
                 : firstInformative.empty() ? "unknown picture format"
                                            : firstInformative);
    return false;
}

bool CxImage::Save(const std::string& path, int formatCode) {
    std::vector<uint8_t> bytes;
    if (!Encode(bytes, formatCode)) return false;
    std::string reason;
    try {
        if (!tessaline::WriteWholeFile(pathFromUtf8(path), bytes, reason)) {
            SetLastError(reason);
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
    using Writer = bool (*)(const CxImage&, std::vector<uint8_t>&, std::string&);
    Writer writer = nullptr;
    switch (static_cast<ImageFormat>(formatCode)) {
        case ImageFormat::Bmp:
            writer = codecs::WriteBmp;
            break;
        case ImageFormat::Gif:
            writer = codecs::WriteGif;
            break;
        case ImageFormat::Jpg:
            writer = codecs::WriteJpg;
            break;
        case ImageFormat::Ico:
            writer = codecs::WriteIco;
            break;
        case ImageFormat::Tga:
            writer = codecs::WriteTga;
            break;
        default:
            SetLastError("no writer for format " + std::to_string(formatCode));
            return false;
    }
    std::string reason;
    bool ok = false;
    try {
        ok = writer(*this, out, reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        ok = false;
    }
    if (!ok) {
        out.clear();
        SetLastError(reason.empty() ? "cannot encode" : reason);
        return false;
    }
    SetLastError("");
    return true;
}
