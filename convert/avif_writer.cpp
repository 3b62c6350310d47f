// SPDX-License-Identifier: GPL-2.0-or-later
// Animated AVIF through libavif's encoder (libaom behind it): the frames brought to the
// encoder's planes on the render's workers (studio-range BT.709 YUV as the movies, or the
// lossless identity of GBR planes at quality 100), an alpha plane as the AVIF alpha auxiliary
// image, and the file completed in memory by libavif and put in place whole.
//
// libavif rather than libavformat's AVIF muxer: FFmpeg 5.1's muxer writes no alpha auxiliary
// image and no loop, and gives no lossless path; libavif writes the alpha image, the nclx
// colour box beside the AV1 sequence header's description, a still AVIF for one frame, and
// takes libaom's lossless mode.
//
// libavif 0.11 writes no edit list and counts every frame in one timescale set before the
// first frame. The sequence's track is therefore finished here: an edit list that repeats the
// whole forever (ISO/IEC 14496-12 8.6.6, the way an AVIF sequence loops), and
// each frame's start exact in the smallest timescale that holds every start, the starts
// rounded (never added up) in 90 kHz only where no 32-bit timescale holds them.
#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "convert/libav_encoder.h"
#include "convert/media_writer.h"
#include "platform/atomic_file.h"
#include "platform/worker_threads.h"

namespace {

using tessaline::ErrorCode;
using tessaline::Status;

// libaom's speed through libavif (cpu-used): near the movies' SVT-AV1 preset 8 in time. From
// speed 7 on libavif runs libaom in its real-time mode, which in a lossless sequence with an
// alpha image codes the later colour frames as the first one: lossless runs at speed 6.
constexpr int kAvifSpeed = 8;
constexpr int kAvifLosslessSpeed = 6;

// --- ISO media boxes ------------------------------------------------------------------------

uint64_t readBE(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}
void writeBE(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) p[i] = static_cast<uint8_t>(value);
}
void putBE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    out.resize(out.size() + static_cast<size_t>(bytes));
    writeBE(out.data() + out.size() - bytes, value, bytes);
}

