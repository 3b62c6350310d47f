// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/size_fit.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/render_engine.h"
#include "list/picture_list.h"

namespace fs = std::filesystem;
using tessaline::ErrorCode;
using tessaline::Status;

namespace {

// Aimed at: the middle of [90 %, 100 %] of the size asked.
constexpr double kAim = 0.95;
constexpr double kLow = 0.90;
// Whole renders at most.
constexpr int kRenders = 3;
// Frames spread over the list that the searches code.
constexpr int kProbeFrames = 8;

bool isMovie(OutputType type) {
    return type == OutputType::Mp4 || type == OutputType::WebM;
}

// A scratch file beside the output (the same folder, so that putting it in place is a rename),
// removed when it goes unless kept.
class ScratchOutput {
  public:
    explicit ScratchOutput(const std::string& output) {
        static std::atomic<int> counter{0};
        const fs::path path(output);
        std::string name = ".";
        name.append(path.filename().string())
            .append(".fit-")
            .append(std::to_string(::getpid()))
            .append("-")
            .append(std::to_string(counter++))
            .append(path.extension().string());
        m_path = (path.parent_path() / name).string();
    }
    ScratchOutput(const ScratchOutput&) = delete;
    ScratchOutput& operator=(const ScratchOutput&) = delete;
    ~ScratchOutput() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    // Puts the file in the output's place; the scratch is then gone.
    Status MoveTo(const std::string& output) {
        std::error_code ec;
        fs::rename(m_path, output, ec);
        if (ec)
            return Status(ErrorCode::kIo, "cannot put " + output + " in place: " + ec.message());
        m_path.clear();
        return Status::Ok();
    }

  private:
    std::string m_path;
};

struct Rendered {
    Status status;
    int64_t bytes = 0;
};

Rendered renderTo(ConversionSettings settings, const std::string& path, CPictureList& list,
                  std::stop_token stop, int workers,
                  const std::function<void(int, int)>& progress) {
    settings.outputPath = path;
    RenderEngine engine;
    engine.SetWorkerCount(workers);
    engine.SetStopToken(stop);
    const RenderBeginResult begun = engine.Begin(settings, list, nullptr);
    if (!begun.ok()) return {begun.status};
    while (!engine.IsComplete()) {
        const RenderStepResult step = engine.Step();
        if (!step.rendered) break;
        if (progress) progress(engine.GetNextEntry(), engine.GetEntryCount());
    }
    if (stop.stop_requested()) {
        engine.Discard();
        return {Status(ErrorCode::kCancelled, "stopped")};
    }
    const RenderFinishResult finished = engine.Finish();
    if (!finished.ok()) return {finished.status};
    return {Status::Ok(), BytesAt(path)};
}

// The probe: a few frames spread over the list, coded as one short output.
RenderPlan probePlan(const RenderPlan& plan) {
    RenderPlan probe = plan;
    probe.jobs.clear();
    const int n = static_cast<int>(plan.jobs.size());
    const int count = std::min(n, kProbeFrames);
    for (int k = 0; k < count; ++k) {
        probe.jobs.push_back(
            plan.jobs[static_cast<size_t>(count == 1 ? 0 : k * (n - 1) / (count - 1))]);
    }
    return probe;
}

// The quality-like setting a search moves, and its range: more is larger.
struct Lever {
    int low = 0;
    int high = 100;
    std::function<void(ConversionSettings&, int)> apply;
};

class Fitter {
  public:
    Fitter(const ConversionSettings& settings, CPictureList& list, int64_t maxBytes,
           std::stop_token stop, int workers, const std::function<void(int, int)>& progress)
        : m_settings(settings),
          m_list(list),
          m_max(maxBytes),
          m_stop(std::move(stop)),
          m_workers(workers),
          m_progress(progress),
          m_scratch(settings.outputPath) {}

    SizeFitResult Run() {
        if (isMovie(m_settings.type)) return finish(fitMovie());
        return finish(fitByLever());
    }

