// SPDX-License-Identifier: GPL-2.0-or-later
// tessaline-convert: the command line front end. It fills a ConversionSettings, runs the same
// checks as the desktop's options dialog, and drives the render engine in a loop.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/input_files.h"
#include "app/cli/progress.h"
#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/frame_size.h"
#include "convert/output_place.h"
#include "convert/render_engine.h"
#include "convert/size_estimate.h"
#include "convert/size_fit.h"
#include "imaging/ximage.h"
#include "list/picture_list.h"
#include "list/timeline.h"
#include "platform/atomic_file.h"
#include "platform/work_control.h"
#include "platform/worker_threads.h"
#include "video/video_source.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitInterrupted = 130;

// The signal only asks the run to stop. A stop source is nothing a signal handler may touch, so
// the handler writes a byte to a pipe and sets a flag; a thread of its own turns the byte into
// the run's stop at once (an assembly in progress gives up), and the flag is seen between two
// steps should there be no such thread.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
    const int saved = errno;
    const char byte = 1;
    if (g_signalPipe[1] >= 0) {
        const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
        static_cast<void>(ignored);
    }
    errno = saved;
}

// The run's one stop: the signals' and the engine's.
class InterruptWatch {
  public:
    InterruptWatch() {
        if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
        const tessaline::Status started = tessaline::StartThread(m_thread, [this] {
            char byte = 0;
            for (;;) {
                const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n == 1 && byte == 1) m_stop.request_stop();
                return;
            }
        });
        static_cast<void>(started);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch() {
        if (m_thread.joinable()) {
            const char quit = 0;
            const ssize_t ignored = ::write(g_signalPipe[1], &quit, 1);
            static_cast<void>(ignored);
            m_thread.join();
        }
        for (int& fd : g_signalPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    std::stop_token Token() const { return m_stop.get_token(); }
    // Whether a stop was asked; a signal not yet seen by the thread is taken here.
    bool Requested() {
        if (g_interrupted) m_stop.request_stop();
        return m_stop.stop_requested();
    }

  private:
    std::stop_source m_stop;
    std::thread m_thread;
};

// SIGINT and SIGTERM end the run at the next frame, leaving no temporary file and the earlier
// output as it was. The handler is installed without SA_RESTART, so a call waiting on the
// system returns early, and for one signal only: a second one ends the process at once.
void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void say(const std::string& text) {
    std::fprintf(stderr, "tessaline-convert: %s\n", text.c_str());
}

int usageError(const std::string& text) {
    say(text);
    std::fputs("Try 'tessaline-convert --help' for more information.\n", stderr);
    return kExitRefused;
}

// Hands every input to the list, a folder's files in natural order. A refused file is named
// and skipped; so is anything but a regular file (a named pipe would block the read, a link
// to a device would never end). Every input file goes into `identities`.
void addInputs(const std::vector<std::string>& inputs, CPictureList& list, ProgressLine& progress,
               InputFiles& identities, bool firstSizeNeeded, InterruptWatch& interrupt) {
    const tessaline::WorkControl control{interrupt.Token(), {}};
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        const size_t before = files.size();
        if (const tessaline::Status listed = ListFolderInputs(input, files); !listed.ok()) {
            say(listed.message());
        } else if (files.size() == before) {
            say(input + ": no pictures or videos in this folder");
        }
    }
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        if (interrupt.Requested()) return;
        progress.Update(i, total, "files read");
        const std::string& file = files[static_cast<size_t>(i)];
        struct stat info {};
        int fd = -1;
        if (const tessaline::Status opened = tessaline::OpenRegularInput(file, info, fd);
            !opened.ok()) {
            progress.Clear();
            say(opened.message() + "; skipped");
            continue;
        }
        ::close(fd);
        identities.Add(info.st_dev, info.st_ino, file);
        // The first picture is read in full when its size is the default output size; with
        // both sides given, decoding a large photo whole would only cost memory. A name the
        // list does not know is read by its content.
        const int added = list.GetEntryCount() == 0 && firstSizeNeeded
                              ? list.AddFile(file.c_str(), &control, true)
                              : list.AddFileWithoutDecoding(file.c_str(), true);
        if (added <= 0) {
            if (interrupt.Requested()) return;
            progress.Clear();
            const std::string& why = list.GetLastAddError();
            say(file + ": " + (why.empty() ? "not a picture or video that can be read" : why) +
                "; skipped");
            continue;
        }
        // Nothing here shows thumbnails; dropping them keeps memory flat however many
        // pictures come in.
        for (int k = list.GetEntryCount() - added; k < list.GetEntryCount(); ++k) {
            list.GetEntry(k)->pThumbnail.reset();
        }
    }
    progress.Clear();
}