// One box: its type and, for the boxes that hold boxes, its children; for the rest its body.
struct Box {
    char type[4] = {};
    std::vector<uint8_t> body;
    std::vector<Box> children;
    bool container = false;
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

bool holdsBoxes(const char* type) {
    for (const char* name : {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"}) {
        if (std::memcmp(type, name, 4) == 0) return true;
    }
    return false;
}

bool parseBoxes(const uint8_t* data, size_t size, std::vector<Box>& out) {
    size_t at = 0;
    while (at < size) {
        if (size - at < 8) return false;
        uint64_t length = readBE(data + at, 4);
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16) return false;
            length = readBE(data + at + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at) return false;
        Box box;
        std::memcpy(box.type, data + at + 4, 4);
        box.container = holdsBoxes(box.type);
        const uint8_t* body = data + at + header;
        const size_t bodySize = static_cast<size_t>(length) - header;
        if (box.container) {
            if (!parseBoxes(body, bodySize, box.children)) return false;
        } else {
            box.body.assign(body, body + bodySize);
        }
        out.push_back(std::move(box));
        at += static_cast<size_t>(length);
    }
    return true;
}

void writeBox(const Box& box, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    putBE(out, 0, 4);
    out.insert(out.end(), box.type, box.type + 4);
    if (box.container) {
        for (const Box& child : box.children) writeBox(child, out);
    } else {
        out.insert(out.end(), box.body.begin(), box.body.end());
    }
    writeBE(out.data() + start, out.size() - start, 4);
}

Box* childOf(Box& box, const char* type) {
    for (Box& child : box.children)
        if (child.is(type)) return &child;
    return nullptr;
}

// The timescale and duration of a movie or media header (version 0 or 1).
bool setTimes(Box& header, uint32_t timescale, uint64_t duration) {
    std::vector<uint8_t>& b = header.body;
    if (b.empty()) return false;
    const bool wide = b[0] == 1;
    const size_t at = 4 + (wide ? 16 : 8);
    if (b.size() < at + 4 + (wide ? 8 : 4)) return false;
    writeBE(b.data() + at, timescale, 4);
    if (!wide && duration > UINT32_MAX) duration = UINT32_MAX;
    writeBE(b.data() + at + 4, duration, wide ? 8 : 4);
    return true;
}

// A track header's duration (in the movie's timescale).
bool setTrackDuration(Box& header, uint64_t duration) {
    std::vector<uint8_t>& b = header.body;
    if (b.empty()) return false;
    const bool wide = b[0] == 1;
    const size_t at = 4 + (wide ? 16 : 8) + 8;
    if (b.size() < at + (wide ? 8 : 4)) return false;
    if (!wide && duration > UINT32_MAX) duration = UINT32_MAX;
    writeBE(b.data() + at, duration, wide ? 8 : 4);
    return true;
}

// Adds `delta` to every chunk offset from `from` on (the bytes after the movie box).
bool shiftChunkOffsets(Box& table, uint64_t from, int64_t delta) {
    std::vector<uint8_t>& b = table.body;
    const int width = table.is("co64") ? 8 : 4;
    if (b.size() < 8) return false;
    const uint64_t count = readBE(b.data() + 4, 4);
    if (b.size() < 8 + count * static_cast<uint64_t>(width)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* p = b.data() + 8 + i * static_cast<uint64_t>(width);
        const uint64_t offset = readBE(p, width);
        if (offset < from) continue;
        const uint64_t moved = offset + static_cast<uint64_t>(delta);
        if (width == 4 && moved > UINT32_MAX) return false;
        writeBE(p, moved, width);
    }
    return true;
}

// The same for the item locations of the file's meta box, patched where they stand (its size
// does not change).
bool shiftItemLocations(uint8_t* meta, size_t size, uint64_t from, int64_t delta) {
    // The meta box is a full box: version and flags, then its boxes.
    if (size < 4) return false;
    size_t at = 4;
    while (at + 8 <= size) {
        const uint64_t length = readBE(meta + at, 4);
        if (length < 8 || length > size - at) return false;
        if (std::memcmp(meta + at + 4, "iloc", 4) != 0) {
            at += static_cast<size_t>(length);
            continue;
        }
        uint8_t* p = meta + at + 8;
        const uint8_t* end = meta + at + length;
        auto need = [&](size_t bytes) { return static_cast<size_t>(end - p) >= bytes; };
        if (!need(6)) return false;
        const int version = p[0];
        const int offsetSize = p[4] >> 4, lengthSize = p[4] & 15;
        const int baseSize = p[5] >> 4, indexSize = version >= 1 ? p[5] & 15 : 0;
        p += 6;
        const int countSize = version < 2 ? 2 : 4;
        if (!need(static_cast<size_t>(countSize))) return false;
        const uint64_t items = readBE(p, countSize);
        p += countSize;
        for (uint64_t i = 0; i < items; ++i) {
            const size_t fixed = static_cast<size_t>(countSize) + (version >= 1 ? 2 : 0) + 2;
            if (!need(fixed)) return false;
            const int method = version >= 1 ? p[countSize + 1] & 15 : 0;
            p += fixed;
            if (!need(static_cast<size_t>(baseSize) + 2)) return false;
            uint8_t* base = p;
            const uint64_t baseOffset = readBE(p, baseSize);
            p += baseSize;
            const uint64_t extents = readBE(p, 2);
            p += 2;
            const bool fileOffsets = method == 0;
            if (fileOffsets && baseSize > 0 && baseOffset >= from) {
                writeBE(base, baseOffset + static_cast<uint64_t>(delta), baseSize);
            }
            for (uint64_t e = 0; e < extents; ++e) {
                const size_t entry = static_cast<size_t>(indexSize + offsetSize + lengthSize);
                if (!need(entry)) return false;
                uint8_t* offset = p + indexSize;
                const uint64_t value = readBE(offset, offsetSize);
                if (fileOffsets && baseSize == 0) {
                    if (offsetSize == 0) return false;
                    if (value >= from) {
                        writeBE(offset, value + static_cast<uint64_t>(delta), offsetSize);
                    }
                }
                p += entry;
            }
        }
        return true;
    }
    return true;  // no items
}

constexpr uint64_t kIndefinite32 = UINT32_MAX;
constexpr uint64_t kIndefinite64 = UINT64_MAX;

// Rewrites the sequence's tracks with `ends` (each frame's end, in ticks of `timescale`) and an
// edit list that repeats them forever.
bool finishTracks(std::vector<uint8_t>& file, uint32_t timescale,
                  const std::vector<uint64_t>& ends) {
    std::vector<Box> top;
    if (!parseBoxes(file.data(), file.size(), top)) return false;
    size_t moovStart = 0, at = 0, metaStart = 0, metaSize = 0;
    Box* moov = nullptr;
    for (Box& box : top) {
        std::vector<uint8_t> bytes;
        writeBox(box, bytes);
        if (box.is("moov")) {
            moov = &box;
            moovStart = at;
        }
        if (box.is("meta")) {
            metaStart = at;
            metaSize = bytes.size();
        }
        at += bytes.size();
    }
    if (!moov) return false;
    std::vector<uint8_t> before;
    writeBox(*moov, before);
    const uint64_t moovEnd = moovStart + before.size();
    const uint64_t total = ends.empty() ? 0 : ends.back();

    for (Box& trak : moov->children) {
        if (!trak.is("trak")) continue;
        Box* tkhd = childOf(trak, "tkhd");
        Box* mdia = childOf(trak, "mdia");
        Box* mdhd = mdia ? childOf(*mdia, "mdhd") : nullptr;
        Box* minf = mdia ? childOf(*mdia, "minf") : nullptr;
        Box* stbl = minf ? childOf(*minf, "stbl") : nullptr;
        Box* stts = stbl ? childOf(*stbl, "stts") : nullptr;
        if (!tkhd || !mdhd || !stts) return false;
        if (!setTimes(*mdhd, timescale, total)) return false;
        const bool wide = !tkhd->body.empty() && tkhd->body[0] == 1;
        if (!setTrackDuration(*tkhd, wide ? kIndefinite64 : kIndefinite32)) return false;
        // Each frame's duration, equal ones in a run.
        std::vector<std::pair<uint64_t, uint64_t>> runs;
        uint64_t previous = 0;
        for (const uint64_t end : ends) {
            const uint64_t delta = end - previous;
            previous = end;
            if (delta > UINT32_MAX) return false;
            if (!runs.empty() && runs.back().second == delta) {
                ++runs.back().first;
            } else {
                runs.emplace_back(1, delta);
            }
        }
        stts->body.clear();
        putBE(stts->body, 0, 4);
        putBE(stts->body, runs.size(), 4);
        for (const auto& [count, delta] : runs) {
            putBE(stts->body, count, 4);
            putBE(stts->body, delta, 4);
        }
        // The edit list: the whole track, played again and again (flags 1: repeat).
        Box edts;
        std::memcpy(edts.type, "edts", 4);
        edts.container = true;
        Box elst;
        std::memcpy(elst.type, "elst", 4);
        putBE(elst.body, 0x01000001, 4);  // version 1, flags 1
        putBE(elst.body, 1, 4);           // one entry
        putBE(elst.body, total, 8);       // segment_duration, in the movie's timescale
        putBE(elst.body, 0, 8);           // media_time
        putBE(elst.body, 1, 2);           // media_rate 1.0
        putBE(elst.body, 0, 2);
        edts.children.push_back(std::move(elst));
        trak.children.erase(std::remove_if(trak.children.begin(), trak.children.end(),
                                           [](const Box& b) { return b.is("edts"); }),
                            trak.children.end());
        const auto afterHeader = std::find_if(trak.children.begin(), trak.children.end(),
                                              [](const Box& b) { return b.is("tkhd"); }) +
                                 1;
        trak.children.insert(afterHeader, std::move(edts));
    }
    Box* mvhd = childOf(*moov, "mvhd");
    if (!mvhd) return false;
    const bool wide = !mvhd->body.empty() && mvhd->body[0] == 1;
    if (!setTimes(*mvhd, timescale, wide ? kIndefinite64 : kIndefinite32)) return false;

    // The new movie box's size moves what follows it; the offsets into it move with it.
    std::vector<uint8_t> after;
    writeBox(*moov, after);
    const int64_t delta = static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size());
    for (Box& trak : moov->children) {
        if (!trak.is("trak")) continue;
        Box* stbl = childOf(*childOf(*childOf(trak, "mdia"), "minf"), "stbl");
        for (Box& table : stbl->children) {
            if ((table.is("stco") || table.is("co64")) &&
                !shiftChunkOffsets(table, moovEnd, delta)) {
                return false;
            }
        }
    }
    after.clear();
    writeBox(*moov, after);
    if (metaSize > 0 &&
        !shiftItemLocations(file.data() + metaStart + 8, metaSize - 8, moovEnd, delta)) {
        return false;
    }
    std::vector<uint8_t> out;
    out.reserve(file.size() + after.size());
    out.insert(out.end(), file.begin(), file.begin() + static_cast<ptrdiff_t>(moovStart));
    out.insert(out.end(), after.begin(), after.end());
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(moovEnd), file.end());
    file = std::move(out);
    return true;
}

