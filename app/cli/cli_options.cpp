// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/cli/cli_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "convert/conversion_settings.h"
#include "convert/size_estimate.h"

namespace {

// "avi, gif, ..." and the like, from the table of output types.
std::string typeNames(bool (*wanted)(OutputType)) {
    // Walks the output types by number, so it relies on the enumerators running from 0 to
    // kOutputTypeCount - 1 without a gap. The names come out in enumerator order, and the
    // predicate decides which are listed; if it accepts none, the result is an empty string.
    std::string names;
    for (int i = 0; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        if (!wanted(type)) continue;
        // The separator goes in front of a name once something has been written, so skipped types
        // leave no stray comma at either end.
        if (!names.empty()) names += ", ";
        names += OutputTypeName(type);
    }
    return names;
}

bool anyType(OutputType) {
    return true;
}
// Rests on the order of the OutputType enumerators: the first kClassicOutputTypeCount are the
// classic types and the rest count as web types. An enumerator inserted on the wrong side of that
// boundary would change which types the help lists with the 4096 limit.
bool webType(OutputType type) {
    return static_cast<int>(type) >= kClassicOutputTypeCount;
}
bool qualityType(OutputType type) {
    return OutputTypeHasQuality(type);
}
bool keyIntervalType(OutputType type) {
    return OutputTypeHasKeyInterval(type);
}

// Builds the "name number" pairs for the --quality help from the same table the types are
// described by, so a changed default shows up in the help by itself. Types without a quality are
// skipped before their default is asked for.
std::string defaultQualities() {
    std::string text;
    for (int i = 0; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        if (!OutputTypeHasQuality(type)) continue;
        if (!text.empty()) text += ", ";
        text += std::string(OutputTypeName(type)) + " " +
                std::to_string(OutputTypeDefaultQuality(type));
    }
    return text;
}

}  // namespace

