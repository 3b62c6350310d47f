// SPDX-License-Identifier: GPL-2.0-or-later
// Animated PNG (APNG): every frame composed on the canvas as the format says. Each frame's
// pixels are a PNG of their own (the header at the frame's size, the palette and transparency
// chunks of the file, the frame's data), decoded with libpng; then the frame is drawn at its
// offset, replacing the canvas there (blend 0) or over it (blend 1), and after it is shown
// its area is left (dispose 0), cleared to transparent black (1) or put back as it was
// before the frame (2).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/frame_sequence.h"

namespace codecs {

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Each byte is widened before its shift, because a first byte of 0x80 or more shifted by 24 would
// not fit a signed int. The bytes 00 00 01 2C read as 300.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Writes the size, the type, the data and the checksum. `data` may be null when `size` is 0, as
// for IEND.
void appendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    putBe32(out, uint32_t(size));
    // The CRC covers the type and the data but not the size field, so its range starts after the
    // size.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    putBe32(out, uint32_t(crc));
}

// A stretch of the file's bytes, kept as a position in `m_data` so that parsing copies no pixel
// data.
struct Span {
    size_t offset;
    size_t size;
};

struct Frame {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t dispose = 0, blend = 0;
    std::vector<Span> data;  // the compressed pixels, in order
};

// The constructor only indexes the file; pixels are decoded by decodeNext, one frame per call and
// strictly in order, since each frame is drawn on what the earlier ones left in `m_canvas`. The
// constructor returns no error: parse leaves it in `m_broken` or `m_parseError`, and decodeNext
// reports it.
class ApngSequence final : public FrameSequence {
  public:
    explicit ApngSequence(Bytes data) : m_data(data) { parse(); }

    int32_t frameCount() const override { return int32_t(m_frames.size()); }
    int32_t nextFrame() const override { return m_next; }
    FrameTime lastDuration() const override { return m_duration; }

    // With a null `image` the frame is still decoded and drawn, because later frames build on it;
    // only the copy to the caller is left out.
    Status decodeNext(CxImage* image) override {
        if (image) image->SetNumFrames(frameCount());
        // A failure here is final: once a frame could not be drawn, the canvas is not what the
        // following frames expect, so every later call gets the same status.
        if (!m_broken.ok()) return fail(image, m_broken);
        if (m_next >= frameCount()) {
            return fail(image,
                        Status(ErrorCode::kDamaged,
                               m_frames.empty()
                                   ? m_parseError
                                   : "png: frame " + std::to_string(m_next) + " is beyond the " +
                                         std::to_string(frameCount()) + " frames of the file"));
        }
        // The canvas is made at the first decode, so counting the frames does not need it. It
        // starts as transparent black.
        if (m_canvas.empty()) m_canvas.assign(size_t(m_width) * m_height * 4, 0);
        const Frame& f = m_frames[size_t(m_next)];
        // This comes before the copy below for two reasons: the copy must not contain a previous
        // frame that is due to vanish, and a previous frame with dispose 2 still needs the old
        // contents of `m_saved`.
        disposePrevious();
        if (f.dispose == 2) {
            m_saved.resize(size_t(f.width) * f.height * 4);
            for (uint32_t row = 0; row < f.height; ++row)
                std::memcpy(m_saved.data() + size_t(row) * f.width * 4, pixel(f.x, f.y + row),
                            size_t(f.width) * 4);
        }
        std::vector<uint8_t> pixels;
        if (Status s = decodeFrame(f, pixels); !s) {
            m_broken = s;
            return fail(image, s);
        }
        draw(f, pixels);
        // The pointer stays good because `m_frames` does not change after parse.
        m_pending = &f;
        // A zero denominator counts as hundredths of a second: 5 over 0 becomes 5/100 s.
        m_duration = {f.delayNum, f.delayDen == 0 ? 100 : f.delayDen};
        // The count moves on before the picture is stored. If storing fails, the canvas already
        // holds this frame, and the next call goes on with the following one.
        const int32_t index = m_next++;
        if (!image) return Status::Ok();
        if (!StoreRgba(m_canvas.data(), m_width, m_height, size_t(m_width) * 4, ImageFormat::Png,
                       *image))
            return fail(image, Status(ErrorCode::kOutOfMemory, "png: out of memory"));
        image->SetFrame(index);
        image->SetNumFrames(frameCount());
        return Status::Ok();
    }