// --- the frames -----------------------------------------------------------------------------

// The picture format of the encoder's planes.
AVPixelFormat planesOf(bool lossless, Chroma chroma) {
    if (lossless) return AV_PIX_FMT_GBRP;
    return chroma == Chroma::k444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
}

// The colour planes through libswscale (as the movies are made), and the alpha plane's rows
// top first where the picture has one.
class AvifFrameConverter final : public MediaFrameConverter {
  public:
    explicit AvifFrameConverter(const libav::PictureFormat& format) : m_converter(format) {}

    bool Convert(const CxImage& image, ConvertedMediaFrame& out) override {
        out = ConvertedMediaFrame{};
        const libav::PictureFormat& f = m_converter.format();
        if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != f.width ||
            image.GetHeight() != f.height) {
            return false;
        }
        out.picture = m_converter.Convert(image.GetBits(0), image.GetEffWidth());
        if (!out.picture) return false;
        if (image.AlphaIsValid()) {
            const size_t w = static_cast<size_t>(f.width);
            out.data.resize(w * static_cast<size_t>(f.height));
            for (int y = 0; y < f.height; ++y) {
                std::memcpy(out.data.data() + static_cast<size_t>(y) * w,
                            image.AlphaGetPointer(0, f.height - 1 - y), w);
            }
        }
        return true;
    }

  private:
    libav::PictureConverter m_converter;
};

