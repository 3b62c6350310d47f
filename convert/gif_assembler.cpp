// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/gif_assembler.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/codecs/gif_lzw.h"
#include "imaging/codecs/gif_support.h"
#include "imaging/ximage.h"
#include "platform/atomic_file.h"
#include "platform/ordered_pipeline.h"
#include "platform/status.h"

namespace {

using tessaline::ErrorCode;
using tessaline::Status;

// What a failed giflib call means for the caller: a file that is no GIF, memory, or data
// that cannot be read as a GIF.
ErrorCode readErrorCode(int gifCode) {
    if (gifCode == D_GIF_ERR_NOT_GIF_FILE) return ErrorCode::kNotThisFormat;
    if (gifCode == D_GIF_ERR_NOT_ENOUGH_MEM) return ErrorCode::kOutOfMemory;
    return ErrorCode::kDamaged;
}

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

// The first picture of one frame file with what the animation needs of it.
struct FramePicture {
    int screenWidth = 0;
    int screenHeight = 0;
    int background = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<GifColorType> colors;  // the picture's own table, else the file's global one
    int transparent = NO_TRANSPARENT_COLOR;
    bool keep = false;  // drawn over the frame before it rather than over a cleared screen
    std::vector<GifPixelType> pixels;  // width * height indices, top row first
};

bool sameColors(const std::vector<GifColorType>& a, const std::vector<GifColorType>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const GifColorType& x, const GifColorType& y) {
                                                  return x.Red == y.Red && x.Green == y.Green &&
                                                         x.Blue == y.Blue;
                                              });
}

std::vector<GifColorType> colorsOf(const ColorMapObject* map) {
    if (!map || !map->Colors || map->ColorCount <= 0) return {};
    return {map->Colors, map->Colors + map->ColorCount};
}

// Reads the frame file's first picture. DGifSlurp would allocate whatever size the image
// descriptors claim, and decode every picture of the file; this loop checks the size against
// the pixel budget first and stops after the picture it needs.
std::optional<FramePicture> readFramePicture(const std::filesystem::path& path, Status& status) {
    int code = 0;
    struct stat info {};
    int fd = -1;
    if (Status opened = tessaline::OpenRegularInput(path, info, fd); !opened.ok()) {
        status = Status(opened.code(), "cannot read " + opened.message());
        return std::nullopt;
    }
    gifio::ReaderPtr gif(DGifOpenFileHandle(fd, &code));  // closes fd, also when it fails
    if (!gif) {
        status =
            Status(readErrorCode(code), "cannot read " + path.string() + ": " + gifError(code));
        return std::nullopt;
    }
    FramePicture frame;
    frame.screenWidth = gif->SWidth;
    frame.screenHeight = gif->SHeight;
    frame.background = gif->SBackGroundColor;
    const auto damaged = [&]() {
        status = Status(readErrorCode(gif->Error),
                        path.string() + ": damaged GIF (" + gifError(gif->Error) + ")");
        return std::nullopt;
    };
    const gifio::NextImage found =
        gifio::readToNextImage(gif.get(), [&](int extCode, const GifByteType* block) {
            if (extCode == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
                    frame.transparent = gcb.TransparentColor;
                    frame.keep = gcb.DisposalMode == DISPOSE_DO_NOT;
                }
            }
        });
    if (found == gifio::NextImage::kError) return damaged();
    if (found == gifio::NextImage::kEnd) {
        status = Status(ErrorCode::kDamaged, path.string() + ": holds no picture");
        return std::nullopt;
    }
    const GifImageDesc& desc = gif->Image;
    if (!imaging::withinBudget(static_cast<uint64_t>(std::max(desc.Width, 0)),
                               static_cast<uint64_t>(std::max(desc.Height, 0)))) {
        status = Status(ErrorCode::kTooLarge, path.string() + ": picture of " +
                                                  std::to_string(desc.Width) + "x" +
                                                  std::to_string(desc.Height) + " is out of range");
        return std::nullopt;
    }
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.colors = colorsOf(desc.ColorMap ? desc.ColorMap : gif->SColorMap);
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    const auto readRow = [&](int row) {
        return DGifGetLine(gif.get(), frame.pixels.data() + static_cast<size_t>(row) * frame.width,
                           frame.width) != GIF_ERROR;
    };
    if (!gifio::forEachStoredRow(frame.height, desc.Interlace, readRow)) return damaged();
    return frame;
}

