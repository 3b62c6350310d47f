// SPDX-License-Identifier: GPL-2.0-or-later
// APNG written as it comes: the PNG signature, the header and the animation control chunk
// first, then each frame's control chunk and its data as soon as the frame arrives, the IEND
// last. Each frame is a whole picture of the canvas in lossless 8-bit RGB, its rows filtered
// each the way that packs it best and compressed as a zlib stream of its own, so that the
// render's workers compress frames side by side (the converter) and the writer only hands the
// bytes on. The frame count, unknown until the end, is filled in by Finish: the file must be
// one that can seek back.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "convert/libav_encoder.h"
#include "convert/media_writer.h"
#include "platform/atomic_file.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace {

using tessaline::ErrorCode;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kAnimationControlAt = 8 + 25;  // after the signature and the IHDR chunk
constexpr size_t kMaxChunkData = 1 << 20;       // frame data is cut into chunks of this size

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
        try {
            if (compress(image, out.data)) return true;
        } catch (const std::bad_alloc&) {
        }
        out.data = {};
        out.failure = tessaline::Status(ErrorCode::kOutOfMemory,
                                        "out of memory: zlib could not compress the frame");
        return false;
    }

  private:
    bool compress(const CxImage& image, std::vector<uint8_t>& data) {
        // One compressor per converter, reset for each frame: its memory is set up once.
        if (!m_streamReady) {
            std::memset(&m_stream, 0, sizeof m_stream);
            if (deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
            m_streamReady = true;
        } else if (deflateReset(&m_stream) != Z_OK) {
            return false;
        }
        const size_t rowBytes = static_cast<size_t>(m_width) * 3;
        m_rows.assign(2 * rowBytes, 0);  // the row above (zeros above the top) and this one
        m_filtered.resize(5 * (rowBytes + 1));
        data.resize(deflateBound(&m_stream, static_cast<uLong>((rowBytes + 1) * m_height)));
        m_stream.next_out = data.data();
        m_stream.avail_out = static_cast<uInt>(data.size());
        for (int y = 0; y < m_height; ++y) {
            uint8_t* above = m_rows.data() + (y % 2) * rowBytes;
            uint8_t* row = m_rows.data() + ((y + 1) % 2) * rowBytes;
            // The top row is the last one stored; BGR becomes PNG's RGB.
            const uint8_t* bgr = image.GetBits(m_height - 1 - y);
            for (size_t x = 0; x < rowBytes; x += 3) {
                row[x] = bgr[x + 2];
                row[x + 1] = bgr[x + 1];
                row[x + 2] = bgr[x];
            }
            const uint8_t* best = filterRow(row, above, rowBytes);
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
    const uint8_t* filterRow(const uint8_t* row, const uint8_t* above, size_t n) {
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
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = above[i];
            const int c = i >= 3 ? above[i - 3] : 0;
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

    tessaline::Status conversionFailure() const override {
        return tessaline::Status(ErrorCode::kOutOfMemory,
                                 "out of memory: zlib could not compress the frame");
    }

    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    uint32_t m_sequence = 0;  // of the fcTL and fdAT chunks
};

tessaline::Status ApngWriter::Open(const MediaSettings& settings) {
    Discard();
    m_settings = settings;
    m_frames = 0;
    m_start = ExactTime{};
    m_sequence = 0;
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
    std::vector<uint8_t> header;
    putBE(header, static_cast<uint32_t>(settings.width), 4);
    putBE(header, static_cast<uint32_t>(settings.height), 4);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filters, no interlace
    putChunk(head, "IHDR", header);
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
        putBE(control, m_sequence++, 4);
        putBE(control, static_cast<uint32_t>(m_settings.width), 4);
        putBE(control, static_cast<uint32_t>(m_settings.height), 4);
        putBE(control, 0, 4);  // at the canvas's top left corner
        putBE(control, 0, 4);
        putBE(control, static_cast<uint32_t>(delayNum), 2);
        putBE(control, static_cast<uint32_t>(delayDen), 2);
        control.push_back(0);  // nothing disposed: the next frame covers the canvas anyway
        control.push_back(0);  // the frame replaces the canvas
        putChunk(out, "fcTL", control);
        // The first frame is the PNG's own picture; the others are frame data chunks.
        std::vector<uint8_t> piece;
        for (size_t at = 0; at < data.size(); at += kMaxChunkData) {
            const size_t size = std::min(kMaxChunkData, data.size() - at);
            if (m_frames == 0) {
                putChunk(out, "IDAT", data.data() + at, size);
            } else {
                piece.clear();
                putBE(piece, m_sequence++, 4);
                piece.insert(piece.end(), data.begin() + static_cast<ptrdiff_t>(at),
                             data.begin() + static_cast<ptrdiff_t>(at + size));
                putChunk(out, "fdAT", piece);
            }
        }
        if (!write(out)) return false;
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
    const ssize_t put = ::pwrite(m_file->Fd(), control.data(), control.size(),
                                 static_cast<off_t>(kAnimationControlAt));
    if (put != static_cast<ssize_t>(control.size())) {
        fail(ErrorCode::kIo, "cannot complete " + m_settings.path + ": " +
                                 (put < 0 ? std::strerror(errno) : "short write"));
        Discard();
        return false;
    }
    m_converter.reset();
    const tessaline::Status committed = m_file->Commit();
    m_file.reset();
    if (!committed.ok()) m_status = committed;
    return committed.ok();
}

}  // namespace

std::unique_ptr<MediaWriter> MakeApngWriter() {
    return std::make_unique<ApngWriter>();
}
