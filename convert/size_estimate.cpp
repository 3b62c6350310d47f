// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/size_estimate.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "convert/frame_pipeline.h"
#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "platform/worker_threads.h"

namespace fs = std::filesystem;
using tessaline::ErrorCode;
using tessaline::Status;

namespace {

// The runs of a long list: this many, of this many frames each.
// Each run is also coded to half its frames: what the frames of the second half add is what
// every frame adds once the coder has settled after the start. A movie's coder settles later
// (its first frames after a key frame refine the picture at a cost the frames of a long run
// do not pay, and its look-ahead spans many frames): its runs are longer.
constexpr int kRuns = 3;
constexpr int kRunFrames = 10;
// Divisible by four, so a movie run's quarter, half and whole are 6, 12 and 24 frames.
constexpr int kMovieRunFrames = 24;

bool isMovie(OutputType type) {
    return type == OutputType::Mp4 || type == OutputType::WebM;
}
// A movie's key frames when not told (media_writer.cpp's default).
constexpr int kDefaultKeyInterval = 250;

Status cancelled() {
    return Status(ErrorCode::kCancelled, "the estimate was stopped");
}

}  // namespace

// Success leaves the folder's path in m_path. Failure leaves m_path empty and the reason in
// m_made, so callers check Made() before using Path().
ScratchFolder::ScratchFolder(const char* stem) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp rewrites the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        m_made = Status(ErrorCode::kIo, "cannot make a scratch folder in " + base.string() + ": " +
                                            std::strerror(errno));
        return;
    }
    m_path = buffer.data();
}

// Removes the folder with everything in it. An empty path means none was made, and the error_code
// overload keeps a failed removal from throwing out of the destructor.
ScratchFolder::~ScratchFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Gives a file's size, or for a folder the sum of the regular files directly inside it, subfolders
// left out. The result is -1 when the path is missing or is neither of the two; a symbolic link
// counts as neither, since symlink_status does not follow it.
int64_t BytesAt(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return -1;
    if (fs::is_regular_file(status)) {
        const uintmax_t size = fs::file_size(path, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    }
    if (!fs::is_directory(status)) return -1;
    int64_t total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const uintmax_t size = entry.file_size(ec);
        if (!ec) total += static_cast<int64_t>(size);
    }
    return total;
}

RenderPlan PlanRender(const ConversionSettings& settings, const CPictureList& list) {
    RenderPlan plan;
    SinkSettings& sink = plan.sink;
    sink.type = settings.type;
    sink.width = static_cast<int>(settings.width);
    sink.height = static_cast<int>(settings.height);
    // Rounded to single precision and widened again, as RenderEngine::SetSettings receives its
    // rate: 29.97 becomes about 29.9699993 here too.
    const double rate =
        static_cast<double>(static_cast<float>(RenderFrameRate(settings.frameRateText)));
    sink.frameRate = rate;
    if (settings.sourceTiming &&
        (settings.type == OutputType::Mp4 || settings.type == OutputType::WebM ||
         settings.type == OutputType::Apng)) {
        // These types get the sources' own rate as the sink's. Passing false asks for the finest
        // rate, 60, when the list holds no video.
        const codecs::FrameTime grid = SourceTimingRate(list, false);
        sink.frameRate = static_cast<double>(
            static_cast<float>(static_cast<double>(grid.num) / static_cast<double>(grid.den)));
    }
    sink.quality = settings.quality;
    sink.keyInterval = settings.keyInterval;
    sink.codec = settings.codec;
    sink.gifColors = settings.gifColors;
    sink.gifLossy = settings.gifLossy;
    sink.bitRate = settings.bitRate;
    sink.background = settings.background;
    sink.sourceTiming = settings.sourceTiming;
    plan.shape = FrameShapeOf(settings);

    // Taken from the set rate, not from sink.frameRate, which the sources' timing may have
    // replaced: with 15 set, a picture without a duration of its own lasts a fifteenth of a second
    // even when the sink runs at 60.
    const FrameDuration oneFrame = DurationOfOneFrame(AviRateFromFrameRate(rate));
    plan.jobs.reserve(static_cast<size_t>(list.GetEntryCount()));
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const PictureEntry* entry = list.GetEntry(i);
        const codecs::FrameTime own = entry->duration;
        const FrameDuration duration = settings.sourceTiming && own.known() && own.num > 0
                                           ? FrameDuration{own.num, own.den}
                                           : oneFrame;
        plan.jobs.push_back(
            {entry->nKind, entry->szPath, entry->nFrame, entry->nNumFrames, duration});
    }
    return plan;
}