gifio::MapPtr makeColorMap(const std::vector<GifColorType>& colors) {
    if (colors.empty()) return nullptr;
    return gifio::MapPtr(GifMakeMapObject(static_cast<int>(colors.size()), colors.data()));
}

// A frame's pixels compressed exactly as the animation's own writer would compress them: the
// same giflib encoder with the same code size, run on a GIF of its own in memory, so that the
// frames can be compressed side by side and the writer only copies the data. The data
// sub-blocks, each with its length byte first, without the closing empty block.
bool compressPixels(const FramePicture& frame, int width, int height, int bitsPerPixel,
                    std::vector<GifByteType>& code) {
    std::vector<GifByteType> gifBytes;
    const auto append = [](GifFileType* gif, const GifByteType* bytes, int size) {
        auto* out = static_cast<std::vector<GifByteType>*>(gif->UserData);
        out->insert(out->end(), bytes, bytes + size);
        return size;
    };
    int error = 0;
    gifio::WriterPtr gif(EGifOpen(&gifBytes, append, &error));
    if (!gif) return false;
    const int colorCount = 1 << bitsPerPixel;
    gifio::MapPtr map(GifMakeMapObject(colorCount, nullptr));
    if (!map ||
        EGifPutScreenDesc(gif.get(), width, height, bitsPerPixel, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) {
        return false;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int row = 0; row < height; ++row) {
        // giflib masks the pixels of the line it is given in place.
        std::copy_n(frame.pixels.data() + static_cast<size_t>(row) * frame.width, width,
                    line.begin());
        if (EGifPutLine(gif.get(), line.data(), width) == GIF_ERROR) return false;
    }
    if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) return false;

    // Signature, screen descriptor and table, image descriptor, code size, then the data.
    size_t at = 6 + 7 + 3 * static_cast<size_t>(colorCount);
    if (gifBytes.size() < at + 11 || gifBytes[at] != ',') return false;
    at += 10;
    if (gifBytes[at] != std::max(bitsPerPixel, 2)) return false;
    ++at;
    code.clear();
    while (at < gifBytes.size() && gifBytes[at] != 0) {
        const size_t block = 1 + size_t{gifBytes[at]};
        if (at + block > gifBytes.size()) return false;
        code.insert(code.end(), gifBytes.begin() + static_cast<ptrdiff_t>(at),
                    gifBytes.begin() + static_cast<ptrdiff_t>(at + block));
        at += block;
    }
    return at < gifBytes.size();
}

bool hasTransparency(const FramePicture& frame) {
    return frame.transparent >= 0 && frame.transparent < 256;
}

// The same data from our own coder, which lets colours within the loss's bound of each other
// stand for one another (codecs::GifLzwEncoder); with what the frame's transparent pixels
// show and mean (RGBA per pixel of the visible part, see codecs::GifLzwLoss), the transparent
// index takes part too. `coded` receives the indices as they will be decoded.
void compressLossy(const FramePicture& frame, int width, int height, int bitsPerPixel, int lossy,
                   const uint8_t* underShown, const uint8_t* underMeant,
                   std::vector<GifByteType>& code, std::vector<uint8_t>& coded) {
    std::vector<uint8_t> colors;
    colors.reserve(3 * frame.colors.size());
    for (const GifColorType& c : frame.colors)
        colors.insert(colors.end(), {c.Red, c.Green, c.Blue});
    const codecs::GifLzwLoss loss{
        lossy,      colors.data(), static_cast<int>(frame.colors.size()), frame.transparent,
        underShown, underMeant};
    std::vector<GifPixelType> visible;
    const GifPixelType* pixels = frame.pixels.data();
    if (width != frame.width) {
        visible.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int row = 0; row < height; ++row)
            std::copy_n(frame.pixels.data() + static_cast<size_t>(row) * frame.width, width,
                        visible.data() + static_cast<size_t>(row) * width);
        pixels = visible.data();
    }
    code.clear();
    codecs::GifLzwEncoder encoder;
    encoder.Encode(pixels, width, height, std::max(bitsPerPixel, 2), &loss, code, &coded);
}