// A rate as typed ("15", "29.97") as frames per second, an exact fraction; nullopt outside
// 0.01 to 60.
std::optional<timeline::FrameTime> rateOf(const std::string& text) {
    const std::optional<timeline::FrameTime> rate = timeline::ParseTime(text);
    if (!rate || timeline::Compare(*rate, {1, 100}) < 0 || timeline::Compare(*rate, {60, 1}) > 0)
        return std::nullopt;
    return rate;
}

// Whether every entry carries its own time: videos and animations, no still picture.
bool everyEntryTimed(const CPictureList& list) {
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const codecs::FrameTime own = list.GetEntry(i)->duration;
        if (!own.known() || own.num <= 0) return false;
    }
    return list.GetEntryCount() > 0;
}

std::string rateText(timeline::FrameTime rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g",
                  static_cast<double>(rate.num) / static_cast<double>(rate.den));
    return text;
}

// How the shaped list is to be shown: at this rate, each entry one frame of it or, with the
// sources' timing, its own duration on a clock of sourceRate.
struct ShownAt {
    std::string rateText;
    bool sourceTiming = false;
    timeline::FrameTime sourceRate;
};

// Applies the timing and --from, --to, --fps, --reverse and --bounce to the list. A video
// frame lasts its own time, a picture 1 / rate (with the sources' timing --still-duration,
// 1/15 s unless given). Without the sources' timing, a cut or a sampling is shown at the
// output's rate (--fps, else --rate), each frame of it the entry on screen at its instant, so
// the span keeps its speed. With it, --fps samples the same way; otherwise each entry keeps
// its time, written into the list, and the render lays a constant-rate output (AVI, SWF) on
// the first video's rate, found here before the cut can shorten a frame.
// Returns the message of a value that cannot be read.
std::optional<std::string> shapeTimeline(const CliOptions& options, bool source, OutputType type,
                                         CPictureList& list, ShownAt& shownAt) {
    const bool cut = options.fromText || options.toText;
    shownAt = {options.fpsText.value_or(options.rateText), false, {}};
    if (!source && !cut && !options.fpsText && !options.reverse && !options.bounce)
        return std::nullopt;
    std::optional<timeline::FrameTime> from{timeline::FrameTime{0, 1}}, to;
    if (options.fromText && !(from = timeline::ParseTime(*options.fromText)))
        return "--from takes seconds or [hh:]mm:ss[.fff], not '" + *options.fromText + "'";
    if (options.toText && !(to = timeline::ParseTime(*options.toText)))
        return "--to takes seconds or [hh:]mm:ss[.fff], not '" + *options.toText + "'";
    const std::optional<timeline::FrameTime> fps =
        options.fpsText ? rateOf(*options.fpsText) : std::nullopt;
    if (options.fpsText && !fps) return "--fps takes a rate from 0.01 to 60";
    timeline::FrameTime still{1, 15};
    if (source && options.stillDurationText) {
        const std::optional<timeline::FrameTime> given =
            timeline::ParseTime(*options.stillDurationText);
        if (!given || given->num <= 0 || timeline::Compare(*given, {3600, 1}) > 0)
            return "--still-duration takes seconds above 0, up to 3600, or [hh:]mm:ss[.fff], "
                   "not '" +
                   *options.stillDurationText + "'";
        still = *given;
    } else if (const std::optional<timeline::FrameTime> rate = rateOf(options.rateText);
               !source && rate) {
        still = {rate->den, rate->num};
    }
    timeline::Timeline shown;
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const codecs::FrameTime own = list.GetEntry(i)->duration;
        shown.push_back({i, own.known() && own.num > 0 ? own : still});
    }
    if (cut) shown = timeline::Cut(shown, *from, to);
    if (fps || (cut && !source))
        shown = timeline::Sample(
            shown, fps ? *fps : rateOf(options.rateText).value_or(timeline::FrameTime{15, 1}));
    if (options.reverse) shown = timeline::Reverse(shown);
    if (options.bounce) shown = timeline::Bounce(shown);
    if (source && !fps) {
        const bool constantRate = type == OutputType::Avi || type == OutputType::Swf;
        shownAt.sourceRate = SourceTimingRate(list, constantRate);
        shownAt.rateText = rateText(shownAt.sourceRate);
        shownAt.sourceTiming = true;
    }
    std::vector<int> order;
    for (const timeline::Shown& s : shown) order.push_back(s.entry);
    list.Rearrange(order);
    if (shownAt.sourceTiming) {
        for (int i = 0; i < list.GetEntryCount(); ++i) {
            list.GetEntry(i)->duration = shown[static_cast<size_t>(i)].duration;
        }
    }
    return std::nullopt;
}

