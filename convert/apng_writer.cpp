// SPDX-License-Identifier: GPL-2.0-or-later
// APNG written as it comes: the PNG signature, the header and the animation control chunk
// first, then each frame's control chunk and its data as soon as the frame arrives, the IEND
// last. Each frame is a whole picture of the canvas in lossless 8-bit RGB, its rows filtered
// each the way that packs it best and compressed as a zlib stream of its own, so that the
// render's workers compress frames side by side (the converter) and the writer only hands the
// bytes on. The frame count, unknown until the end, is filled in by Finish: the file must be
// one that can seek back.
//
// A frame with transparency is compressed as RGBA, and the file is then RGBA: Finish marks the
// header so when every frame is, and otherwise writes the file again beside the first, the
// RGB frames widened to RGBA (opaque), so that an animation that starts opaque and turns
// transparent later costs a second pass only then.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "convert/libav_encoder.h"
#include "convert/media_writer.h"
#include "imaging/transparency.h"
#include "platform/atomic_file.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace {

using tessaline::ErrorCode;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kHeaderAt = 8;                         // the IHDR chunk, after the signature
constexpr size_t kAnimationControlAt = 8 + 25;          // after the signature and the IHDR chunk
constexpr size_t kFramesAt = kAnimationControlAt + 20;  // the first frame's control chunk
constexpr size_t kMaxChunkData = 1 << 20;  // frame data is cut into chunks of this size

void putBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    putBE(out, static_cast<uint32_t>(size), 4);
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBE(out, static_cast<uint32_t>(crc), 4);
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putChunk(out, type, data.data(), data.size());
}

// The animation control chunk's data: the frame count and "loops forever".
std::vector<uint8_t> animationControl(uint32_t frames) {
    std::vector<uint8_t> data;
    putBE(data, frames, 4);
    putBE(data, 0, 4);
    return data;
}