// With a loss, the screen as a viewer shows it and as it would stand without the loss, both
// as RGBA with an alpha of 0 where nothing known is shown: what a frame's transparent pixels
// show, and mean.
class LossyScreen {
  public:
    LossyScreen(int width, int height)
        : m_width(width),
          m_height(height),
          m_shown(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0),
          m_meant(m_shown.size(), 0) {}

    // The screen under the frame's visible part, row by row.
    void Under(const FramePicture& frame, int width, int height, std::vector<uint8_t>& shown,
               std::vector<uint8_t>& meant) const {
        shown.resize(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
        meant.resize(shown.size());
        for (int y = 0; y < height; ++y) {
            const size_t from = 4 * (static_cast<size_t>(frame.top + y) * size_t(m_width) +
                                     static_cast<size_t>(frame.left));
            const size_t to = 4 * static_cast<size_t>(y) * size_t(width);
            std::copy_n(m_shown.begin() + ptrdiff_t(from), 4 * width,
                        shown.begin() + ptrdiff_t(to));
            std::copy_n(m_meant.begin() + ptrdiff_t(from), 4 * width,
                        meant.begin() + ptrdiff_t(to));
        }
    }

    // Draws the frame: its own pixels on the screen without the loss, the coded ones on the
    // shown screen; a frame disposed to the background then leaves its place unknown.
    void Draw(const FramePicture& frame, int width, int height, const std::vector<uint8_t>& coded) {
        const bool whole = coded.size() == static_cast<size_t>(width) * size_t(height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = 4 * (static_cast<size_t>(frame.top + y) * size_t(m_width) +
                                       static_cast<size_t>(frame.left + x));
                const int own =
                    frame.pixels[static_cast<size_t>(y) * size_t(frame.width) + size_t(x)];
                const int shown =
                    whole ? coded[static_cast<size_t>(y) * size_t(width) + size_t(x)] : own;
                put(frame, own, &m_meant[at]);
                put(frame, shown, &m_shown[at]);
                if (!frame.keep) m_meant[at + 3] = m_shown[at + 3] = 0;
            }
        }
    }

  private:
    static void put(const FramePicture& frame, int index, uint8_t* pixel) {
        if (index == frame.transparent) return;
        if (index >= static_cast<int>(frame.colors.size())) {
            pixel[3] = 0;
            return;
        }
        const GifColorType& c = frame.colors[size_t(index)];
        pixel[0] = c.Red;
        pixel[1] = c.Green;
        pixel[2] = c.Blue;
        pixel[3] = 255;
    }

    int m_width;
    int m_height;
    std::vector<uint8_t> m_shown;
    std::vector<uint8_t> m_meant;
};

// A frame made ready for the writer: its picture read from the frame file and, where that
// can be done ahead, its pixels compressed.
struct ReadyFrame {
    std::optional<FramePicture> picture;
    Status status;  // why the frame file could not be read
    bool compressed = false;
    std::vector<GifByteType> code;  // compressPixels' data; the pixels are dropped then
    int bits = 0;                   // the picture's code size, for the writer to compress it
    std::vector<uint8_t> coded;     // with a loss: the indices as they will be decoded
};

struct Arguments {
    std::string output;
    bool loop = false;
    long tenths = 0;          // length of the whole animation
    std::vector<int> delays;  // "-delays": each frame's own, in hundredths (none: shares of tenths)
    int lossy = 0;            // 0: every pixel as it is
    std::vector<std::string> frames;
};