struct EncoderFree {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};

class AvifWriter final : public MediaWriter {
  public:
    tessaline::Status Open(const MediaSettings& settings) override;
    std::unique_ptr<MediaFrameConverter> MakeFrameConverter() const override {
        if (!m_encoder) return nullptr;
        return std::make_unique<AvifFrameConverter>(m_format);
    }
    void Discard() override {
        m_converter.reset();
        m_pending = {};
        m_encoder.reset();
        if (m_file) m_file->Discard();
        m_file.reset();
    }

  private:
    bool addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) override;
    bool finish() override;
    // Hands one frame to libavif, lasting `ticks` of the placeholder timescale.
    bool encode(const ConvertedMediaFrame& frame, uint64_t ticks, avifAddImageFlags flags);
    uint64_t placeholderTicks(ExactTime start, ExactTime end) const {
        const AviRate rate = m_settings.rate;
        const int64_t from = RoundedUnits(start, rate.num, rate.den);
        return static_cast<uint64_t>(
            std::max<int64_t>(RoundedUnits(end, rate.num, rate.den) - from, 1));
    }
    // The timescale that holds every frame's end, and the ends in it.
    void timing(uint32_t& timescale, std::vector<uint64_t>& ends) const;

    libav::PictureFormat m_format;
    bool m_lossless = false;
    bool m_alpha = false;  // the file holds an alpha image (the first frame had an alpha plane)
    std::unique_ptr<avifEncoder, EncoderFree> m_encoder;
    std::unique_ptr<tessaline::WholeFileWriter> m_file;
    // The first frame, held until a second one says the file is a sequence.
    struct Pending {
        ConvertedMediaFrame frame;
        uint64_t ticks = 0;
    } m_pending;
    std::vector<ExactTime> m_ends;  // every frame's exact end
};