// The IHDR chunk: 8-bit RGB, or RGBA; deflate, filters, no interlace.
std::vector<uint8_t> headerChunk(int width, int height, bool alpha) {
    std::vector<uint8_t> header;
    putBE(header, static_cast<uint32_t>(width), 4);
    putBE(header, static_cast<uint32_t>(height), 4);
    header.insert(header.end(), {8, static_cast<uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    std::vector<uint8_t> chunk;
    putChunk(chunk, "IHDR", header);
    return chunk;
}

// One frame's chunks: its control chunk (the sequence number, then `control`) and its data cut
// into chunks, the image data itself for the first frame and frame data chunks after it.
void putFrameChunks(std::vector<uint8_t>& out, const std::vector<uint8_t>& control,
                    const std::vector<uint8_t>& data, bool first, uint32_t& sequence) {
    std::vector<uint8_t> piece;
    putBE(piece, sequence++, 4);
    piece.insert(piece.end(), control.begin(), control.end());
    putChunk(out, "fcTL", piece);
    for (size_t at = 0; at < data.size(); at += kMaxChunkData) {
        const size_t size = std::min(kMaxChunkData, data.size() - at);
        if (first) {
            putChunk(out, "IDAT", data.data() + at, size);
        } else {
            piece.clear();
            putBE(piece, sequence++, 4);
            piece.insert(piece.end(), data.begin() + static_cast<ptrdiff_t>(at),
                         data.begin() + static_cast<ptrdiff_t>(at + size));
            putChunk(out, "fdAT", piece);
        }
    }
}

uint32_t readBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters and compresses the frames' rows into one zlib stream per frame.
class ApngFrameConverter final : public MediaFrameConverter {
  public:
    ApngFrameConverter(int width, int height) : m_width(width), m_height(height) {}
    ~ApngFrameConverter() override {
        if (m_streamReady) deflateEnd(&m_stream);
    }

    bool Convert(const CxImage& image, ConvertedMediaFrame& out) override {
        out = ConvertedMediaFrame{};
        if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != m_width ||
            image.GetHeight() != m_height) {
            return false;
        }
        out.alpha = imaging::IsTranslucent(image);
        try {
            if (compress(image, out.alpha, out.data)) return true;
        } catch (const std::bad_alloc&) {
        }
        out.data = {};
        out.failure = tessaline::Status(ErrorCode::kOutOfMemory,
                                        "out of memory: zlib could not compress the frame");
        return false;
    }

    // An RGB frame's data made RGBA, every pixel opaque. False when it is not a frame of this
    // size or the memory is refused.
    bool Widen(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& rgba) {
        const size_t rowBytes = static_cast<size_t>(m_width) * 3;
        std::vector<uint8_t> raw((rowBytes + 1) * static_cast<size_t>(m_height));
        uLongf size = static_cast<uLongf>(raw.size());
        if (uncompress(raw.data(), &size, rgb.data(), static_cast<uLong>(rgb.size())) != Z_OK ||
            size != raw.size())
            return false;
        // Undone filter by filter, each row over the one above it (zeros above the top).
        std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(m_height) + rowBytes, 0);
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* in = raw.data() + static_cast<size_t>(y) * (rowBytes + 1);
            const uint8_t* above = rows.data() + static_cast<size_t>(y) * rowBytes;
            uint8_t* row = rows.data() + static_cast<size_t>(y + 1) * rowBytes;
            for (size_t i = 0; i < rowBytes; ++i) {
                const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
                const int predicted = in[0] == 1   ? a
                                      : in[0] == 2 ? b
                                      : in[0] == 3 ? (a + b) >> 1
                                      : in[0] == 4 ? paeth(a, b, c)
                                                   : 0;
                row[i] = static_cast<uint8_t>(in[1 + i] + predicted);
            }
        }
        return compressRows(
            4,
            [&](int y, uint8_t* out) {
                const uint8_t* row = rows.data() + static_cast<size_t>(y + 1) * rowBytes;
                for (int x = 0; x < m_width; ++x, out += 4, row += 3) {
                    std::memcpy(out, row, 3);
                    out[3] = 255;
                }
            },
            rgba);
    }

  private:
    bool compress(const CxImage& image, bool alpha, std::vector<uint8_t>& data) {
        return compressRows(
            alpha ? 4 : 3,
            [&](int y, uint8_t* row) {
                // The top row is the last one stored; BGR becomes PNG's RGB.
                const int32_t stored = m_height - 1 - y;
                const uint8_t* bgr = image.GetBits(stored);
                const uint8_t* a = alpha ? image.AlphaGetPointer(0, stored) : nullptr;
                for (int x = 0; x < m_width; ++x, bgr += 3) {
                    row[0] = bgr[2];
                    row[1] = bgr[1];
                    row[2] = bgr[0];
                    if (a) row[3] = a[x];
                    row += a ? 4 : 3;
                }
            },
            data);
    }

    // Filters the rows `fill` gives (top first, `channels` bytes a pixel) and compresses them.
    template <class Fill>
    bool compressRows(int channels, Fill&& fill, std::vector<uint8_t>& data) {
        // One compressor per converter, reset for each frame: its memory is set up once.
        if (!m_streamReady) {
            std::memset(&m_stream, 0, sizeof m_stream);
            if (deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
            m_streamReady = true;
        } else if (deflateReset(&m_stream) != Z_OK) {
            return false;
        }
        const size_t rowBytes = static_cast<size_t>(m_width) * static_cast<size_t>(channels);
        m_rows.assign(2 * rowBytes, 0);  // the row above (zeros above the top) and this one
        m_filtered.resize(5 * (rowBytes + 1));
        data.resize(deflateBound(&m_stream, static_cast<uLong>((rowBytes + 1) * m_height)));
        m_stream.next_out = data.data();
        m_stream.avail_out = static_cast<uInt>(data.size());
        for (int y = 0; y < m_height; ++y) {
            uint8_t* above = m_rows.data() + (y % 2) * rowBytes;
            uint8_t* row = m_rows.data() + ((y + 1) % 2) * rowBytes;
            fill(y, row);
            const uint8_t* best = filterRow(row, above, rowBytes, static_cast<size_t>(channels));
            m_stream.next_in = const_cast<uint8_t*>(best);
            m_stream.avail_in = static_cast<uInt>(rowBytes + 1);
            if (deflate(&m_stream, Z_NO_FLUSH) != Z_OK || m_stream.avail_in != 0) return false;
        }
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END) return false;
        // Only the compressed bytes wait for their turn, not the room set aside for them.
        data.resize(data.size() - m_stream.avail_out);
        data.shrink_to_fit();
        return true;
    }

    // The row under each of the five filters, the one whose bytes as signed values add up
    // smallest chosen (the usual heuristic); returns the filter byte and the filtered row.
    const uint8_t* filterRow(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp) {
        const size_t stride = n + 1;
        uint8_t* f = m_filtered.data();
        for (int type = 0; type < 5; ++type) f[type * stride] = static_cast<uint8_t>(type);
        uint8_t* none = f + 1;
        uint8_t* sub = f + stride + 1;
        uint8_t* up = f + 2 * stride + 1;
        uint8_t* average = f + 3 * stride + 1;
        uint8_t* best = f + 4 * stride + 1;
        uint64_t cost[5] = {};
        const auto weigh = [](uint8_t v) { return static_cast<uint64_t>(v < 128 ? v : 256 - v); };
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above[i];
            const int c = i >= bpp ? above[i - bpp] : 0;
            const int x = row[i];
            none[i] = static_cast<uint8_t>(x);
            sub[i] = static_cast<uint8_t>(x - a);
            up[i] = static_cast<uint8_t>(x - b);
            average[i] = static_cast<uint8_t>(x - ((a + b) >> 1));
            best[i] = static_cast<uint8_t>(x - paeth(a, b, c));
            cost[0] += weigh(none[i]);
            cost[1] += weigh(sub[i]);
            cost[2] += weigh(up[i]);
            cost[3] += weigh(average[i]);
            cost[4] += weigh(best[i]);
        }
        int chosen = 0;
        for (int type = 1; type < 5; ++type)
            if (cost[type] < cost[chosen]) chosen = type;
        return f + chosen * stride;
    }

    const int m_width;
    const int m_height;
    z_stream m_stream{};
    bool m_streamReady = false;
    std::vector<uint8_t> m_rows;
    std::vector<uint8_t> m_filtered;
};