  private:
    static Status fail(CxImage* image, Status status) {
        if (image) image->Destroy();
        return status;
    }

    // Does no range check: the canvas must be allocated and the position must lie on it.
    uint8_t* pixel(uint32_t x, uint32_t y) {
        return m_canvas.data() + (size_t(y) * m_width + x) * 4;
    }

    // Reads the chunks: the header, the chunks every frame's PNG needs, and the frames. A
    // chunk that runs past the end or a frame outside the canvas ends the frames there.
    void parse() {
        if (m_data.size() < 8 || std::memcmp(m_data.data(), kPngSignature, 8) != 0) {
            m_broken = Status(ErrorCode::kNotThisFormat, "png: not a PNG file");
            return;
        }
        size_t at = 8;
        bool seenIdat = false;
        Frame* open = nullptr;  // the frame whose data chunks follow
        bool idatIsFrame = false;
        std::vector<Frame> frames;
        // 12 bytes is the smallest chunk: size, type and CRC with no data.
        while (at + 12 <= m_data.size()) {
            const uint32_t length = be32(m_data.data() + at);
            // The loop condition keeps this subtraction from wrapping, and a huge length cannot
            // overflow it as a sum could. With 100 bytes and a chunk at 60, the length may be at
            // most 28.
            if (length > m_data.size() - at - 12) {
                m_parseError = "png: a chunk runs past the end of the file";
                break;
            }
            const uint8_t* type = m_data.data() + at + 4;
            const uint8_t* body = type + 4;
            const size_t next = at + 12 + length;
            auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
            if (is("IHDR") && length == 13) {
                m_header.assign(body, body + 13);
                m_width = be32(body);
                m_height = be32(body + 4);
            } else if ((is("PLTE") || is("tRNS")) && !seenIdat) {
                appendChunk(m_shared, is("PLTE") ? "PLTE" : "tRNS", body, length);
            } else if (is("fcTL")) {
                if (length < 26) {
                    m_parseError = "png: a frame control chunk is too short";
                    break;
                }
                // The first four bytes of the chunk, its sequence number, are not read: frames are
                // taken in file order.
                Frame f;
                f.width = be32(body + 4);
                f.height = be32(body + 8);
                f.x = be32(body + 12);
                f.y = be32(body + 16);
                f.delayNum = be16(body + 20);
                f.delayDen = be16(body + 22);
                f.dispose = body[24];
                f.blend = body[25];
                // The offset is tested first, so the subtractions cannot wrap. On a canvas 100
                // wide, a frame at x 90 may be at most 10 wide. Before the header is read the
                // canvas is 0 x 0, so any frame is refused.
                if (f.width == 0 || f.height == 0 || f.x > m_width || f.y > m_height ||
                    f.width > m_width - f.x || f.height > m_height - f.y || f.dispose > 2 ||
                    f.blend > 1) {
                    m_parseError =
                        "png: frame " + std::to_string(frames.size()) + " lies outside the canvas";
                    break;
                }
                // A frame control chunk ahead of the IDAT makes the file's own image the first
                // frame; otherwise the IDAT data belongs to no frame and is passed over.
                if (!seenIdat) idatIsFrame = true;
                frames.push_back(f);
                // Adding a frame may move the vector's elements, so the pointer is taken anew
                // after each one.
                open = &frames.back();
            } else if (is("IDAT")) {
                seenIdat = true;
                if (idatIsFrame && open) open->data.push_back({at + 8, length});
            } else if (is("fdAT") && seenIdat && length > 4) {
                // The frame that takes its data from IDAT accepts no fdAT. The first four bytes
                // are a sequence number, not pixels: a length of 104 gives 100 bytes, starting 12
                // after the chunk's start.
                if (open && open != (idatIsFrame ? &frames.front() : nullptr))
                    open->data.push_back({at + 12, length - 4});
            } else if (is("IEND")) {
                break;
            }
            at = next;
        }
        if (m_header.empty()) {
            m_broken = Status(ErrorCode::kDamaged, "png: no header");
            return;
        }
        // Checked before any canvas is allocated; `m_frames` is still empty on this return.
        if (!imaging::withinBudget(m_width, m_height)) {
            m_broken =
                Status(ErrorCode::kTooLarge, "png: picture size " + std::to_string(m_width) + "x" +
                                                 std::to_string(m_height) + " is out of range");
            return;
        }
        // Frames without data end the animation; the first one, if it is the file's image,
        // covers the canvas by the format's rule.
        for (Frame& f : frames) {
            // Later frames are dropped too, as they would be drawn over a canvas that lacks this
            // one.
            if (f.data.empty()) break;
            m_frames.push_back(std::move(f));
        }
        if (!m_frames.empty()) {
            // Before the first frame the canvas is all transparent black, so clearing the area
            // gives the same result as putting it back, without a saved copy.
            if (m_frames.front().dispose == 2) m_frames.front().dispose = 1;
        } else if (m_parseError.empty()) {
            m_parseError = "png: no frame in the file";
        }
    }