int listCodecs() {
    for (const AviCodecChoice& codec : AvailableAviCodecs()) {
        std::string settings;
        if (codec.defaultQuality >= 0) {
            settings += "--quality, default " + std::to_string(codec.defaultQuality);
        }
        if (codec.defaultKeyInterval >= 0) {
            settings += (settings.empty() ? "" : "; ") + std::string("--keyint, default ") +
                        std::to_string(codec.defaultKeyInterval);
        }
        if (!settings.empty()) settings = " [" + settings + "]";
        std::printf("%-14s %s%s\n", codec.name.c_str(), codec.description.c_str(),
                    settings.c_str());
    }
    for (int i = 0; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        const std::vector<OutputCodec> codecs = OutputTypeCodecs(type);
        for (size_t k = 0; k < codecs.size(); ++k) {
            std::printf("-t %-5s -c %-5s %s%s\n", OutputTypeName(type), codecs[k].name,
                        codecs[k].description, k == 0 ? " (default)" : "");
        }
    }
    return kExitDone;
}

bool knownCodec(const std::string& name) {
    for (const AviCodecChoice& codec : AvailableAviCodecs()) {
        if (codec.name == name) return true;
    }
    return false;
}

int render(const CliOptions& options, ConversionSettings& settings, CPictureList& list,
           ProgressLine& progress, InterruptWatch& interrupt) {
    progress.Restart();
    // Like cp, an output that is there is replaced; the summary says so.
    const ExistingOutput replaced = FindExistingOutput(settings, list.GetEntryCount());

    RenderEngine engine;
    engine.SetWorkerCount(options.jobs);
    engine.SetStopToken(interrupt.Token());
    RenderBeginResult begun = engine.Begin(settings, list, [&options](AviCompression& choice) {
        choice.name = options.codec;
        choice.quality = options.quality;
        choice.keyInterval = options.keyInterval;
        return true;
    });
    if (begun.status.code() == tessaline::ErrorCode::kCancelled || interrupt.Requested()) {
        engine.Discard();
        say("interrupted");
        return kExitInterrupted;
    }
    if (!begun.ok()) {
        // The reason leads; the desktop's retry headline means nothing here.
        say(begun.detail().empty() ? settings.outputPath + ": " + begun.message : begun.detail());
        return kExitWriteFailed;
    }

    const int total = engine.GetEntryCount();
    progress.Update(0, total);
    while (!engine.IsComplete()) {
        if (interrupt.Requested()) {
            engine.Discard();
            progress.Done();
            say("interrupted");
            return kExitInterrupted;
        }
        const RenderStepResult step = engine.Step();
        if (!step.rendered) break;
        // A stopped render is reported once, by Finish.
        if ((step.unreadable || step.saveFailed) && !step.stopped) {
            progress.Clear();
            if (step.unreadable && !step.saveFailed) {
                say("warning: " + step.path + ": " + step.reason() + "; a black frame was written");
            } else {
                say(step.reason());
            }
        }
        progress.Update(engine.GetNextEntry(), total);
    }
    progress.Done();
    if (interrupt.Requested()) {
        engine.Discard();
        say("interrupted");
        return kExitInterrupted;
    }

    const RenderFinishResult finished = engine.Finish();
    if (finished.status.code() == tessaline::ErrorCode::kCancelled) {
        say("interrupted");
        return kExitInterrupted;
    }
    int exitCode = kExitDone;
    if (!finished.ok()) {
        say(finished.message());
        exitCode = kExitWriteFailed;
    }
    // A stopped render was reported above, in one message.
    if (engine.GetFailedSaveCount() > 0 && !engine.IsStopped()) {
        say(std::to_string(engine.GetFailedSaveCount()) + " of " + std::to_string(total) +
            " pictures could not be saved");
        exitCode = kExitWriteFailed;
    }
    if (engine.GetUnreadableCount() > 0) {
        say("warning: " + std::to_string(engine.GetUnreadableCount()) + " of " +
            std::to_string(total) + " pictures could not be read and became black frames");
    }
    if (exitCode == kExitDone && !options.quiet) {
        std::string summary =
            "wrote " + std::to_string(engine.GetNextEntry()) + " frames to " + settings.outputPath;
        if (IsAnimationType(settings.type) && replaced.count > 0) {
            summary += " (replaced the earlier file)";
        } else if (replaced.count > 0) {
            summary += " (replaced " + std::to_string(replaced.count) +
                       (replaced.count == 1 ? " earlier picture)" : " earlier pictures)");
        }
        if (settings.chroma == Chroma::Auto) {
            summary += engine.GetChroma() == Chroma::k444
                           ? "; chroma 4:4:4, as the frames look like a screen"
                           : "; chroma 4:2:0, as the frames look like a photograph";
        }
        say(summary);
    }
    if (exitCode == kExitDone && options.open) {
        if (const tessaline::Status opened = OpenWithDesktop(settings.outputPath); !opened.ok()) {
            say("warning: " + opened.message());
        }
    }
    return exitCode;
}

