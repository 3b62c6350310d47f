// tessaline-convert: the command line front end. It fills a ConversionSettings, runs the same
// checks as the desktop's options dialog, and drives the render engine in a loop.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/input_files.h"
#include "app/cli/progress.h"
#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "video/video_source.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onInterrupt(int) { g_interrupted = 1; }

void say(const std::string& text) { std::fprintf(stderr, "tessaline-convert: %s\n", text.c_str()); }

int usageError(const std::string& text) {
    say(text);
    std::fputs("Try 'tessaline-convert --help' for more information.\n", stderr);
    return kExitRefused;
}

// Hands every input to the list, a folder's files in natural order. A refused file is named
// and skipped.
void addInputs(const std::vector<std::string>& inputs, CPictureList& list,
               ProgressLine& progress) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        std::string error;
        const size_t before = files.size();
        if (!ListFolderInputs(input, files, error)) {
            say(input + ": cannot read the folder: " + error);
        } else if (files.size() == before) {
            say(input + ": no pictures or videos in this folder");
        }
    }
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        if (g_interrupted) return;
        progress.Update(i, total, "files read");
        const std::string& file = files[static_cast<size_t>(i)];
        // The first picture is read in full: its size is the default output size.
        const int added = list.GetEntryCount() == 0 ? list.AddFile(file.c_str())
                                                    : list.AddFileWithoutDecoding(file.c_str());
        if (added <= 0) {
            progress.Clear();
            say(file + ": not a picture or video that can be read; skipped");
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
    return kExitDone;
}

bool knownCodec(const std::string& name) {
    for (const AviCodecChoice& codec : AvailableAviCodecs()) {
        if (codec.name == name) return true;
    }
    return false;
}

int render(const CliOptions& options, ConversionSettings& settings, CPictureList& list,
           ProgressLine& progress) {
    progress.Restart();

    RenderEngine engine;
    RenderBeginResult begun = engine.Begin(settings, list, [&options](AviCompression& choice) {
        choice.name = options.codec;
        choice.quality = options.quality;
        choice.keyInterval = options.keyInterval;
        return true;
    });
    if (!begun.ok) {
        say(settings.outputPath + ": " + begun.message +
            (begun.detail.empty() ? "" : "\n  (" + begun.detail + ")"));
        return kExitWriteFailed;
    }

    const int total = engine.GetEntryCount();
    progress.Update(0, total);
    while (!engine.IsComplete()) {
        if (g_interrupted) {
            engine.Abort();
            progress.Done();
            say("interrupted");
            return kExitInterrupted;
        }
        const RenderStepResult step = engine.Step();
        if (!step.rendered) break;
        if (step.unreadable || step.saveFailed || step.stopped) {
            progress.Clear();
            if (step.unreadable && !step.saveFailed && !step.stopped) {
                say("warning: " + step.path + ": " + step.reason + "; a black frame was written");
            } else {
                say(step.reason);
            }
        }
        progress.Update(engine.GetNextEntry(), total);
    }
    progress.Done();

    const RenderFinishResult finished = engine.Finish();
    int exitCode = kExitDone;
    if (!finished.ok) {
        say(finished.message);
        exitCode = kExitWriteFailed;
    }
    if (engine.GetFailedSaveCount() > 0) {
        say(std::to_string(engine.GetFailedSaveCount()) + " of " + std::to_string(total) +
            " pictures could not be saved");
        exitCode = kExitWriteFailed;
    }
    if (engine.GetUnreadableCount() > 0) {
        say("warning: " + std::to_string(engine.GetUnreadableCount()) + " of " +
            std::to_string(total) + " pictures could not be read and became black frames");
    }
    if (exitCode == kExitDone && !options.quiet) {
        say("wrote " + std::to_string(engine.GetNextEntry()) + " frames to " +
            settings.outputPath);
    }
    if (exitCode == kExitDone && options.open) {
        std::string error;
        if (!OpenWithDesktop(settings.outputPath, &error)) say("warning: " + error);
    }
    return exitCode;
}

int run(const CliOptions& options) {
    std::optional<OutputType> type = OutputTypeFromName(options.typeName);
    if (!type) return usageError("unknown output type '" + options.typeName + "'");
    if (*type == OutputType::Avi && !knownCodec(options.codec)) {
        return usageError("unknown codec '" + options.codec + "' (see --list-codecs)");
    }
    if (options.inputs.empty()) return usageError("no input pictures given");

    // The cache outlives the list: video entries borrow its decoders until the list is gone.
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    int exitCode = kExitRefused;
    {
        CPictureList list;
        ProgressLine progress(stderr, !options.quiet && isatty(STDERR_FILENO) == 1);
        addInputs(options.inputs, list, progress);
        if (g_interrupted) {
            say("interrupted");
            exitCode = kExitInterrupted;
        } else if (list.GetEntryCount() == 0) {
            say("no pictures to convert");
        } else {
            const PictureEntry* first = list.GetEntry(0);
            ConversionSettings settings;
            settings.type = *type;
            settings.outputPath = options.outputPath;
            settings.frameRateText = options.rateText;
            SettingsCheck check =
                ReadSizeFields(options.heightText.value_or(std::to_string(first->nHeight)),
                               options.widthText.value_or(std::to_string(first->nWidth)), settings);
            if (check.ok) check = CheckAndCorrectSettings(settings);
            if (!check.ok) {
                say(check.message);
            } else {
                exitCode = render(options, settings, list, progress);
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

    std::string error;
    const std::optional<CliOptions> options = ParseCommandLine(argc, argv, error);
    if (!options) return usageError(error);
    if (options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
    }
    if (options->version) {
        std::printf("tessaline-convert %s\n", TESSALINE_VERSION);
        return kExitDone;
    }
    if (options->listCodecs) return listCodecs();

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    return run(*options);
}