class ApngWriter final : public MediaWriter {
  public:
    tessaline::Status Open(const MediaSettings& settings) override;
    std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const override {
        if (!m_file) return nullptr;
        return std::make_unique<ApngFrameConverter>(m_settings.width, m_settings.height);
    }
    void Discard() override {
        if (m_file) m_file->Discard();
        m_file.reset();
        m_converter.reset();
    }

  private:
    bool addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) override;
    bool finish() override;
    bool write(const std::vector<uint8_t>& bytes);
    bool rewriteAsRgba();

    tessaline::Status conversionFailure() const override {
        return tessaline::Status(ErrorCode::kOutOfMemory,
                                 "out of memory: zlib could not compress the frame");
    }

    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    uint32_t m_sequence = 0;       // of the fcTL and fdAT chunks
    std::vector<bool> m_rgbaData;  // per frame written: its data is RGBA
};

tessaline::Status ApngWriter::Open(const MediaSettings& settings) {
    Discard();
    m_settings = settings;
    m_frames = 0;
    m_start = ExactTime{};
    m_sequence = 0;
    m_rgbaData.clear();
    m_status = tessaline::Status::Ok();
    const auto refuse = [this](const tessaline::Status& why) {
        fail(why.code(), why.message());
        Discard();
        return m_status;
    };
    if (settings.width < 1 || settings.height < 1 ||
        !imaging::withinBudget(settings.width, settings.height)) {
        return refuse({ErrorCode::kUnsupported, "unsupported frame size"});
    }
    if (settings.rate.num <= 0 || settings.rate.den <= 0) {
        return refuse({ErrorCode::kUnsupported, "invalid frame rate"});
    }
    m_file = std::make_unique<tessaline::WholeFileWriter>(settings.path);
    m_file->SetStop(settings.stop);
    if (tessaline::Status opened = m_file->Open(); !opened.ok()) {
        m_file.reset();
        return refuse(opened);
    }
    if (tessaline::Status seekable =
            libav::RefuseUnseekable(m_file->Fd(), "an APNG", "its frame count");
        !seekable.ok()) {
        return refuse(seekable);
    }
    std::vector<uint8_t> head(kSignature, kSignature + sizeof kSignature);
    const std::vector<uint8_t> header = headerChunk(settings.width, settings.height, false);
    head.insert(head.end(), header.begin(), header.end());
    putChunk(head, "acTL", animationControl(0));  // the count is filled in by Finish
    if (!write(head)) return refuse(m_status);
    m_converter = MakeFrameConverter();
    return tessaline::Status::Ok();
}

