// SPDX-License-Identifier: GPL-2.0-or-later
// GIF reader on giflib: counts the images of the file, then composes the frames on the
// logical screen in one pass (see gif_frames.h). A frame's palette is its local colour table,
// else the global one, padded with black to 256 entries; a grey ramp when the file has
// neither. The delay of the graphic control extension before a frame comes along.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codecs/byte_cursor.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/codec_support.h"
#include "imaging/codecs/gif_frames.h"
#include "imaging/codecs/gif_support.h"

namespace codecs {
namespace {

// Every frame is an entry of the picture list; no real animation comes near this count.
constexpr int32_t kMaxFrames = 10000;
// Files up to this size are kept for the next frame's decode (see ReadGif).
constexpr size_t kMaxCachedFile = 64u * 1024 * 1024;

bool skipSubBlocks(ByteCursor& in) {
    for (;;) {
        const uint8_t n = in.u8();
        if (!in.ok()) return false;
        if (n == 0) return true;
        if (!in.skip(n)) return false;
    }
}

struct FileLayout {
    int32_t count = 0;
    uint32_t firstRight = 0, firstBottom = 0;  // where the first image ends on the screen
};

// Counts the image descriptors by walking the block structure without decoding pixels. An
// image counts once its descriptor is complete, even if its data is cut short. Bytes that
// start no block are passed over one by one, as giflib is driven past them when the frames
// are decoded: files made by joining animations carry a second header between two frames,
// and the frames after it are shown. Found past such bytes, an image counts only when its
// data is complete, so that stray bytes after the last frame make no frame of their own.
FileLayout countImages(Bytes data) {
    ByteCursor in(data);
    in.skip(10);
    const uint8_t flags = in.u8();
    in.skip(2);
    if (flags & 0x80) in.skip(3u * (2u << (flags & 7)));
    FileLayout layout;
    bool stray = false;  // bytes that start no block were passed over
    while (in.ok() && layout.count < kMaxFrames) {
        const uint8_t kind = in.u8();
        if (!in.ok()) break;
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {       // extension: label, then sub-blocks
            in.skip(1);
            if (!skipSubBlocks(in)) break;
        } else if (kind == 0x2C) {
            const uint32_t left = in.u16le(), top = in.u16le(), width = in.u16le(),
                           height = in.u16le();
            const uint8_t imageFlags = in.u8();
            if (imageFlags & 0x80) in.skip(3u * (2u << (imageFlags & 7)));
            in.skip(1);  // LZW minimum code size
            if (!in.ok()) break;
            const bool complete = skipSubBlocks(in);
            if (stray && !complete) break;
            if (layout.count == 0) {
                layout.firstRight = left + width;
                layout.firstBottom = top + height;
            }
            ++layout.count;
            if (!complete) break;
        } else {
            stray = true;
        }
    }
    return layout;
}

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int readInput(GifFileType* gif, GifByteType* out, int n) {
    auto* m = static_cast<MemoryInput*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t take = std::min<size_t>(static_cast<size_t>(n), m->size - m->pos);
    std::memcpy(out, m->data + m->pos, take);
    m->pos += take;
    return static_cast<int>(take);
}

std::string gifReason(int code) {
    const char* text = GifErrorString(code);
    return std::string("gif: ") + (text ? text : "cannot decode");
}

// Screen pixels: 0 is transparent, anything else 0xFF000000 | red << 16 | green << 8 | blue.
constexpr uint32_t kOpaque = 0xFF000000u;
uint32_t packed(RGBQUAD c) {
    return kOpaque | (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue;
}

struct Rect {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// Colour to palette index for one frame's table: a small open-addressed table.
class ColourIndex {
  public:
    void build(const std::array<RGBQUAD, 256>& palette, int used, int skip) {
        m_keys.fill(0);
        for (int i = used - 1; i >= 0; --i) {  // downwards, so the lowest index wins
            if (i == skip) continue;
            const uint32_t key = packed(palette[i]);
            uint32_t slot = hash(key);
            while (m_keys[slot] != 0 && m_keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
            m_keys[slot] = key;
            m_values[slot] = static_cast<uint8_t>(i);
        }
    }
    bool find(uint32_t key, uint8_t& index) const {
        for (uint32_t slot = hash(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (m_keys[slot] == 0) return false;
            if (m_keys[slot] == key) {
                index = m_values[slot];
                return true;
            }
        }
    }

  private:
    static constexpr uint32_t kSlots = 1024;  // at most 256 keys: never full
    static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> m_keys{};
    std::array<uint8_t, kSlots> m_values{};
};

}  // namespace

struct GifFrameSequence::State {
    Bytes data;
    FileLayout layout;
    MemoryInput input{};
    gifio::ReaderPtr gif;
    int32_t next = 0;
    uint32_t lastDelay = 0;  // of the frame last composed, in hundredths of a second
    bool started = false;
    std::string broken;  // why the sequence cannot go on; empty while it can

    uint32_t width = 0, height = 0;
    std::vector<uint32_t> screen;
    std::vector<uint32_t> saved;  // the area under a frame of disposal 3, before it was drawn
    int pendingDisposal = 0;      // of the frame last drawn
    Rect pendingRect;
    RGBQUAD background{};

    bool fail(CxImage* image, std::string& reason, std::string why) {
        broken = why;
        reason = std::move(why);
        if (image) image->Destroy();
        return false;
    }

    bool start(std::string& reason) {
        started = true;
        input = {data.data(), data.size(), 0};
        int error = 0;
        gif.reset(DGifOpen(&input, readInput, &error));
        if (!gif) return fail(nullptr, reason, gifReason(error));
        width = std::max<uint32_t>(uint32_t(std::max(gif->SWidth, 0)), layout.firstRight);
        height = std::max<uint32_t>(uint32_t(std::max(gif->SHeight, 0)), layout.firstBottom);
        if (!imaging::withinBudget(width, height))
            return fail(nullptr, reason,
                        "gif: screen size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is out of range");
        screen.assign(size_t(width) * height, 0);
        const ColorMapObject* map = gif->SColorMap;
        if (map && map->Colors && gif->SBackGroundColor >= 0 &&
            gif->SBackGroundColor < map->ColorCount) {
            const GifColorType& c = map->Colors[gif->SBackGroundColor];
            background = MakeRgb(c.Red, c.Green, c.Blue);
        }
        return true;
    }

    void dispose() {
        const Rect& r = pendingRect;
        if (pendingDisposal == 2) {
            for (uint32_t y = r.top; y < r.bottom; ++y)
                std::fill_n(screen.begin() + size_t(y) * width + r.left, r.right - r.left, 0u);
        } else if (pendingDisposal == 3) {
            const uint32_t w = r.right - r.left;
            for (uint32_t y = r.top; y < r.bottom; ++y)
                std::copy_n(saved.begin() + size_t(y - r.top) * w, w,
                            screen.begin() + size_t(y) * width + r.left);
        }
        pendingDisposal = 0;
    }

    bool decode(CxImage* image, std::string& reason);
    bool deliver(CxImage& image, const std::array<RGBQUAD, 256>& palette, int used, int trans,
                 std::string& reason);
};

bool GifFrameSequence::State::decode(CxImage* image, std::string& reason) {
    if (!broken.empty()) {
        reason = "gif: frame " + std::to_string(next) + " follows a damaged one (" + broken + ")";
        if (image) image->Destroy();
        return false;
    }
    if (!started && !start(reason)) return false;
    GifFileType* g = gif.get();
    dispose();

    int disposal = 0, trans = -1;
    uint32_t delay = 0;
    const auto onExtension = [&](int code, const GifByteType* ext) {
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
            disposal = (ext[1] >> 2) & 7;
            trans = (ext[1] & 1) ? ext[4] : -1;
            delay = ext[2] | (ext[3] << 8);
        }
    };
    // giflib refuses a byte that starts no block after reading it: asking again passes over
    // it, as the count did (see countImages). The file's end ends this.
    gifio::NextImage found = gifio::readToNextImage(g, onExtension);
    while (found == gifio::NextImage::kError && g->Error == D_GIF_ERR_WRONG_RECORD)
        found = gifio::readToNextImage(g, onExtension);
    if (found == gifio::NextImage::kError) return fail(image, reason, gifReason(g->Error));
    if (found == gifio::NextImage::kEnd)
        return fail(image, reason, "gif: frame " + std::to_string(next) + " not found");
    const GifImageDesc& desc = g->Image;
    if (desc.Width <= 0 || desc.Height <= 0 ||
        !imaging::withinBudget(uint64_t(desc.Width), uint64_t(desc.Height)))
        return fail(image, reason,
                    "gif: picture size " + std::to_string(desc.Width) + "x" +
                        std::to_string(desc.Height) + " is out of range");

    std::array<RGBQUAD, 256> palette{};
    int used = 256;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
    if (map && map->Colors) {
        used = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < used; ++i)
            palette[i] = MakeRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    } else {
        for (int i = 0; i < 256; ++i) palette[i] = MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));
    }
    std::array<uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = packed(palette[i]);