// The type lists and default qualities are spliced in from the helpers above, but the number
// ranges are plain text. The limits of --jobs, --quality, --keyint and --lossy are written again
// in ParseCommandLine, so a changed limit has to be changed in both places. Adjacent literals join
// before the + operators apply, so each + has a std::string on one side; two literal pointers
// could not be added.
std::string UsageText() {
    return "Usage: tessaline-convert [options] INPUT...\n"
           "Converts pictures and videos into one animation, movie or picture sequence.\n"
           "\n"
           "INPUT is a picture or video file, or a folder whose pictures and videos are taken\n"
           "in natural name order (img2 before img10; subfolders are not entered).\n"
           "\n"
           "Options:\n"
           "  -t, --type TYPE     " +
           typeNames(anyType) +
           "\n"
           "                      (default avi); jpg, tga, bmp, ico and png write a folder of\n"
           "                      numbered pictures; mp4 is H.264, webm is VP9, apng is a\n"
           "                      lossless animated PNG (.png), avif an animated AVIF\n"
           "  -o, --output PATH   the output file, or the folder of a picture sequence; the\n"
           "                      type's extension is added to an animation's file name and\n"
           "                      taken off a sequence's folder name\n"
           "  -W, --width N       frame width, 1 to 1000, or to 4096 for " +
           typeNames(webType) +
           "\n"
           "                      (default: the first picture's)\n"
           "  -H, --height N      frame height, the same range (default: the first picture's;\n"
           "                      with only one of -W and -H given, the other side follows\n"
           "                      the first picture's shape)\n"
           "  -r, --rate RATE     frames per second, 0.01 to 60, or 'source': each frame\n"
           "                      lasts its own time in its video or animation, a picture\n"
           "                      1/15 s (default: source when every input is a video or\n"
           "                      an animation, or --still-duration is given, else 15)\n"
           "      --still-duration SECONDS\n"
           "                      with the sources' timing, how long a still picture is\n"
           "                      shown (default 1/15 s)\n"
           "      --from TIME     keep the timeline from TIME (seconds, or [hh:]mm:ss[.fff]):\n"
           "                      the first frame is the one on screen then; a video frame\n"
           "                      lasts until the next one's time, a picture 1/RATE\n"
           "      --to TIME       keep it up to TIME: the last frame is the one on screen\n"
           "                      just before; a cut is shown at RATE, keeping its speed\n"
           "      --fps F         sample the timeline at F frames per second, keeping its\n"
           "                      length (0.01 to 60); the output's rate becomes F\n"
           "      --reverse       play the frames backward\n"
           "      --bounce        play them forward then backward, the turning frames once\n"
           "  -c, --codec NAME    AVI compression (default uncompressed); mp4: h264 (the\n"
           "                      default) or av1; webm: vp9 (the default) or av1\n"
           "      --quality N     picture quality, 0 (smallest) to 100 (best), for the AVI\n"
           "                      codecs that have one (see --list-codecs) and for " +
           typeNames(qualityType) +
           "\n"
           "                      (defaults " +
           defaultQualities() +
           "; webp and avif 100 are lossless)\n"
           "      --keyint N      key frame at least every N frames, 1 to 1000: AVI (default\n"
           "                      1, for the codecs that have one), " +
           typeNames(keyIntervalType) +
           " (default 250)\n"
           "      --colors MODE   GIF colours: standard (the fixed 256-colour palette, the\n"
           "                      default) or best (palettes made for the pictures)\n"
           "      --lossy N       GIF: let colours within a bound that grows with N, 0 to 200,\n"
           "                      stand for one another for a smaller file (default 0: none)\n"
           "      --scale MODE    resize: nearest (sharp pixels) or smooth (an area average\n"
           "                      when shrinking, Lanczos when enlarging); default nearest\n"
           "                      for avi, gif, swf, jpg, tga, bmp and ico, smooth for the\n"
           "                      others\n"
           "      --fit MODE      how a picture of another shape fills the frame: stretch\n"
           "                      (the default), contain (whole, in its own shape, centred,\n"
           "                      with bars of the background) or cover (in its own shape,\n"
           "                      the overflow cut equally from both sides)\n"
           "      --background COLOR  the bars' colour: #rrggbb, #rrggbbaa, transparent,\n"
           "                      black, white or gray (default black; transparent for\n"
           "                      " +
           typeNames(OutputTypeHoldsAlpha) +
           ")\n"
           "      --chroma MODE   mp4, webm, avif: 420 (the default, plays everywhere), 444\n"
           "                      (colour at every pixel: H.264 High 4:4:4, VP9 profile 1,\n"
           "                      AV1 High) or auto (444 when the first frames look like a\n"
           "                      screen, flat areas and hard colour edges, else 420)\n"
           "  -j, --jobs N        prepare frames on N threads, 1 to 64 (default: one per CPU\n"
           "                      this process may use: its CPU affinity, lowered by a\n"
           "                      cgroup CPU quota); the output is the same for every N\n"
           "      --estimate      print the output's size and length, about, and write\n"
           "                      nothing (a few runs of frames are coded and extrapolated)\n"
           "      --max-size SIZE make the output fit SIZE bytes (500k, 8M: k and M are 1000\n"
           "                      and 1000000): mp4 and webm by a bit rate, webp by its\n"
           "                      quality, gif by best colours, fewer colours and --lossy;\n"
           "                      the frame size and rate stay; a size that cannot be\n"
           "                      reached writes nothing and names the smallest that can\n"
           "      --list-codecs   show the AVI compressions and each movie type's codecs, and\n"
           "                      exit\n"
           "      --open          open the output with the desktop's program when done\n"
           "  -q, --quiet         no progress and no summary\n"
           "      --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "Exit status: 0 done; 1 the output could not be written; 2 nothing was written\n"
           "(a usage error, no pictures, settings out of range, or an output that is one of\n"
           "the inputs); 130 interrupted (SIGINT or SIGTERM): an animation or movie is not\n"
           "written and an earlier file of its name stays as it was; a sequence keeps the\n"
           "pictures written so far.\n";
}

namespace {
// The option getopt just complained about: a short one by its letter (it may sit inside a
// bundle such as -qx), a long one as written.
std::string offending(char** argv) {
    const std::string last = argv[optind - 1];
    // A long option is cut at its "=", so "--foo=3" is named as "--foo". Without an "=", find
    // returns npos and substr keeps the whole word. This test comes before optopt because a long
    // option lacking its value also sets optopt: "--type" at the end of the line would otherwise
    // be named "-t".
    if (last.rfind("--", 0) == 0) return last.substr(0, last.find('='));
    // The upper bound keeps out the LongOnly values, which start at 256 and are no characters; an
    // unknown long option leaves optopt at 0, which the lower bound keeps out.
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return last;
}

// A whole number in [low, high] for a numeric option; nullopt otherwise.
std::optional<int> numberIn(const char* text, int low, int high) {
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number look refused.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Each test catches a different input: end == text is an empty or non-numeric word, a leftover
    // character is something like "12x", errno is a number too big for long. The range is compared
    // while the value is still a long, so the cast to int below cannot lose digits as long as the
    // bounds fit an int. Leading blanks and a sign pass, as strtol takes them.
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}
}  // namespace