tessaline::Status AvifWriter::Open(const MediaSettings& settings) {
    Discard();
    m_settings = settings;
    m_frames = 0;
    m_start = ExactTime{};
    m_ends.clear();
    m_alpha = false;
    m_status = tessaline::Status::Ok();
    const auto refuse = [this](ErrorCode code, std::string why) {
        fail(code, std::move(why));
        Discard();
        return m_status;
    };
    if (settings.width < 1 || settings.height < 1 ||
        settings.width > static_cast<int>(kMaxWebFrameSide) ||
        settings.height > static_cast<int>(kMaxWebFrameSide)) {
        return refuse(ErrorCode::kUnsupported, "an AVIF animation cannot have this size");
    }
    if (settings.rate.num <= 0 || settings.rate.den <= 0) {
        return refuse(ErrorCode::kUnsupported, "invalid frame rate");
    }
    if (avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE) == nullptr) {
        return refuse(ErrorCode::kUnsupported, "the installed libavif has no libaom encoder");
    }
    const int quality = settings.quality >= 0 ? std::min(settings.quality, 100)
                                              : OutputTypeDefaultQuality(OutputType::Avif);
    m_lossless = quality >= 100;
    m_format =
        libav::PictureFormat{settings.width,
                             settings.height,
                             settings.width,
                             settings.height,
                             planesOf(m_lossless, settings.chroma),
                             m_lossless ? libav::Levels::Default : libav::Levels::StudioBt709,
                             false};
    m_file = std::make_unique<tessaline::WholeFileWriter>(settings.path);
    m_file->SetStop(settings.stop);
    if (tessaline::Status opened = m_file->Open(); !opened.ok()) {
        m_file.reset();
        return refuse(opened.code(), opened.message());
    }
    m_encoder.reset(avifEncoderCreate());
    if (!m_encoder) return refuse(ErrorCode::kOutOfMemory, "out of memory");
    avifEncoder& e = *m_encoder;
    e.codecChoice = AVIF_CODEC_CHOICE_AOM;
    e.maxThreads = std::clamp(tessaline::AvailableCpuCount(), 1, 64);
    e.speed = m_lossless ? kAvifLosslessSpeed : kAvifSpeed;
    e.timescale = static_cast<uint64_t>(settings.rate.num);
    e.autoTiling = AVIF_TRUE;
    if (m_lossless) {
        // libaom's lossless mode: quantiser 0 for the colour and the alpha.
        e.minQuantizer = e.maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
        e.minQuantizerAlpha = e.maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    } else {
        // A constant quality as the movies' CRF: libaom's cq-level over the whole range.
        const std::string level = std::to_string(Av1CrfFromQuality(quality));
        e.minQuantizer = e.minQuantizerAlpha = AVIF_QUANTIZER_BEST_QUALITY;
        e.maxQuantizer = e.maxQuantizerAlpha = AVIF_QUANTIZER_WORST_QUALITY;
        avifEncoderSetCodecSpecificOption(&e, "end-usage", "q");
        avifEncoderSetCodecSpecificOption(&e, "cq-level", level.c_str());
    }
    m_converter = MakeFrameConverter();
    return tessaline::Status::Ok();
}