bool ApngWriter::write(const std::vector<uint8_t>& bytes) {
    if (const tessaline::Status wrote = m_file->Write(bytes.data(), bytes.size()); !wrote.ok()) {
        m_status = wrote;
        return false;
    }
    return true;
}

bool ApngWriter::addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) {
    if (!m_file || failed()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    }
    const std::vector<uint8_t>& data = frame.data;
    if (data.size() < 2 || data[0] != 0x78) {
        return fail(ErrorCode::kUnsupported, "frame: not a picture of this animation");
    }
    // The frame's exact length, in the 16-bit terms the chunk has (the nearest where it has
    // none exact).
    using Wide = __int128;
    Wide num = Wide{end.num} * start.den - Wide{start.num} * end.den;
    Wide den = Wide{end.den} * start.den;
    while (num > INT64_MAX || den > INT64_MAX) {
        num >>= 1;
        den >>= 1;
    }
    int delayNum = 0, delayDen = 0;
    av_reduce(&delayNum, &delayDen, static_cast<int64_t>(num), static_cast<int64_t>(den),
              UINT16_MAX);
    if (delayNum < 0 || delayDen <= 0) {
        return fail(ErrorCode::kUnsupported, "frame: a duration APNG cannot hold");
    }
    try {
        std::vector<uint8_t> out;
        out.reserve(data.size() + data.size() / kMaxChunkData * 16 + 64);
        std::vector<uint8_t> control;
        putBE(control, static_cast<uint32_t>(m_settings.width), 4);
        putBE(control, static_cast<uint32_t>(m_settings.height), 4);
        putBE(control, 0, 4);  // at the canvas's top left corner
        putBE(control, 0, 4);
        putBE(control, static_cast<uint32_t>(delayNum), 2);
        putBE(control, static_cast<uint32_t>(delayDen), 2);
        control.push_back(0);  // nothing disposed: the next frame covers the canvas anyway
        control.push_back(0);  // the frame replaces the canvas
        // The first frame is the PNG's own picture; the others are frame data chunks.
        putFrameChunks(out, control, data, m_frames == 0, m_sequence);
        if (!write(out)) return false;
        m_rgbaData.push_back(frame.alpha);
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::kOutOfMemory, "out of memory");
    }
    ++m_frames;
    return true;
}

bool ApngWriter::finish() {
    if (!m_file)
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    if (failed() || m_frames == 0) {
        if (!failed()) fail(ErrorCode::kUnsupported, "no frames");
        Discard();
        return false;
    }
    std::vector<uint8_t> end;
    putChunk(end, "IEND", nullptr, 0);
    if (!write(end)) {
        Discard();
        return false;
    }
    std::vector<uint8_t> control;
    putChunk(control, "acTL", animationControl(static_cast<uint32_t>(m_frames)));
    ssize_t put = ::pwrite(m_file->Fd(), control.data(), control.size(),
                           static_cast<off_t>(kAnimationControlAt));
    // Every frame RGBA: the header says so.
    const size_t rgba = static_cast<size_t>(std::count(m_rgbaData.begin(), m_rgbaData.end(), true));
    if (put == static_cast<ssize_t>(control.size()) && rgba == m_rgbaData.size()) {
        const std::vector<uint8_t> header = headerChunk(m_settings.width, m_settings.height, true);
        put = ::pwrite(m_file->Fd(), header.data(), header.size(), static_cast<off_t>(kHeaderAt)) ==
                      static_cast<ssize_t>(header.size())
                  ? put
                  : -1;
    }
    if (put != static_cast<ssize_t>(control.size())) {
        fail(ErrorCode::kIo, "cannot complete " + m_settings.path + ": " +
                                 (put < 0 ? std::strerror(errno) : "short write"));
        Discard();
        return false;
    }
    if (rgba > 0 && rgba < m_rgbaData.size()) return rewriteAsRgba();
    m_converter.reset();
    const tessaline::Status committed = m_file->Commit();
    m_file.reset();
    if (!committed.ok()) m_status = committed;
    return committed.ok();
}