    // Undoes the last drawn frame as its dispose value asks; for dispose 0 the rows stay as they
    // are. It runs when the next frame is decoded, not right after drawing, so that the canvas can
    // be handed out in between.
    void disposePrevious() {
        if (!m_pending) return;
        const Frame& f = *m_pending;
        for (uint32_t row = 0; row < f.height; ++row) {
            uint8_t* dst = pixel(f.x, f.y + row);
            if (f.dispose == 1) {
                std::memset(dst, 0, size_t(f.width) * 4);
            } else if (f.dispose == 2) {
                std::memcpy(dst, m_saved.data() + size_t(row) * f.width * 4, size_t(f.width) * 4);
            }
        }
        m_pending = nullptr;
    }

    Status decodeFrame(const Frame& f, std::vector<uint8_t>& pixels) const {
        std::vector<uint8_t> png(kPngSignature, kPngSignature + 8);
        std::vector<uint8_t> header = m_header;
        // Only the width and height are replaced, high byte first; the bit depth, colour type and
        // the rest of the header stay the file's. A width of 300 becomes 0, 0, 1, 44.
        for (int i = 0; i < 4; ++i) {
            header[size_t(i)] = uint8_t(f.width >> (24 - 8 * i));
            header[size_t(4 + i)] = uint8_t(f.height >> (24 - 8 * i));
        }
        appendChunk(png, "IHDR", header.data(), header.size());
        png.insert(png.end(), m_shared.begin(), m_shared.end());
        size_t total = 0;
        for (const Span& s : f.data) total += s.size;
        // The chunks of a frame are pieces of one zlib stream that may be cut at any byte, so they
        // are joined in file order and go out as a single IDAT.
        std::vector<uint8_t> joined;
        joined.reserve(total);
        for (const Span& s : f.data)
            joined.insert(joined.end(), m_data.begin() + std::ptrdiff_t(s.offset),
                          m_data.begin() + std::ptrdiff_t(s.offset + s.size));
        appendChunk(png, "IDAT", joined.data(), joined.size());
        appendChunk(png, "IEND", nullptr, 0);

        png_image read;
        std::memset(&read, 0, sizeof read);
        read.version = PNG_IMAGE_VERSION;
        const std::string frameName = "png: frame " + std::to_string(m_next);
        if (!png_image_begin_read_from_memory(&read, png.data(), png.size()))
            return Status(ErrorCode::kDamaged, frameName + ": " + read.message);
        // Set after the begin call, which fills in the file's own format. libpng then turns
        // palette, grey and 16-bit pixels into 8-bit RGBA with straight alpha.
        read.format = PNG_FORMAT_RGBA;
        pixels.assign(size_t(f.width) * f.height * 4, 0);
        if (!png_image_finish_read(&read, nullptr, pixels.data(), int32_t(f.width * 4), nullptr)) {
            const std::string why = read.message;
            png_image_free(&read);
            return Status(ErrorCode::kDamaged, frameName + ": " + why);
        }
        png_image_free(&read);
        return Status::Ok();
    }