    // The part of the screen the frame covers.
    Rect r;
    r.left = std::min<uint32_t>(uint32_t(desc.Left), width);
    r.top = std::min<uint32_t>(uint32_t(desc.Top), height);
    r.right = std::min<uint32_t>(uint32_t(desc.Left) + uint32_t(desc.Width), width);
    r.bottom = std::min<uint32_t>(uint32_t(desc.Top) + uint32_t(desc.Height), height);
    if (disposal == 3) {
        const uint32_t w = r.right - r.left;
        saved.resize(size_t(w) * (r.bottom - r.top));
        for (uint32_t y = r.top; y < r.bottom; ++y)
            std::copy_n(screen.begin() + size_t(y) * width + r.left, w,
                        saved.begin() + size_t(y - r.top) * w);
    }

    std::vector<GifPixelType> line(size_t(desc.Width));
    auto drawLine = [&](int y) {
        if (DGifGetLine(g, line.data(), desc.Width) == GIF_ERROR) return false;
        const uint32_t sy = uint32_t(desc.Top) + uint32_t(y);
        if (sy >= height) return true;
        uint32_t* dst = screen.data() + size_t(sy) * width;
        for (uint32_t x = r.left; x < r.right; ++x) {
            const GifPixelType index = line[x - uint32_t(desc.Left)];
            if (int(index) != trans) dst[x] = colours[index];
        }
        return true;
    };
    if (!gifio::forEachStoredRow(desc.Height, desc.Interlace, drawLine))
        return fail(image, reason, gifReason(g->Error));
    pendingDisposal = disposal;
    pendingRect = r;
    lastDelay = delay;