// --estimate: the size and length printed, nothing written.
int printEstimate(const CliOptions& options, const ConversionSettings& settings,
                  const CPictureList& list, InterruptWatch& interrupt) {
    RenderPlan plan = PlanRender(settings, list);
    plan.avi = {options.codec, options.quality, options.keyInterval};
    const SizeEstimate estimate = EstimateOutputSize(plan, interrupt.Token(), options.jobs);
    if (estimate.status.code() == tessaline::ErrorCode::kCancelled || interrupt.Requested()) {
        say("interrupted");
        return kExitInterrupted;
    }
    if (!estimate.ok()) {
        say(estimate.status.message());
        return kExitWriteFailed;
    }
    std::printf("%s\n", EstimateText(estimate.bytes, estimate.seconds).c_str());
    return kExitDone;
}

// --max-size: the output made to fit, or nothing written and the smallest size named.
int renderToFit(const CliOptions& options, const ConversionSettings& settings, CPictureList& list,
                ProgressLine& progress, InterruptWatch& interrupt) {
    progress.Restart();
    const SizeFitResult fit =
        RenderToFit(settings, list, *options.maxSize, interrupt.Token(), options.jobs,
                    [&progress](int done, int total) { progress.Update(done, total); });
    progress.Done();
    if (fit.status.code() == tessaline::ErrorCode::kCancelled || interrupt.Requested()) {
        say("interrupted");
        return kExitInterrupted;
    }
    if (!fit.ok()) {
        say(settings.outputPath + ": " + fit.status.message() + "; nothing was written");
        return kExitWriteFailed;
    }
    if (!options.quiet) {
        std::string how;
        if (fit.chosen.bitRate > 0) {
            how = std::to_string(fit.chosen.bitRate / 1000) + " kbit/s";
        } else if (settings.type == OutputType::WebP) {
            how = "quality " + std::to_string(fit.chosen.quality);
        } else {
            how = std::string(fit.chosen.gifColors == GifColors::Best ? "best" : "standard") +
                  " colours, lossy " + std::to_string(fit.chosen.gifLossy);
        }
        say("wrote " + std::to_string(list.GetEntryCount()) + " frames to " + settings.outputPath +
            ": " + std::to_string(fit.bytes) + " bytes of at most " +
            std::to_string(*options.maxSize) + " (" + how + ")");
    }
    return kExitDone;
}

// A size the user did not give: the first picture's, when the option is missing.
bool sizeFromPicture(SettingsField field, const CliOptions& options) {
    return (field == SettingsField::Height && !options.heightText) ||
           (field == SettingsField::Width && !options.widthText);
}

// A side given on the command line as a number, 0 when not given or not a number.
unsigned givenSide(const std::optional<std::string>& text) {
    if (!text) return 0;
    const std::optional<unsigned> value = ParseUnsignedField(*text);
    return value ? *value : 0;
}