// The complete file written again beside it with every frame RGBA, the RGB frames widened,
// and put in place instead of it.
bool ApngWriter::rewriteAsRgba() {
    const auto failWith = [&](const tessaline::Status& why) {
        fail(why.code(), why.message());
        Discard();
        return false;
    };
    const auto cannot = [&](const std::string& why) {
        return failWith({ErrorCode::kIo, "cannot complete " + m_settings.path + ": " + why});
    };
    const int in = ::open(m_file->WritePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return cannot(std::strerror(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closing{in};
    const auto readAt = [&](off_t at, uint8_t* to, size_t size) {
        return ::pread(in, to, size, at) == static_cast<ssize_t>(size);
    };
    tessaline::WholeFileWriter again(m_settings.path);
    again.SetStop(m_settings.stop);
    if (tessaline::Status opened = again.Open(); !opened.ok()) return failWith(opened);
    const auto put = [&](const std::vector<uint8_t>& bytes) {
        tessaline::Status wrote = again.Write(bytes.data(), bytes.size());
        if (!wrote.ok()) fail(wrote.code(), wrote.message());
        return wrote.ok();
    };
    try {
        std::vector<uint8_t> head(kSignature, kSignature + sizeof kSignature);
        const std::vector<uint8_t> header = headerChunk(m_settings.width, m_settings.height, true);
        head.insert(head.end(), header.begin(), header.end());
        putChunk(head, "acTL", animationControl(static_cast<uint32_t>(m_frames)));
        if (!put(head)) return failWith(m_status);

        ApngFrameConverter widener(m_settings.width, m_settings.height);
        uint32_t sequence = 0;
        size_t frame = 0;
        std::vector<uint8_t> control, data, widened, out, body;
        bool pending = false;
        const auto flush = [&]() {
            if (!pending) return true;
            pending = false;
            const bool first = frame == 0;
            if (!m_rgbaData[frame++]) {
                if (!widener.Widen(data, widened)) return false;
                data.swap(widened);
            }
            out.clear();
            putFrameChunks(out, control, data, first, sequence);
            data.clear();
            return put(out);
        };
        off_t at = static_cast<off_t>(kFramesAt);
        for (;;) {
            if (m_settings.stop.stop_requested())
                return failWith({ErrorCode::kCancelled, "interrupted"});
            uint8_t chunk[8];
            if (!readAt(at, chunk, sizeof chunk)) return cannot("cannot read the frames back");
            const uint32_t length = readBE32(chunk);
            body.resize(length);
            if (length > 0 && !readAt(at + 8, body.data(), length))
                return cannot("cannot read the frames back");
            at += static_cast<off_t>(12 + size_t{length});
            const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
            if (type == "fcTL" || type == "IEND") {
                if (!flush())
                    return failed() ? failWith(m_status) : cannot("cannot read the frames back");
                if (type == "IEND") break;
                if (length < 4 || frame >= m_rgbaData.size())
                    return cannot("cannot read the frames back");
                control.assign(body.begin() + 4, body.end());
                pending = true;
            } else if (type == "IDAT") {
                data.insert(data.end(), body.begin(), body.end());
            } else if (type == "fdAT" && length >= 4) {
                data.insert(data.end(), body.begin() + 4, body.end());
            }
        }
        out.clear();
        putChunk(out, "IEND", nullptr, 0);
        if (!put(out)) return failWith(m_status);
    } catch (const std::bad_alloc&) {
        return failWith({ErrorCode::kOutOfMemory, "out of memory"});
    }
    m_converter.reset();
    m_file->Discard();
    m_file.reset();
    const tessaline::Status committed = again.Commit();
    if (!committed.ok()) m_status = committed;
    return committed.ok();
}

}  // namespace

std::unique_ptr<MediaWriter> MakeApngWriter() {
    return std::make_unique<ApngWriter>();
}