    const int32_t index = next++;
    if (!image) return true;
    // A delivery that fails (no memory for the picture) leaves the screen sound for the next.
    if (!deliver(*image, palette, used, trans, reason)) return false;
    image->SetNumFrames(layout.count);
    image->SetFrame(index);
    image->Info().frameDelay = delay;
    return true;
}

// The composed screen as a picture: 8 bits with the frame's table when it holds every
// colour on the screen, else 24 bits; where the screen is transparent, an alpha plane too.
bool GifFrameSequence::State::deliver(CxImage& image, const std::array<RGBQUAD, 256>& palette,
                                      int used, int trans, std::string& reason) {
    ColourIndex lookup;
    lookup.build(palette, used, trans);
    bool fits = true;
    bool anyTransparent = false;
    {
        uint32_t lastKey = 1;  // no pixel has this value
        uint8_t lastIndex = 0;
        for (uint32_t p : screen) {
            if (p == 0) {
                anyTransparent = true;
                fits = fits && trans >= 0;
            } else if (fits && p != lastKey) {
                fits = lookup.find(p, lastIndex);
                lastKey = p;
            }
            if (!fits && anyTransparent) break;  // both answers known
        }
    }
    if (Status created =
            createChecked(image, width, height, fits ? 8 : 24, ImageFormat::Gif, "gif");
        !created) {
        reason = created.message();
        return false;
    }
    // The transparent pixels are kept twice: as the transparent index and as alpha 0.
    if (anyTransparent && !image.AlphaCreate()) {
        image.Destroy();
        reason = "gif: out of memory";
        return false;
    }
    if (fits) {
        image.SetPalette(palette.data(), 256);
        uint32_t lastKey = 1;
        uint8_t lastIndex = 0;
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t* src = screen.data() + size_t(y) * width;
            uint8_t* dst = image.GetBits(int32_t(height - 1 - y));
            uint8_t* alpha = anyTransparent ? image.AlphaGetPointer(0, height - 1 - y) : nullptr;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = src[x];
                if (alpha) alpha[x] = p ? 255 : 0;
                if (p == 0) {
                    dst[x] = static_cast<uint8_t>(trans);
                    continue;
                }
                if (p != lastKey) {
                    lookup.find(p, lastIndex);
                    lastKey = p;
                }
                dst[x] = lastIndex;
            }
        }
        image.SetTransIndex(trans);
        return true;
    }
    const uint32_t fill = packed(background);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = screen.data() + size_t(y) * width;
        const int32_t row = int32_t(height - 1 - y);
        uint8_t* dst = image.GetBits(row);
        uint8_t* alpha = anyTransparent ? image.AlphaGetPointer(0, row) : nullptr;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = src[x] ? src[x] : fill;
            dst[3 * x] = uint8_t(p);
            dst[3 * x + 1] = uint8_t(p >> 8);
            dst[3 * x + 2] = uint8_t(p >> 16);
            if (alpha) alpha[x] = src[x] ? 255 : 0;
        }
    }
    image.SetTransIndex(-1);
    return true;
}

