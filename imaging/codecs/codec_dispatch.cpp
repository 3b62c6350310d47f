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

namespace {

using Reader = bool (*)(codecs::Bytes, int32_t, CxImage&, std::string&);

// Indexed by format code 1..10.
constexpr Reader kReaders[11] = {
    nullptr,         codecs::ReadBmp, codecs::ReadGif, codecs::ReadJpg,  codecs::ReadPng,
    codecs::ReadIco, codecs::ReadTif, codecs::ReadTga, codecs::ReadPcx,  codecs::ReadWbmp,
    codecs::ReadWmf,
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

// Writes all of data to the file at target, or nothing: the bytes go to a new file beside it
// which is renamed over the target only once it is complete.
bool writeFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& data,
                         std::string& reason) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path dir = target.parent_path();
    const std::string base = target.filename().string();
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::filesystem::path temp = dir / ("." + base + ".tmp" + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter++));
        tempPath = temp.string();
        // 0666 so that the finished file gets the permissions the umask gives any new file.
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = "cannot create " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = "cannot write " + target.string() + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tempPath.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        reason = "cannot write " + target.string() + ": " + std::strerror(errno);
        ::unlink(tempPath.c_str());
        return false;
    }
    if (std::rename(tempPath.c_str(), target.c_str()) != 0) {
        reason = "cannot replace " + target.string() + ": " + std::strerror(errno);
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool CxImage::Load(const std::string& path, int formatCode) {
    const std::filesystem::path file = pathFromUtf8(path);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        Destroy();
        resetDecodedInfo(m_info);
        SetLastError("cannot open " + path);
        return false;
    }
    if (size > kMaxFileBytes) {
        Destroy();
        resetDecodedInfo(m_info);
        SetLastError("file too large: " + path);
        return false;
    }
    std::vector<uint8_t> data;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            Destroy();
            resetDecodedInfo(m_info);
            SetLastError("cannot open " + path);
            return false;
        }
        data.resize(static_cast<size_t>(size));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        // The file may have shrunk since its size was taken; decode what was really read.
        data.resize(static_cast<size_t>(in.gcount()));
    } catch (const std::bad_alloc&) {
        Destroy();
        resetDecodedInfo(m_info);
        SetLastError("out of memory reading " + path);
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
        if (!writeFileAtomically(pathFromUtf8(path), bytes, reason)) {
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
    case ImageFormat::Bmp: writer = codecs::WriteBmp; break;
    case ImageFormat::Gif: writer = codecs::WriteGif; break;
    case ImageFormat::Jpg: writer = codecs::WriteJpg; break;
    case ImageFormat::Ico: writer = codecs::WriteIco; break;
    case ImageFormat::Tga: writer = codecs::WriteTga; break;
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