// Sums the jobs' durations as fractions of a second: 30 jobs of 1/15 give 2.0. A job with no
// positive denominator adds nothing, which also avoids dividing by zero.
double PlanSeconds(const RenderPlan& plan) {
    double seconds = 0.0;
    for (const FrameJob& job : plan.jobs) {
        if (job.duration.den > 0)
            seconds +=
                static_cast<double>(job.duration.num) / static_cast<double>(job.duration.den);
    }
    return seconds;
}

// Reads the given entries once so that several trials can share them. The entries must be
// ascending and without duplicates, because Find searches them by halves. It is all or nothing:
// when the frames would exceed the memory limit or a stop is asked, it returns false and Find then
// finds nothing.
bool PreparedSample::Prepare(const RenderPlan& plan, std::vector<int> entries,
                             std::stop_token stop) {
    m_entries.clear();
    m_frames.clear();
    const size_t frameBytes = static_cast<size_t>(std::max(plan.sink.width, 1)) *
                              static_cast<size_t>(std::max(plan.sink.height, 1)) *
                              kFrameBytesPerPixel;
    if (entries.size() * frameBytes > kRenderBytesInFlight) return false;
    m_frames.resize(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        if (stop.stop_requested()) {
            m_frames.clear();
            return false;
        }
        // No converter is passed: each trial has its own sink and converter, and converts its copy
        // later.
        PrepareFrame(plan.jobs[static_cast<size_t>(entries[k])], static_cast<int>(k),
                     plan.sink.width, plan.sink.height, nullptr, m_frames[k], plan.shape);
    }
    // Set last, so that entries become findable only once all their frames are ready.
    m_entries = std::move(entries);
    return true;
}

// Takes an entry's index in the plan, not its position in the sample. The pointer refers into
// m_frames and holds until the next Prepare or the sample's end; null tells the caller to read the
// entry itself.
const PreparedFrame* PreparedSample::Find(int index) const {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), index);
    if (at == m_entries.end() || *at != index) return nullptr;
    return &m_frames[static_cast<size_t>(at - m_entries.begin())];
}