// A command line the assembler does not take is refused as unsupported.
std::optional<Arguments> parseArguments(int argc, const char* const* argv, Status& status) {
    const auto refuse = [&](std::string why) {
        status = Status(ErrorCode::kUnsupported, std::move(why));
        return std::nullopt;
    };
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        if (!argv || !argv[i]) {
            return refuse("missing argument");
        }
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            return i + 1 < argc && argv[i + 1] ? argv[++i] : nullptr;
        };
        if (arg == "-o") {
            const char* out = value();
            if (!out || !*out) {
                return refuse("-o needs an output file");
            }
            args.output = out;
        } else if (arg == "-l" || arg == "-loop") {
            args.loop = true;
        } else if (arg == "-time") {
            const char* text = value();
            char* end = nullptr;
            errno = 0;
            const long tenths = text ? std::strtol(text, &end, 10) : -1;
            if (!text || end == text || *end != '\0' || errno != 0 || tenths < 0) {
                return refuse("-time needs a length in tenths of a second");
            }
            args.tenths = tenths;
        } else if (arg == "-delays") {
            const char* text = value();
            std::string_view rest = text ? text : "";
            args.delays.clear();
            while (text) {
                const size_t comma = rest.find(',');
                const std::string item(rest.substr(0, comma));
                char* end = nullptr;
                errno = 0;
                const long delay = std::strtol(item.c_str(), &end, 10);
                if (item.empty() || *end != '\0' || errno != 0 || delay < 0 || delay > 65535) {
                    return refuse("-delays needs hundredths of a second, 0 to 65535, by commas");
                }
                args.delays.push_back(static_cast<int>(delay));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            if (!text) return refuse("-delays needs hundredths of a second, 0 to 65535, by commas");
        } else if (arg == "-lossy") {
            const char* text = value();
            char* end = nullptr;
            errno = 0;
            const long level = text ? std::strtol(text, &end, 10) : -1;
            if (!text || end == text || *end != '\0' || errno != 0 || level < 0 ||
                level > codecs::kGifLossMax) {
                return refuse("-lossy needs a level from 0 to " +
                              std::to_string(codecs::kGifLossMax));
            }
            args.lossy = static_cast<int>(level);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return refuse("unknown option " + arg);
        } else {
            args.frames.push_back(arg);
        }
    }
    if (args.output.empty()) {
        return refuse("no output file (-o)");
    }
    if (args.frames.empty()) {
        return refuse("no frame files");
    }
    return args;
}

// Spreads the whole length over the frames so that the delays add up to it: each frame ends
// where its share of the length ends. Browsers play delays of 0 and 1 as 10, so no frame gets
// less than 2; once the length is used up, the remaining frames get that minimum.
std::vector<int> frameDelays(long tenths, size_t frameCount) {
    std::vector<int> delays(frameCount);
    const int64_t total = int64_t{tenths} * 10;
    int64_t given = 0;
    for (size_t k = 0; k < frameCount; ++k) {
        const int64_t end = total * static_cast<int64_t>(k + 1) / static_cast<int64_t>(frameCount);
        const int64_t delay = std::clamp<int64_t>(end - given, 2, 65535);
        delays[k] = static_cast<int>(delay);
        given += delay;
    }
    return delays;
}

bool writeLoopExtension(GifFileType* gif) {
    static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof kApplication, kApplication) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_ERROR &&
           EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Writes the animation to a temporary file beside the output and renames it into place once