  private:
    // Bytes of the probe under `settings`; -1 when it could not be coded.
    int64_t probe(const ConversionSettings& settings) {
        RenderPlan plan = probePlan(PlanRender(settings, m_list));
        // The probe's frames are read once, whatever each probe codes them as.
        if (!m_sampled) {
            std::vector<int> entries;
            for (int k = 0; k < static_cast<int>(plan.jobs.size()); ++k) entries.push_back(k);
            m_sample.Prepare(plan, std::move(entries), m_stop);
            m_sampled = true;
        }
        ScratchFolder folder("tessaline-fit");
        const std::string path = folder.Path() + "/probe" + OutputTypeExtension(settings.type);
        int64_t bytes = -1;
        if (!TrialEncode(plan, path, 0, static_cast<int>(plan.jobs.size()), m_stop, bytes,
                         &m_sample)
                 .ok())
            return -1;
        return bytes;
    }

    // Whole render of `settings` into the scratch; keeps the largest that fits.
    Status render(const ConversionSettings& settings, int64_t& bytes) {
        ScratchOutput attempt(m_settings.outputPath);
        const Rendered r =
            renderTo(settings, attempt.Path(), m_list, m_stop, m_workers, m_progress);
        ++m_renders;
        bytes = r.bytes;
        if (!r.status.ok()) return r.status;
        if (bytes <= m_max && bytes > m_bestBytes) {
            // This one is kept: the attempt's file becomes the scratch's.
            std::error_code ec;
            fs::rename(attempt.Path(), m_scratch.Path(), ec);
            if (ec)
                return Status(ErrorCode::kIo,
                              "cannot keep " + attempt.Path() + ": " + ec.message());
            m_bestBytes = bytes;
            m_chosen = settings;
        }
        return Status::Ok();
    }

    bool fits() const { return m_bestBytes >= static_cast<int64_t>(kLow * m_max); }

    // MP4 and WebM: the bit rate that gives the size over the list's length, corrected by what
    // each render wrote.
    Status fitMovie() {
        const double seconds = std::max(PlanSeconds(PlanRender(m_settings, m_list)), 0.01);
        double bitRate = kAim * static_cast<double>(m_max) * 8.0 / seconds;
        for (int k = 0; k < kRenders && !fits(); ++k) {
            ConversionSettings settings = m_settings;
            settings.bitRate = std::max<int64_t>(1000, std::llround(bitRate));
            int64_t bytes = 0;
            if (const Status done = render(settings, bytes); !done.ok()) return done;
            if (bytes <= 0) break;
            bitRate *= kAim * static_cast<double>(m_max) / static_cast<double>(bytes);
        }
        if (fits() || m_bestBytes > 0) return Status::Ok();
        // Out of reach: the smallest is the lowest quality's.
        ConversionSettings lowest = m_settings;
        lowest.quality = 0;
        return unreachable(lowest);
    }