bool AvifWriter::encode(const ConvertedMediaFrame& frame, uint64_t ticks, avifAddImageFlags flags) {
    const AVFrame* picture = frame.picture.get();
    const avifPixelFormat yuv = m_lossless || m_format.pixelFormat == AV_PIX_FMT_YUV444P
                                    ? AVIF_PIXEL_FORMAT_YUV444
                                    : AVIF_PIXEL_FORMAT_YUV420;
    avifImage* image = avifImageCreate(static_cast<uint32_t>(m_settings.width),
                                       static_cast<uint32_t>(m_settings.height), 8, yuv);
    if (!image) return fail(ErrorCode::kOutOfMemory, "out of memory");
    // sRGB's primaries and transfer as the pictures have them; the matrix BT.709 in studio
    // range as the movies, or the identity of GBR planes, full range, for lossless.
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->matrixCoefficients =
        m_lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT709;
    image->yuvRange = m_lossless ? AVIF_RANGE_FULL : AVIF_RANGE_LIMITED;
    // The planes are the converted frame's own; the image only borrows them.
    image->imageOwnsYUVPlanes = AVIF_FALSE;
    // GBR planes: Y holds green, U blue, V red, as the identity matrix orders them.
    for (int p = 0; p < 3; ++p) {
        image->yuvPlanes[p] = picture->data[p];
        image->yuvRowBytes[p] = static_cast<uint32_t>(picture->linesize[p]);
    }
    std::vector<uint8_t> opaque;
    const std::vector<uint8_t>* alpha = &frame.data;
    if (m_alpha && alpha->empty()) {
        opaque.assign(
            static_cast<size_t>(m_settings.width) * static_cast<size_t>(m_settings.height), 255);
        alpha = &opaque;
    }
    if (m_alpha) {
        image->imageOwnsAlphaPlane = AVIF_FALSE;
        image->alphaPlane = const_cast<uint8_t*>(alpha->data());
        image->alphaRowBytes = static_cast<uint32_t>(m_settings.width);
    }
    const avifResult result = avifEncoderAddImage(m_encoder.get(), image, ticks, flags);
    for (uint8_t*& plane : image->yuvPlanes) plane = nullptr;
    image->alphaPlane = nullptr;
    avifImageDestroy(image);
    if (result == AVIF_RESULT_OK) return true;
    const std::string said =
        m_encoder->diag.error[0] ? std::string(" (") + m_encoder->diag.error + ")" : "";
    return fail(
        result == AVIF_RESULT_OUT_OF_MEMORY ? ErrorCode::kOutOfMemory : ErrorCode::kUnsupported,
        std::string("libavif could not encode the frame: ") + avifResultToString(result) + said);
}

bool AvifWriter::addConvertedFrame(ConvertedMediaFrame frame, ExactTime start, ExactTime end) {
    if (!m_encoder || failed()) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    }
    const AVFrame* picture = frame.picture.get();
    if (!picture || picture->width != m_format.codedWidth ||
        picture->height != m_format.codedHeight || picture->format != m_format.pixelFormat ||
        (!frame.data.empty() && frame.data.size() != static_cast<size_t>(m_settings.width) *
                                                         static_cast<size_t>(m_settings.height))) {
        return fail(ErrorCode::kUnsupported, "frame: not a picture of this animation");
    }
    const uint64_t ticks = placeholderTicks(start, end);
    if (m_frames == 0) {
        // Whether the file is a still picture or a sequence is known with the second frame.
        m_alpha = !frame.data.empty();
        m_pending = {std::move(frame), ticks};
    } else {
        if (m_pending.frame.picture) {
            if (!encode(m_pending.frame, m_pending.ticks, AVIF_ADD_IMAGE_FLAG_NONE)) return false;
            m_pending = {};
        }
        if (!encode(frame, ticks, AVIF_ADD_IMAGE_FLAG_NONE)) return false;
    }
    m_ends.push_back(end);
    ++m_frames;
    return true;
}