    void draw(const Frame& f, const std::vector<uint8_t>& pixels) {
        for (uint32_t row = 0; row < f.height; ++row) {
            const uint8_t* src = pixels.data() + size_t(row) * f.width * 4;
            uint8_t* dst = pixel(f.x, f.y + row);
            if (f.blend == 0) {
                std::memcpy(dst, src, size_t(f.width) * 4);
                continue;
            }
            for (uint32_t x = 0; x < f.width; ++x, src += 4, dst += 4) {
                const uint32_t sa = src[3];
                const uint32_t da = dst[3];
                // An opaque source pixel hides what is below, and an empty canvas pixel adds
                // nothing: both are plain copies. A fully transparent source leaves the canvas
                // alone, so `outA` is never 0 in the division.
                if (sa == 255 || da == 0) {
                    std::memcpy(dst, src, 4);
                } else if (sa != 0) {
                    // Straight (not premultiplied) colours, "over".
                    const uint32_t under = da * (255 - sa);  // in 255ths squared
                    const uint32_t outA = sa * 255 + under;  // the same scale
                    // Half of `outA` is added to round to nearest. Colour 200 at alpha 128 over
                    // 100 at alpha 128: `under` is 16256, `outA` 48896, the colour 167 and the
                    // alpha 192. The largest sum is below 2^24, so 32 bits are enough.
                    for (int c = 0; c < 3; ++c)
                        dst[c] = uint8_t((src[c] * sa * 255 + dst[c] * under + outA / 2) / outA);
                    dst[3] = uint8_t((outA + 127) / 255);
                }
            }
        }
    }

    Bytes m_data;
    std::vector<uint8_t> m_header;  // IHDR's 13 bytes
    std::vector<uint8_t> m_shared;  // PLTE and tRNS, whole chunks
    uint32_t m_width = 0, m_height = 0;
    std::vector<Frame> m_frames;
    // Why parsing stopped early. It is reported only when no frame is left; otherwise the frames
    // found before that point play normally.
    std::string m_parseError;
    Status m_broken;

    int32_t m_next = 0;
    std::vector<uint8_t> m_canvas;
    // The area under the pending frame, rows packed without gaps; it has meaning only while that
    // frame has dispose 2.
    std::vector<uint8_t> m_saved;
    const Frame* m_pending = nullptr;  // the frame last drawn, to dispose of
    FrameTime m_duration;
};

// A PNG without animation: its one picture, as the still reader gives it.
class StillPng final : public FrameSequence {
  public:
    explicit StillPng(Bytes data) : m_data(data) {}
    int32_t frameCount() const override { return 1; }
    int32_t nextFrame() const override { return m_next; }
    FrameTime lastDuration() const override { return {}; }
    Status decodeNext(CxImage* image) override {
        if (m_next > 0) {
            if (image) image->Destroy();
            return Status(ErrorCode::kDamaged, "png: the file holds one picture");
        }
        // Counted before reading, so a failed read also uses up the one picture. A null `image`
        // skips it without decoding.
        ++m_next;
        if (!image) return Status::Ok();
        return ReadPng(m_data, 0, *image);
    }

  private:
    Bytes m_data;
    int32_t m_next = 0;
};

}  // namespace

// A damaged animation still yields a sequence here; its error comes from the first decodeNext.
std::unique_ptr<FrameSequence> OpenApngSequence(Bytes data) {
    if (IsAnimatedPng(data)) return std::make_unique<ApngSequence>(data);
    return std::make_unique<StillPng>(data);
}

Status ReadApng(Bytes data, int32_t frame, CxImage& image) {
    return decodeGuarded(image, "png",
                         [&] { return ReadSequenceFrame(ImageFormat::Png, data, frame, image); });
}

}  // namespace codecs