tessaline::Status ParseCommandLine(int argc, char** argv, CliOptions& parsed) {
    // Gives each refusal the same error code, so callers tell them apart by the message alone.
    // main prints that message through usageError and exits with status 2.
    const auto refused = [](std::string why) {
        return tessaline::Status(tessaline::ErrorCode::kUnsupported, std::move(why));
    };
    enum LongOnly {
        // Numbering starts above the range of a character, so a long-only option cannot collide
        // with a short option's letter, nor with the '?' and ':' that getopt_long returns for
        // errors. offending uses the same boundary to tell letters from these values.
        kListCodecs = 256,
        kOpen,
        kHelp,
        kVersion,
        kQuality,
        kKeyInterval,
        kColors,
        kLossy,
        kFrom,
        kTo,
        kFps,
        kReverse,
        kBounce,
        kScale,
        kEstimate,
        kMaxSize,
        kFit,
        kBackground,
        kStillDuration,
        kChroma
    };
    // With a null flag pointer getopt_long returns the last column, so "--type" and "-t" arrive at
    // the same case. Unambiguous beginnings are accepted too, for example "--est" for --estimate,
    // so a new name can make a shortened form that used to work ambiguous. The row of zeros ends
    // the table and must stay last.
    static const option kLongOptions[] = {
        {"type", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"width", required_argument, nullptr, 'W'},
        {"height", required_argument, nullptr, 'H'},
        {"rate", required_argument, nullptr, 'r'},
        {"codec", required_argument, nullptr, 'c'},
        {"quiet", no_argument, nullptr, 'q'},
        {"jobs", required_argument, nullptr, 'j'},
        {"quality", required_argument, nullptr, kQuality},
        {"keyint", required_argument, nullptr, kKeyInterval},
        {"colors", required_argument, nullptr, kColors},
        {"lossy", required_argument, nullptr, kLossy},
        {"from", required_argument, nullptr, kFrom},
        {"to", required_argument, nullptr, kTo},
        {"fps", required_argument, nullptr, kFps},
        {"reverse", no_argument, nullptr, kReverse},
        {"bounce", no_argument, nullptr, kBounce},
        {"still-duration", required_argument, nullptr, kStillDuration},
        {"scale", required_argument, nullptr, kScale},
        {"chroma", required_argument, nullptr, kChroma},
        {"estimate", no_argument, nullptr, kEstimate},
        {"max-size", required_argument, nullptr, kMaxSize},
        {"fit", required_argument, nullptr, kFit},
        {"background", required_argument, nullptr, kBackground},
        {"list-codecs", no_argument, nullptr, kListCodecs},
        {"open", no_argument, nullptr, kOpen},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };

    // Filled separately from the caller's object: a refusal returns with `parsed` untouched rather
    // than half filled.
    CliOptions options;
    opterr = 0;  // our own messages
    // getopt keeps its position in a global, so it is put back to the first argument after the
    // program name before scanning.
    optind = 1;
    int c = 0;
    // The leading ':' makes a missing value come back as ':' instead of '?', which lets the two
    // errors have their own messages. GNU getopt moves non-option words behind the options as it
    // scans, so inputs and options may be mixed: "a.png -t gif b.png" ends with a.png and b.png
    // from optind on. An option given twice keeps its last value.
    while ((c = getopt_long(argc, argv, ":t:o:W:H:r:c:qj:", kLongOptions, nullptr)) != -1) {
        switch (c) {
            case 't':
                // Kept as text; run turns it into an OutputType and refuses an unknown name.
                // Checks that depend on the type wait until then as well, since -t may come after
                // the options it affects.
                options.typeName = optarg;
                break;
            case 'o':
                options.outputPath = optarg;
                break;
            case 'W':
                // Left unread because the permitted range depends on the type. An absent side
                // stays nullopt, which is how sizeTexts knows to derive it from the first picture.
                options.widthText = optarg;
                break;
            case 'H':
                options.heightText = optarg;
                break;
            case 'r':
                options.rateText = optarg;
                // Tells a typed "-r 15" from the default "15". Without -r, run may pick the
                // sources' own timing; with it, that happens for the word "source" and no other
                // value.
                options.rateGiven = true;
                break;
            case 'c':
                options.codec = optarg;
                // The default codec name belongs to AVI, so run compares the codec with another
                // type's list when this flag is set; otherwise a plain "-t mp4" would be refused
                // for "uncompressed".
                options.codecGiven = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'j': {
                // Zero is refused here because the field's 0 means that no count was given.
                const std::optional<int> value = numberIn(optarg, 1, 64);
                if (!value) {
                    return refused("--jobs takes a whole number from 1 to 64");
                }
                options.jobs = *value;
                break;
            }
            case kQuality:
            case kKeyInterval: {
                // Both options share one path but differ in the lower bound: "--quality 0" is
                // accepted and "--keyint 0" is not. Neither range includes -1, so the "not given"
                // value of the two fields cannot be typed.
                const bool quality = c == kQuality;
                const std::optional<int> value =
                    quality ? numberIn(optarg, 0, 100) : numberIn(optarg, 1, 1000);
                if (!value) {
                    return refused(quality ? "--quality takes a whole number from 0 to 100"
                                           : "--keyint takes a whole number from 1 to 1000");
                }
                (quality ? options.quality : options.keyInterval) = *value;
                break;
            }
            case kColors:
                options.gifColors = GifColorsFromName(optarg);
                // An empty optional means both "name not known" and "option not given", so it has
                // to be tested right here; past this point it can stand for the second alone.
                if (!options.gifColors) {
                    return refused("--colors takes standard or best");
                }
                break;
            case kLossy:
                // A typed 0 is stored as a value, distinct from no option: run refuses "--lossy 0"
                // for types other than GIF, and treats an absent one as 0.
                options.gifLossy = numberIn(optarg, 0, 200);
                if (!options.gifLossy) {
                    return refused("--lossy takes a whole number from 0 to 200");
                }
                break;
            case kFrom:
                // The times and the sampling rate are stored as typed and read in shapeTimeline,
                // after the inputs have been loaded. A malformed time therefore passes this
                // function and is reported later.
                options.fromText = optarg;
                break;
            case kTo:
                options.toText = optarg;
                break;
            case kFps:
                options.fpsText = optarg;
                break;
            case kReverse:
                options.reverse = true;
                break;
            case kBounce:
                options.bounce = true;
                break;
            case kStillDuration:
                options.stillDurationText = optarg;
                break;
            case kScale:
                options.scale = imaging::ScaleFilterFromName(optarg);
                if (!options.scale) {
                    return refused("--scale takes nearest or smooth");
                }
                break;
            case kEstimate:
                // Takes precedence over --max-size in run: with both given, the estimate is
                // printed and the fitting is not started.
                options.estimate = true;
                break;
            case kMaxSize:
                options.maxSize = ParseByteSize(optarg);
                if (!options.maxSize) {
                    return refused("--max-size takes a size in bytes, or with k or M (500k, 8M)");
                }
                break;
            case kFit:
                options.fit = imaging::FitFromName(optarg);
                if (!options.fit) return refused("--fit takes stretch, contain or cover");
                break;
            case kBackground:
                options.background = imaging::ColorFromName(optarg);
                if (!options.background) {
                    return refused(
                        "--background takes #rrggbb, #rrggbbaa, transparent, black, "
                        "white or gray, not '" +
                        std::string(optarg) + "'");
                }
                break;
            case kChroma:
                options.chroma = ChromaFromName(optarg);
                if (!options.chroma) return refused("--chroma takes 420, 444 or auto");
                break;
            case kListCodecs:
                options.listCodecs = true;
                break;
            case kOpen:
                options.open = true;
                break;
            case kHelp:
                // Does not stop the scan, so a bad option elsewhere on the line is still refused
                // before main looks at this flag. main then tests help, version and the codec list
                // in that order, and the first one set wins.
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                return refused("option " + offending(argv) + " needs a value");
            // Reached by the '?' of an option getopt_long does not accept. A LongOnly value or
            // letter added to the tables without a case of its own would land here too and be
            // reported as unknown.
            default:
                return refused("unknown option " + offending(argv));
        }
    }
    // The words left after the scan are the inputs, in the order they were typed, which becomes
    // the order of the frames. An empty list is accepted here, so --help and --version work alone;
    // run refuses it.
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    parsed = std::move(options);
    return tessaline::Status::Ok();
}