// it is complete; on any failure the output is left as it was.
bool writeAnimation(const Arguments& args, const std::filesystem::path& baseDir, int workers,
                    const std::stop_token& stop, Status& status) {
    std::vector<int> delays = args.delays;
    if (delays.empty()) delays = frameDelays(args.tenths, args.frames.size());
    delays.resize(args.frames.size(), 2);
    const auto framePath = [&](const std::string& name) {
        const std::filesystem::path path(name);
        return path.is_relative() ? baseDir / path : path;
    };

    std::optional<FramePicture> first = readFramePicture(framePath(args.frames[0]), status);
    if (!first) return false;

    // The file is opened here rather than by giflib, which would create it readable by its
    // owner alone; an animation is made to be shared, so the user's umask decides.
    tessaline::WholeFileWriter file(args.output);
    file.SetStop(stop);
    if (Status opened = file.Open(); !opened.ok()) {
        status = opened;
        return false;
    }
    const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        status =
            Status(ErrorCode::kIo, "cannot create " + args.output + ": " + std::strerror(errno));
        return false;
    }
    int code = 0;
    gifio::WriterPtr gif(EGifOpenFileHandle(fd, &code));  // the writer closes fd from now on
    if (!gif) {
        ::close(fd);
        status = Status(code == E_GIF_ERR_NOT_ENOUGH_MEM ? ErrorCode::kOutOfMemory : ErrorCode::kIo,
                        "cannot create " + args.output + ": " + gifError(code));
        return false;
    }
    const auto failed = [&](const char* what) {
        // giflib only knows that a write failed; errno, taken at once, knows why.
        const bool writeFailed =
            gif->Error == E_GIF_ERR_WRITE_FAILED || gif->Error == E_GIF_ERR_DISK_IS_FULL;
        const std::string reason = writeFailed ? std::strerror(errno) : gifError(gif->Error);
        // A write cut short by the signal that asked for a stop is that stop.
        status = Status(
            gif->Error == E_GIF_ERR_NOT_ENOUGH_MEM ? ErrorCode::kOutOfMemory
            : writeFailed && stop.stop_requested() ? ErrorCode::kCancelled
                                                   : ErrorCode::kIo,
            std::string("writing ") + args.output + " failed (" + what + ": " + reason + ")");
        return false;
    };
    EGifSetGifVersion(gif.get(), true);

    const int screenWidth = std::max(first->screenWidth, first->left + first->width);
    const int screenHeight = std::max(first->screenHeight, first->top + first->height);
    const std::vector<GifColorType> globalColors = first->colors;
    {
        gifio::MapPtr globalMap = makeColorMap(globalColors);
        if (!globalColors.empty() && !globalMap) return failed("colour table");
        const int resolution = globalMap ? globalMap->BitsPerPixel : 8;
        if (EGifPutScreenDesc(gif.get(), screenWidth, screenHeight, resolution, first->background,
                              globalMap.get()) == GIF_ERROR)
            return failed("screen");
    }
    if (args.loop && !writeLoopExtension(gif.get())) return failed("loop extension");

    int globalBits = 0;  // the code size of a frame shown in the global table
    if (gifio::MapPtr globalMap = makeColorMap(globalColors)) globalBits = globalMap->BitsPerPixel;
    // The bytes come out as when each frame is read and compressed by the writer in turn.
    // The frames are read and compressed ahead of the writer on the run's workers.
    tessaline::OrderedPipelineOptions aheadOptions;
    aheadOptions.workers = workers;
    tessaline::OrderedPipeline<ReadyFrame> ahead(
        args.frames.size(),
        [&](size_t k, ReadyFrame& ready) {
            try {
                if (k == 0) {
                    ready.picture = std::move(first);
                } else {
                    ready.picture = readFramePicture(framePath(args.frames[k]), ready.status);
                }
                if (!ready.picture) return;
                const FramePicture& picture = *ready.picture;
                const int width = std::min(picture.width, screenWidth - picture.left);
                const int height = std::min(picture.height, screenHeight - picture.top);
                int bits = globalBits;
                if (!picture.colors.empty() && !sameColors(picture.colors, globalColors)) {
                    gifio::MapPtr localMap = makeColorMap(picture.colors);
                    bits = localMap ? localMap->BitsPerPixel : 0;
                }
                // What the writer refuses is left to it, to say why.
                if (width <= 0 || height <= 0 || bits <= 0) return;
                if (args.lossy > 0) {
                    // A frame with transparent pixels is compressed by the writer, which knows
                    // the screen under it. The pixels are kept to draw the screen.
                    ready.bits = bits;
                    if (!hasTransparency(picture)) {
                        compressLossy(picture, width, height, bits, args.lossy, nullptr, nullptr,
                                      ready.code, ready.coded);
                        ready.compressed = true;
                    }
                    return;
                }
                ready.compressed = compressPixels(picture, width, height, bits, ready.code);
                if (ready.compressed) ready.picture->pixels = {};
            } catch (const std::bad_alloc&) {
                ready = ReadyFrame{};
                ready.status = Status(ErrorCode::kOutOfMemory, "out of memory");
            }
        },
        aheadOptions);
    std::optional<LossyScreen> screen;
    if (args.lossy > 0) screen.emplace(screenWidth, screenHeight);
    std::vector<uint8_t> underShown, underMeant;
    for (size_t k = 0; k < args.frames.size(); ++k) {
        if (stop.stop_requested()) {
            status = Status(ErrorCode::kCancelled, "interrupted");
            return false;
        }
        ReadyFrame ready;
        if (Status taken = ahead.Take(k, ready); !taken) {
            status = std::move(taken);
            return false;
        }
        if (!ready.picture) {
            status = ready.status;
            return false;
        }
        const std::optional<FramePicture>& frame = ready.picture;
        const int width = std::min(frame->width, screenWidth - frame->left);
        const int height = std::min(frame->height, screenHeight - frame->top);
        if (width <= 0 || height <= 0) {
            status = Status(ErrorCode::kDamaged,
                            args.frames[k] + ": picture lies outside the animation's " +
                                std::to_string(screenWidth) + "x" + std::to_string(screenHeight));
            return false;
        }
        GraphicsControlBlock gcb{};
        // Each frame is a whole picture: clearing it before the next one keeps a frame with
        // transparent pixels from showing its predecessor through them. A frame file that asks
        // to be kept holds only what changed, drawn over the frames before it.
        gcb.DisposalMode = frame->keep ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND;
        gcb.UserInputFlag = false;
        gcb.DelayTime = delays[k];
        gcb.TransparentColor = frame->transparent;
        GifByteType extension[4];
        const size_t extensionSize = EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize),
                             extension) == GIF_ERROR)
            return failed("frame delay");

        // A frame without a table of its own shows in the global one.
        gifio::MapPtr localMap;
        if (!frame->colors.empty() && !sameColors(frame->colors, globalColors)) {
            localMap = makeColorMap(frame->colors);
            if (!localMap) {
                status = Status(ErrorCode::kDamaged, args.frames[k] + ": no usable colour table");
                return false;
            }
        }
        if (EGifPutImageDesc(gif.get(), frame->left, frame->top, width, height, false,
                             localMap.get()) == GIF_ERROR)
            return failed("picture");
        if (screen && !ready.compressed && ready.bits > 0) {
            screen->Under(*frame, width, height, underShown, underMeant);
            compressLossy(*frame, width, height, ready.bits, args.lossy, underShown.data(),
                          underMeant.data(), ready.code, ready.coded);
            ready.compressed = true;
        }
        if (screen) screen->Draw(*frame, width, height, ready.coded);
        if (ready.compressed) {
            for (size_t at = 0; at < ready.code.size(); at += 1 + size_t{ready.code[at]}) {
                if (EGifPutCodeNext(gif.get(), ready.code.data() + at) == GIF_ERROR)
                    return failed("pixels");
            }
            if (EGifPutCodeNext(gif.get(), nullptr) == GIF_ERROR) return failed("pixels");
        } else {
            for (int row = 0; row < height; ++row) {
                GifPixelType* line =
                    ready.picture->pixels.data() + static_cast<size_t>(row) * frame->width;
                if (EGifPutLine(gif.get(), line, width) == GIF_ERROR) return failed("pixels");
            }
        }
        // giflib keeps its own copy of a local table and, at least in 5.2.1, drops it without
        // freeing it when the next picture has none.
        if (gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
    }
    GifFileType* done = gif.release();
    if (EGifCloseFile(done, &code) == GIF_ERROR) {
        status = Status(stop.stop_requested() ? ErrorCode::kCancelled : ErrorCode::kIo,
                        "writing " + args.output + " failed: " +
                            (code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_DISK_IS_FULL ||
                                     code == E_GIF_ERR_CLOSE_FAILED
                                 ? std::string(std::strerror(errno))
                                 : gifError(code)));
        return false;
    }
    if (Status committed = file.Commit(); !committed.ok()) {
        status = committed;
        return false;
    }
    return true;
}

}  // namespace

Status AssembleAnimatedGif(int argc, const char* const* argv, const std::filesystem::path& baseDir,
                           int workers, std::stop_token stop) {
    Status status;
    bool done = false;
    try {
        if (std::optional<Arguments> args = parseArguments(argc, argv, status)) {
            try {
                done = writeAnimation(*args, baseDir, workers, stop, status);
            } catch (const std::bad_alloc&) {
                status = Status(ErrorCode::kOutOfMemory, "out of memory");
            }
        }
    } catch (const std::bad_alloc&) {
        status = Status(ErrorCode::kOutOfMemory, "out of memory");
    }
    if (done) return Status::Ok();
    return Status(status.ok() ? ErrorCode::kIo : status.code(), "gif: " + status.message());
}

int AssembleGif(int argc, const char* const* argv, const std::filesystem::path& baseDir,
                std::string* error) {
    const Status status = AssembleAnimatedGif(argc, argv, baseDir);
    if (error) *error = status.message();
    return status.ok() ? 0 : 1;
}