    // The largest value of the lever whose scaled probe is at most the aim; `low` - 1 when
    // even the lowest is over.
    int search(const ConversionSettings& base, const Lever& lever, double scale) {
        int low = lever.low, high = lever.high, best = lever.low - 1;
        while (low <= high && !m_stop.stop_requested()) {
            const int mid = low + (high - low) / 2;
            ConversionSettings settings = base;
            lever.apply(settings, mid);
            const int64_t bytes = probe(settings);
            if (bytes >= 0 && scale * static_cast<double>(bytes) <= kAim * m_max) {
                best = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        return best;
    }

    // WebP by its quality; GIF by its best colours, then its loss.
    Status fitByLever() {
        ConversionSettings base = m_settings;
        Lever lever;
        if (base.type == OutputType::WebP) {
            lever = {0, 99, [](ConversionSettings& s, int q) { s.quality = q; }};
        } else {
            // The GIF's best colours first; where they alone give less than asked, the standard
            // palette leaves more to the loss.
            base.gifColors = GifColors::Best;
            base.gifLossy = 0;
            if (estimate(base) < kLow * m_max) {
                m_fallback = base;
                base.gifColors = GifColors::Standard;
            }
            // More loss is smaller: the lever runs the other way.
            lever = {-200, 0, [](ConversionSettings& s, int v) { s.gifLossy = -v; }};
        }
        if (m_stop.stop_requested()) return cancelled();
        // The probe scaled to the list by an estimate at the lever's top, then by each render.
        ConversionSettings top = base;
        lever.apply(top, lever.high);
        const int64_t topProbe = probe(top);
        if (topProbe <= 0) return Status(ErrorCode::kIo, "the trial frames could not be coded");
        double scale = static_cast<double>(estimate(top)) / static_cast<double>(topProbe);
        for (int k = 0; k < kRenders && !fits(); ++k) {
            const int value = search(base, lever, scale);
            if (m_stop.stop_requested()) return cancelled();
            if (value < lever.low) break;  // not even the lowest
            ConversionSettings settings = base;
            lever.apply(settings, value);
            int64_t bytes = 0;
            if (const Status done = render(settings, bytes); !done.ok()) return done;
            const int64_t probed = probe(settings);
            if (bytes <= 0 || probed <= 0) break;
            scale = static_cast<double>(bytes) / static_cast<double>(probed);
            // The top already fits: nothing larger can be had.
            if (value == lever.high && bytes <= m_max) break;
        }
        if (m_bestBytes > 0) return Status::Ok();
        // Less than asked, but within it: the best colours without loss.
        if (m_fallback) {
            int64_t bytes = 0;
            if (const Status done = render(*m_fallback, bytes); !done.ok()) return done;
            if (m_bestBytes > 0) return Status::Ok();
        }
        ConversionSettings lowest = base;
        lever.apply(lowest, lever.low);
        return unreachable(lowest);
    }

    // The estimate of the list under `settings`, made once for each.
    int64_t estimate(const ConversionSettings& settings) {
        const std::tuple<int, int, int> key{static_cast<int>(settings.gifColors), settings.gifLossy,
                                            settings.quality};
        if (const auto known = m_estimates.find(key); known != m_estimates.end())
            return known->second;
        const SizeEstimate e = EstimateOutputSize(PlanRender(settings, m_list), m_stop, m_workers);
        const int64_t bytes = e.ok() ? e.bytes : 0;
        if (e.ok()) m_estimates[key] = bytes;
        return bytes;
    }

    Status unreachable(const ConversionSettings& lowest) {
        if (m_stop.stop_requested()) return cancelled();
        m_unreachable = true;
        m_smallest = estimate(lowest);
        return Status(
            ErrorCode::kUnsupported,
            SizeText(m_max) + " cannot be reached at " + std::to_string(m_settings.width) + " × " +
                std::to_string(m_settings.height) +
                " and this frame rate: " + "the smallest is about " + SizeText(m_smallest));
    }

    static Status cancelled() { return Status(ErrorCode::kCancelled, "stopped"); }

    SizeFitResult finish(Status status) {
        SizeFitResult result;
        result.renders = m_renders;
        result.unreachable = m_unreachable;
        result.smallest = m_smallest;
        if (status.ok() && m_bestBytes <= 0) status = Status(ErrorCode::kIo, "nothing was written");
        if (status.ok()) status = m_scratch.MoveTo(m_settings.outputPath);
        result.status = status;
        if (status.ok()) {
            result.bytes = m_bestBytes;
            result.chosen = m_chosen;
            result.chosen.outputPath = m_settings.outputPath;
        }
        return result;
    }

    const ConversionSettings m_settings;
    CPictureList& m_list;
    const int64_t m_max;
    const std::stop_token m_stop;
    const int m_workers;
    const std::function<void(int, int)>& m_progress;
    ScratchOutput m_scratch;
    int64_t m_bestBytes = 0;
    ConversionSettings m_chosen;
    int m_renders = 0;
    bool m_unreachable = false;
    int64_t m_smallest = 0;
    std::optional<ConversionSettings> m_fallback;              // fits, but with less than asked
    std::map<std::tuple<int, int, int>, int64_t> m_estimates;  // colours, loss, quality
    PreparedSample m_sample;  // the probe's frames at the frame size
    bool m_sampled = false;
};

}  // namespace

bool OutputTypeFitsSize(OutputType type) {
    return type == OutputType::Mp4 || type == OutputType::WebM || type == OutputType::WebP ||
           type == OutputType::Gif;
}

SizeFitResult RenderToFit(const ConversionSettings& settings, CPictureList& list, int64_t maxBytes,
                          std::stop_token stop, int workers,
                          const std::function<void(int, int)>& progress) {
    if (!OutputTypeFitsSize(settings.type)) {
        SizeFitResult result;
        result.status =
            Status(ErrorCode::kUnsupported, std::string("a size to fit is not available for -t ") +
                                                OutputTypeName(settings.type));
        return result;
    }
    Fitter fitter(settings, list, maxBytes, std::move(stop), workers, progress);
    return fitter.Run();
}