// The width and height to check: those given; one not given follows the first picture's
// shape from the other (within the type's limit, said so when that bends the shape), and
// with neither given both are the picture's.
std::pair<std::string, std::string> sizeTexts(const CliOptions& options, const PictureEntry& first,
                                              OutputType type) {
    std::string width = options.widthText.value_or(std::to_string(first.nWidth));
    std::string height = options.heightText.value_or(std::to_string(first.nHeight));
    if (options.widthText.has_value() == options.heightText.has_value() || first.nWidth <= 0 ||
        first.nHeight <= 0)
        return {width, height};
    const bool fromWidth = options.widthText.has_value();
    const unsigned given = givenSide(fromWidth ? options.widthText : options.heightText);
    const unsigned limit = OutputTypeMaxSide(type);
    if (given == 0 || given > limit) return {width, height};  // refused as typed
    const unsigned side = static_cast<unsigned>(fromWidth ? first.nWidth : first.nHeight);
    const unsigned other = static_cast<unsigned>(fromWidth ? first.nHeight : first.nWidth);
    const unsigned follows = OtherSideOfShape(given, side, other, limit);
    if (const unsigned whole = OtherSideOfShape(given, side, other, UINT_MAX); whole > limit) {
        say(std::string("warning: the ") + (fromWidth ? "height" : "width") + " is " +
            std::to_string(limit) + ", the most -t " + OutputTypeName(type) +
            " takes; the first picture's shape would make it " + std::to_string(whole));
    }
    (fromWidth ? height : width) = std::to_string(follows);
    return {width, height};
}

// The command line's own words when the refused width or height came from the first picture
// rather than from -W/-H: the dialog's "Please enter a height" points at a field the command
// line never showed. The check itself stays CheckAndCorrectSettings'.
std::optional<std::string> sizeFromFirstPictureMessage(const SettingsCheck& check,
                                                       const CliOptions& options,
                                                       const PictureEntry& first, OutputType type) {
    if (!sizeFromPicture(check.field, options)) return std::nullopt;
    // A -W or -H of the user's own that is refused too is what to tell first, in the words
    // that name the option: the same checks, with the picture's side set aside.
    if (options.widthText || options.heightText) {
        ConversionSettings own;
        const SettingsCheck given =
            ReadSizeFields(options.heightText.value_or("1"), options.widthText.value_or("1"), own);
        if (!given.ok) return given.message;
    }
    const std::string name = first.szPath;
    const unsigned givenWidth = givenSide(options.widthText);
    const unsigned givenHeight = givenSide(options.heightText);
    if (first.nWidth <= 0 || first.nHeight <= 0) {
        // The list keeps an unreadable picture as an entry of no size; the reason is asked of
        // the loader again.
        CxImage probe;
        probe.Load(name, ImageFormatFromPath(name.c_str()));
        const std::string why =
            probe.GetLastError().empty() ? "" : " (" + probe.GetLastError() + ")";
        const unsigned w = givenWidth ? givenWidth : 320;
        const unsigned h = givenHeight ? givenHeight : 240;
        return "the first picture, " + name + ", could not be read" + why +
               ", so it gives no frame size.\nGive the frame size with -W and -H, for example -W " +
               std::to_string(w) + " -H " + std::to_string(h) + ".";
    }
    const unsigned limit = OutputTypeMaxSide(type);
    const unsigned width = static_cast<unsigned>(first.nWidth);
    const unsigned height = static_cast<unsigned>(first.nHeight);
    const auto [w, h] = SuggestFrameSize(width, height, limit, givenWidth, givenHeight);
    const std::string what = type == OutputType::IcoSequence ? "icons" : "frames";
    return "the first picture, " + name + ", is " + std::to_string(width) + " × " +
           std::to_string(height) + "; " + what + " can be at most " + std::to_string(limit) +
           " × " + std::to_string(limit) +
           ".\nGive the frame size with -W and -H, for example -W " + std::to_string(w) + " -H " +
           std::to_string(h) + " (the same shape).";
}