void AvifWriter::timing(uint32_t& timescale, std::vector<uint64_t>& ends) const {
    ends.clear();
    // The least common multiple of the ends' denominators (each end is in lowest terms).
    using Wide = unsigned __int128;
    Wide scale = 1;
    bool exact = true;
    for (const ExactTime& end : m_ends) {
        const uint64_t den = static_cast<uint64_t>(end.den);
        scale = scale / std::gcd(static_cast<uint64_t>(scale), den) * den;
        if (scale > UINT32_MAX) {
            exact = false;
            break;
        }
    }
    if (exact) {
        for (const ExactTime& end : m_ends) {
            const Wide ticks =
                Wide{static_cast<uint64_t>(end.num)} * (scale / static_cast<uint64_t>(end.den));
            if (ticks > INT64_MAX) {
                exact = false;
                break;
            }
            ends.push_back(static_cast<uint64_t>(ticks));
        }
    }
    if (exact) {
        timescale = static_cast<uint32_t>(scale);
        return;
    }
    // 90 kHz, each end rounded to the nearest tick (a frame at least one).
    ends.clear();
    timescale = 90000;
    uint64_t previous = 0;
    for (const ExactTime& end : m_ends) {
        const uint64_t ticks =
            std::max<uint64_t>(static_cast<uint64_t>(RoundedUnits(end, 90000, 1)), previous + 1);
        ends.push_back(ticks);
        previous = ticks;
    }
}

bool AvifWriter::finish() {
    if (!m_encoder) {
        return failed() ? false : fail(ErrorCode::kUnsupported, "the animation is not open");
    }
    if (failed() || m_frames == 0) {
        if (!failed()) fail(ErrorCode::kUnsupported, "no frames");
        Discard();
        return false;
    }
    // One frame is a still picture.
    if (m_pending.frame.picture &&
        !encode(m_pending.frame, m_pending.ticks, AVIF_ADD_IMAGE_FLAG_SINGLE)) {
        Discard();
        return false;
    }
    m_pending = {};
    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = avifEncoderFinish(m_encoder.get(), &output);
    if (result != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        fail(
            result == AVIF_RESULT_OUT_OF_MEMORY ? ErrorCode::kOutOfMemory : ErrorCode::kUnsupported,
            std::string("libavif could not complete the file: ") + avifResultToString(result));
        Discard();
        return false;
    }
    std::vector<uint8_t> bytes(output.data, output.data + output.size);
    avifRWDataFree(&output);
    m_encoder.reset();
    if (m_frames > 1) {
        uint32_t timescale = 0;
        std::vector<uint64_t> ends;
        timing(timescale, ends);
        if (!finishTracks(bytes, timescale, ends)) {
            fail(ErrorCode::kUnsupported, "cannot complete the AVIF sequence's track");
            Discard();
            return false;
        }
    }
    m_converter.reset();
    if (const tessaline::Status wrote = m_file->Write(bytes.data(), bytes.size()); !wrote.ok()) {
        m_status = wrote;
        Discard();
        return false;
    }
    const tessaline::Status committed = m_file->Commit();
    m_file.reset();
    if (!committed.ok()) m_status = committed;
    return committed.ok();
}

}  // namespace

std::unique_ptr<MediaWriter> MakeAvifWriter() {
    return std::make_unique<AvifWriter>();
}