// Codes entries [first, first + count) as a complete output at path and measures it. Frames are
// numbered from 0 whatever first is, so the sink sees an output of its own. bytes is a size only
// when the status is ok.
Status TrialEncode(const RenderPlan& plan, const std::string& path, int first, int count,
                   std::stop_token stop, int64_t& bytes, const PreparedSample* sample) {
    bytes = 0;
    // With 30 jobs, first 20 and count 10 pass (the sum is exactly 30), while first 21 is refused.
    if (first < 0 || count < 1 || first + count > static_cast<int>(plan.jobs.size()))
        return Status(ErrorCode::kUnsupported, "no frames to code");
    SinkSettings settings = plan.sink;
    settings.path = path;
    settings.stop = stop;
    if (settings.workers < 1) settings.workers = 1;
    const AviCompression avi = plan.avi;
    // Answers the compression question from the plan, so no one is asked. The sink gets a pointer
    // to this local; the sink is declared after it and so is destroyed before it.
    const AviCompressorChooser chooser = [avi](AviCompression& choice) {
        choice = avi;
        return true;
    };
    settings.chooser = &chooser;
    std::unique_ptr<OutputSink> sink = MakeOutputSink(settings.type);
    if (const SinkOpenResult opened = sink->Open(settings); !opened.ok()) return opened.status;
    std::unique_ptr<SinkConverter> converter = sink->MakeConverter();
    try {
        for (int k = 0; k < count; ++k) {
            if (stop.stop_requested()) {
                // The converter came from the sink, so every way out of the loop and the normal
                // end release it before the sink is discarded or finished.
                converter.reset();
                sink->Discard();
                return cancelled();
            }
            // The sample is read by several trials at once and stays const; each fills a frame of
            // its own and converts that.
            PreparedFrame frame;
            if (const PreparedFrame* ready = sample ? sample->Find(first + k) : nullptr) {
                frame.image = ready->image;
                frame.duration = ready->duration;
                frame.unreadable = ready->unreadable;
                frame.read = ready->read;
                if (converter) converter->Convert(k, frame);
            } else {
                PrepareFrame(plan.jobs[static_cast<size_t>(first + k)], k, settings.width,
                             settings.height, converter.get(), frame, plan.shape);
            }
            const Status added = sink->Add(k, frame);
            // A failed frame alone does not end the trial: as long as the sink still accepts
            // frames, coding goes on with the next one.
            if (!added.ok() && !sink->Accepting()) {
                converter.reset();
                sink->Discard();
                return added;
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory in the loop becomes a status here, because an exception leaving a
        // pool thread's function would terminate the program.
        converter.reset();
        sink->Discard();
        return Status(ErrorCode::kOutOfMemory, "out of memory");
    }
    converter.reset();
    if (const Status finished = sink->Finish(); !finished.ok()) return finished;
    // A stop that came during Finish still counts as cancelled, and bytes stays 0.
    if (stop.stop_requested()) return cancelled();
    bytes = BytesAt(path);
    if (bytes < 0) return Status(ErrorCode::kIo, path + ": nothing was written");
    return Status::Ok();
}

// Codes a short list whole and reports the measured size. For a longer one it codes short runs
// spread over the list, each at several lengths, and extends their average by the cost of a
// further frame. The calling thread takes part in the coding and returns after all trials have
// ended; any failed trial fails the estimate.
SizeEstimate EstimateOutputSize(const RenderPlan& plan, std::stop_token stop, int workers) {
    SizeEstimate estimate;
    estimate.seconds = PlanSeconds(plan);
    const int n = static_cast<int>(plan.jobs.size());
    if (n <= 0) {
        estimate.status = Status(ErrorCode::kUnsupported, "There are no pictures to convert.");
        return estimate;
    }
    ScratchFolder scratch("tessaline-estimate");
    if (!scratch.Made().ok()) {
        estimate.status = scratch.Made();
        return estimate;
    }
    const std::string extension = OutputTypeExtension(plan.sink.type);
    // The number keeps trials running side by side from writing to the same place. A sequence type
    // gets a name without extension, as its output path is a folder.
    const auto trialPath = [&](int k) {
        return scratch.Path() + "/trial" + std::to_string(k) +
               (IsSequenceType(plan.sink.type) ? "" : extension);
    };

    // A trial: entries [first, first + count).
    struct Trial {
        int first = 0;
        int count = 0;
        int64_t bytes = 0;
        Status status;
    };
    std::vector<Trial> trials;
    const bool movie = isMovie(plan.sink.type);
    const int runFrames = movie ? kMovieRunFrames : kRunFrames;
    // Each run at a quarter (movies only), half and all of its frames.
    const std::vector<int> lengths = movie
                                         ? std::vector<int>{runFrames / 4, runFrames / 2, runFrames}
                                         : std::vector<int>{runFrames / 2, runFrames};
    // A list no longer than the runs together is cheaper to code whole.
    int sampled = 0;
    for (const int length : lengths) sampled += kRuns * length;
    // sampled is 3 * (5 + 10) = 45 frames, or 3 * (6 + 12 + 24) = 126 for a movie.
    const bool whole = n <= std::max(kEstimateWholeFrames, sampled);
    const int runs = whole ? 1 : std::min(kRuns, n / runFrames);
    if (whole) {
        trials.push_back({0, n, 0, {}});
    } else {
        for (int r = 0; r < runs; ++r) {
            // Spreads the runs evenly from the first entry to the last: 100 entries with runs of
            // 10 start at 0, 45 and 90, the last ending exactly at 100.
            const int first = runs == 1 ? 0 : r * (n - runFrames) / (runs - 1);
            // Shortest first, run after run: the sums below find a trial by this order.
            for (const int length : lengths) trials.push_back({first, length, 0, {}});
        }
    }

    // Every entry the trials code, read once and in order when there are video frames among
    // them (pictures are read by the trials themselves, side by side).
    std::vector<int> entries;
    bool video = false;
    for (const Trial& trial : trials) {
        for (int e = trial.first; e < trial.first + trial.count; ++e) {
            entries.push_back(e);
            video = video || plan.jobs[static_cast<size_t>(e)].kind == EntryKind::VideoFrame;
        }
    }
    // With no entries the sample stays empty and every trial reads its own pictures.
    if (!video) entries.clear();
    std::sort(entries.begin(), entries.end());
    // The lengths of a run share their start, so entries repeat: 45..49 and 45..54 become 45..54
    // once, in the order Find needs.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    PreparedSample sample;
    try {
        // The result can be ignored: false leaves an empty sample, and the stop is checked just
        // below.
        sample.Prepare(plan, std::move(entries), stop);
    } catch (const std::bad_alloc&) {
        sample = PreparedSample{};  // the trials read their own
    }
    if (stop.stop_requested()) {
        estimate.status = cancelled();
        return estimate;
    }

    // The trials share the threads; each codes on one of its own.
    const int threads = std::max(
        1, std::min(tessaline::ResolveWorkerCount(workers), static_cast<int>(trials.size())));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands each index to one thread, so each Trial has a single writer and
        // needs no lock; the results are read only after the joins.
        for (size_t k = next++; k < trials.size(); k = next++) {
            Trial& trial = trials[k];
            trial.status = TrialEncode(plan, trialPath(static_cast<int>(k)), trial.first,
                                       trial.count, stop, trial.bytes, &sample);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        std::thread thread;
        // Failing to start a thread only means fewer helpers: work() on this thread takes whatever
        // trials remain.
        if (!tessaline::StartThread(thread, work).ok()) break;
        pool.push_back(std::move(thread));
    }
    work();
    for (std::thread& thread : pool) thread.join();

    for (const Trial& trial : trials) {
        if (!trial.status.ok()) {
            estimate.status = trial.status;
            return estimate;
        }
    }
    if (stop.stop_requested()) {
        estimate.status = cancelled();
        return estimate;
    }
    if (whole) {
        estimate.bytes = trials[0].bytes;
        estimate.whole = true;
        return estimate;
    }
    // Per run: its bytes, what a frame of its second half adds, and of the quarter before.
    const size_t perRun = lengths.size();
    double run = 0.0, step = 0.0, earlier = 0.0;
    for (int r = 0; r < runs; ++r) {
        // Trial k of run r: for a movie 0, 1 and 2 are the quarter, the half and the whole;
        // otherwise 0 and 1 are the half and the whole.
        const auto bytesOf = [&](size_t k) {
            return static_cast<double>(trials[static_cast<size_t>(r) * perRun + k].bytes);
        };
        const double all = bytesOf(perRun - 1);
        const double half = bytesOf(perRun - 2);
        run += all;
        // If 10 frames take 100000 bytes and the first 5 take 60000, a further frame costs 40000 /
        // 5 = 8000. A longer trial that came out smaller counts as 0, not as a negative cost.
        step += std::max(0.0, all - half) / (runFrames - runFrames / 2);
        if (movie) earlier += std::max(0.0, half - bytesOf(0)) / (runFrames / 2 - runFrames / 4);
    }
    run /= runs;
    step /= runs;
    earlier /= runs;
    // An MP4's frames cost less the longer x264 has settled (its macroblock tree lends the
    // quality of what stays to the frames that follow): each doubling of the distance from the
    // key frame as much less as the runs' second half cost less than their second quarter.
    // VP9's runs gain nothing of the kind (its alternate reference spans them whole). A movie
    // starts again with a key frame every interval.
    const bool settles = plan.sink.type == OutputType::Mp4 && plan.sink.codec != "av1";
    // A step of 800 after an earlier 1000 gives 0.8. The bounds keep noisy samples from making the
    // cost grow, or shrink by more than 0.6 per doubling.
    const double settling = settles && earlier > 0.0 ? std::clamp(step / earlier, 0.6, 1.0) : 1.0;
    // Starts from the measured run and adds the rest in spans that double. With a run of 24 frames
    // and 60000 bytes, step 1000 and settling 0.8, a length of 100 adds 24 frames at 800, 48 at
    // 640 and 4 at 512: 111968 in all. With settling 1.0 the growth is linear.
    const auto bytesOfRun = [&](int length) {
        double bytes = run;
        double cost = step;
        for (int done = runFrames; done < length; done *= 2) {
            cost *= settling;
            bytes += cost * (std::min(length, 2 * done) - done);
        }
        return bytes;
    };
    double bytes = 0.0;
    if (movie) {
        const int interval =
            plan.sink.keyInterval >= 1 ? plan.sink.keyInterval : kDefaultKeyInterval;
        // Each key-frame interval is costed as a fresh run: 600 frames at an interval of 250 count
        // as 250, 250 and 100.
        for (int first = 0; first < n; first += interval)
            bytes += bytesOfRun(std::min(interval, n - first));
    } else {
        bytes = bytesOfRun(n);
    }
    estimate.bytes = static_cast<int64_t>(std::llround(bytes));
    return estimate;
}

// Units are decimal, as in ParseByteSize: 2500000 gives "2.5 MB" and 12345 gives "12 kB".
std::string SizeText(int64_t bytes) {
    char text[48];
    if (bytes >= 1000000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    }
    return text;
}

std::string EstimateText(int64_t bytes, double seconds) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", seconds);
    return "About " + SizeText(bytes) + ", " + length;
}

// Reads a number directly followed by an optional unit: "1.5M" gives 1500000, while "1.5 M" gives
// nothing because the space becomes part of the unit. Units are matched by case as listed, so "m"
// is accepted and "g" is not.
std::optional<int64_t> ParseByteSize(std::string_view text) {
    std::string digits(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    // strtod also takes hexadecimal, exponents, "inf", "nan", signs and leading spaces; these
    // tests refuse such forms. None of the accepted units contains a refused letter. Empty text is
    // caught by the first test, before digits[0] is looked at.
    if (end == digits.c_str() || errno != 0 || !std::isfinite(value) || value < 0 ||
        digits.find_first_of("xXpPeEnNiI") != std::string::npos || digits[0] == ' ' ||
        digits[0] == '+' || digits[0] == '-')
        return std::nullopt;
    std::string unit(end);
    double scale = 1.0;
    if (unit == "" || unit == "B") {
        scale = 1.0;
    } else if (unit == "k" || unit == "K" || unit == "kB" || unit == "KB") {
        scale = 1e3;
    } else if (unit == "M" || unit == "m" || unit == "MB") {
        scale = 1e6;
    } else if (unit == "G" || unit == "GB") {
        scale = 1e9;
    } else {
        return std::nullopt;
    }
    // Fractions of a byte are dropped before the range check, so "0.5" becomes 0 and is refused.
    // The upper bound keeps the value exact in a double and well inside int64_t.
    const double bytes = std::floor(value * scale);
    if (bytes < 1 || bytes > 1e15) return std::nullopt;
    return static_cast<int64_t>(bytes);
}