GifFrameSequence::GifFrameSequence(Bytes data) : m(std::make_unique<State>()) {
    m->data = data;
    const bool signature = data.size() >= 6 && std::memcmp(data.data(), "GIF8", 4) == 0 &&
                           (data[4] == '7' || data[4] == '9') && data[5] == 'a';
    if (signature)
        m->layout = countImages(data);
    else
        m->broken = "gif: not a GIF file";
}

GifFrameSequence::~GifFrameSequence() = default;

int32_t GifFrameSequence::frameCount() const {
    return m->layout.count;
}
int32_t GifFrameSequence::nextFrame() const {
    return m->next;
}
uint32_t GifFrameSequence::lastDelay() const {
    return m->lastDelay;
}

Status GifFrameSequence::decodeNext(CxImage* image) {
    if (image) image->SetNumFrames(m->layout.count);
    if (m->next >= m->layout.count) {
        if (image) image->Destroy();
        return Status(ErrorCode::kDamaged,
                      m->layout.count == 0
                          ? "gif: no image in the file"
                          : "gif: frame " + std::to_string(m->next) + " is beyond the " +
                                std::to_string(m->layout.count) + " frames of the file");
    }
    try {
        std::string reason;
        if (m->decode(image, reason)) return Status::Ok();
        return Status(ErrorCode::kDamaged, std::move(reason));
    } catch (const std::bad_alloc&) {
        m->broken = "gif: out of memory";
        if (image) image->Destroy();
        return Status(ErrorCode::kOutOfMemory, m->broken);
    }
}

namespace {

// The render driver decodes the frames of an animation one after the other, each from the
// file anew. Keeping the last file and its sequence lets frame n + 1 continue from frame n
// instead of composing the whole animation again.
struct SequenceCache {
    std::vector<uint8_t> data;
    std::unique_ptr<GifFrameSequence> sequence;
};

Status readGif(Bytes data, int32_t frame, CxImage& image) {
    if (data.size() < 6 || std::memcmp(data.data(), "GIF8", 4) != 0 ||
        (data[4] != '7' && data[4] != '9') || data[5] != 'a')
        return failDecode(image, ErrorCode::kNotThisFormat, "gif: not a GIF file");

    thread_local SequenceCache cache;
    std::unique_ptr<GifFrameSequence> local;
    GifFrameSequence* sequence = nullptr;
    const bool cacheable = frame > 0 && data.size() <= kMaxCachedFile;
    if (cacheable && cache.sequence && cache.sequence->nextFrame() <= frame &&
        cache.data.size() == data.size() &&
        std::memcmp(cache.data.data(), data.data(), data.size()) == 0) {
        sequence = cache.sequence.get();
    } else if (cacheable) {
        cache.sequence.reset();
        cache.data.assign(data.begin(), data.end());
        cache.sequence = std::make_unique<GifFrameSequence>(cache.data);
        sequence = cache.sequence.get();
    } else {
        local = std::make_unique<GifFrameSequence>(data);
        sequence = local.get();
    }

    const int32_t count = sequence->frameCount();
    image.SetNumFrames(count);
    if (count == 0) return failDecode(image, ErrorCode::kDamaged, "gif: no image in the file");
    if (frame < 0 || frame >= count)
        return failDecode(image, ErrorCode::kDamaged,
                          "gif: frame " + std::to_string(frame) + " is beyond the " +
                              std::to_string(count) + " frames of the file");
    Status status;
    while (status && sequence->nextFrame() < frame) status = sequence->decodeNext(nullptr);
    if (status) status = sequence->decodeNext(&image);
    if (!status) {
        if (sequence == cache.sequence.get()) {
            cache.sequence.reset();
            cache.data.clear();
        }
        image.SetNumFrames(count);
        return failDecode(image, std::move(status));
    }
    return Status::Ok();
}

}  // namespace

Status ReadGif(Bytes data, int32_t frame, CxImage& image) {
    return decodeGuarded(image, "gif", [&] { return readGif(data, frame, image); });
}

}  // namespace codecs