int run(const CliOptions& options, InterruptWatch& interrupt) {
    std::optional<OutputType> type = OutputTypeFromName(options.typeName);
    if (!type) return usageError("unknown output type '" + options.typeName + "'");
    if (*type == OutputType::Avi && !knownCodec(options.codec)) {
        return usageError("unknown codec '" + options.codec + "' (see --list-codecs)");
    }
    const bool codecChoice = !OutputTypeCodecs(*type).empty();
    if (codecChoice && options.codecGiven && !OutputTypeHasCodec(*type, options.codec)) {
        return usageError("unknown codec '" + options.codec + "' for -t " + options.typeName +
                          " (see --list-codecs)");
    }
    if (options.gifColors && *type != OutputType::Gif) {
        return usageError("--colors is for the GIF (-t gif)");
    }
    if (options.chroma && !OutputTypeHasChroma(*type)) {
        return usageError("--chroma is for mp4, webm and avif");
    }
    if (options.gifLossy && *type != OutputType::Gif) {
        return usageError("--lossy is for the GIF (-t gif)");
    }
    if (options.maxSize && !OutputTypeFitsSize(*type)) {
        std::string why = "--max-size is for mp4, webm, webp and gif, not -t ";
        return usageError(why.append(options.typeName));
    }
    if (options.stillDurationText && options.rateGiven && options.rateText != "source") {
        return usageError("--still-duration is for the sources' timing (-r source), not -r " +
                          options.rateText);
    }
    if (options.inputs.empty()) return usageError("no input pictures given");

    // The cache outlives the list: video entries borrow its decoders until the list is gone.
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    int exitCode = kExitRefused;
    {
        CPictureList list;
        ProgressLine progress(stderr, !options.quiet && isatty(STDERR_FILENO) == 1);
        InputFiles identities;
        addInputs(options.inputs, list, progress, identities,
                  !options.widthText || !options.heightText, interrupt);
        // With no --rate, the sources' timing when every input has its own or a still's
        // duration is given.
        const bool source = options.rateGiven ? options.rateText == "source"
                                              : options.stillDurationText || everyEntryTimed(list);
        ShownAt shownAt;
        if (interrupt.Requested()) {
            say("interrupted");
            exitCode = kExitInterrupted;
        } else if (list.GetEntryCount() == 0) {
            say("no pictures to convert");
        } else if (const std::optional<std::string> shaped =
                       shapeTimeline(options, source, *type, list, shownAt);
                   shaped) {
            say(*shaped);
        } else if (list.GetEntryCount() == 0) {
            say("nothing is shown between --from and --to");
        } else {
            const PictureEntry* first = list.GetEntry(0);
            ConversionSettings settings;
            settings.type = *type;
            settings.outputPath = options.outputPath;
            settings.frameRateText = shownAt.rateText;
            settings.sourceTiming = shownAt.sourceTiming;
            settings.sourceRateNum = shownAt.sourceRate.num;
            settings.sourceRateDen = shownAt.sourceRate.den;
            settings.quality = options.quality;
            settings.keyInterval = options.keyInterval;
            if (codecChoice && options.codecGiven) settings.codec = options.codec;
            settings.chroma = options.chroma.value_or(Chroma::k420);
            settings.gifColors = options.gifColors.value_or(GifColors::Standard);
            settings.gifLossy = options.gifLossy.value_or(0);
            settings.scale = options.scale;
            settings.fit = options.fit.value_or(imaging::Fit::Stretch);
            settings.background = options.background;
            const auto [widthText, heightText] = sizeTexts(options, *first, settings.type);
            SettingsCheck check = ReadSizeFields(heightText, widthText, settings);
            // An estimate writes nothing: a name stands in for the output's.
            if (options.estimate && settings.outputPath.empty()) settings.outputPath = "estimate";
            if (check.ok) check = CheckAndCorrectSettings(settings);
            if (!check.ok) {
                say(sizeFromFirstPictureMessage(check, options, *first, settings.type)
                        .value_or(check.message));
            } else if (options.estimate) {
                exitCode = printEstimate(options, settings, list, interrupt);
            } else if (const SettingsCheck clash =
                           CheckOutputIsNoInput(settings, list.GetEntryCount(), identities);
                       !clash.ok) {
                // An output that is one of the inputs is refused before anything is written.
                say(clash.message);
            } else if (options.maxSize) {
                exitCode = renderToFit(options, settings, list, progress, interrupt);
            } else {
                exitCode = render(options, settings, list, progress, interrupt);
            }
        }
    }
    SetAppVideoSourceCache(nullptr);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // Every frame allocates and frees pictures of the same few sizes. Keeping freed memory
    // for reuse, instead of mapping fresh pages for each picture, saves a page fault per
    // 4 KiB of every picture; peak memory stays that of one frame in flight.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);

    CliOptions parsed;
    if (const tessaline::Status read = ParseCommandLine(argc, argv, parsed); !read.ok()) {
        return usageError(read.message());
    }
    const CliOptions* options = &parsed;
    if (options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
    }
    if (options->version) {
        std::printf(
            "tessaline-convert %s\n"
            "Licence GPL-2.0-or-later: GNU GPL version 2 or later "
            "<https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
            "This is free software: you are free to change and share it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n",
            TESSALINE_VERSION);
        return kExitDone;
    }
    if (options->listCodecs) return listCodecs();

    InterruptWatch interrupt;
    installInterruptHandlers();
    try {
        return run(*options, interrupt);
    } catch (const std::bad_alloc&) {
        say("cannot go on: out of memory");
        return kExitWriteFailed;
    } catch (const std::exception& error) {
        // Nothing should get here; if something does, it is reported, not a crash.
        say(std::string("cannot go on: ") + error.what());
        return kExitWriteFailed;
    }
}
