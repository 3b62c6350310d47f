// SPDX-License-Identifier: GPL-2.0-or-later
// The output's size before it is written: a few short runs of the list's frames, spread over
// it, are coded through the type's own sink into a scratch folder (always removed again), on
// threads of their own, and their bytes extrapolated to the whole list. A list short enough
// is coded whole, and the figure is then the file's own.
//
// Each run is coded twice, its first frame alone and whole: the first gives what a frame costs
// that starts an output (the headers, a key frame), the run what each following frame adds.
// The estimate is one start, the key frames a movie's interval asks for, and every other
// frame at the runs' mean.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "convert/avi_writer.h"
#include "convert/conversion_settings.h"
#include "convert/output_sink.h"
#include "platform/status.h"

class CPictureList;

// Everything a render of the list writes, copied out of the list so that the work can run on
// other threads while the list changes.
struct RenderPlan {
    SinkSettings sink;  // path, chooser and stop unset
    imaging::FrameShape shape;
    std::vector<FrameJob> jobs;
    AviCompression avi;  // the AVI's compression, as its chooser would answer
};

// The plan RenderEngine::Begin(settings, list, ...) follows: the same frame rate, durations
// and shape. `settings` must have passed CheckAndCorrectSettings.
RenderPlan PlanRender(const ConversionSettings& settings, const CPictureList& list);

struct SizeEstimate {
    tessaline::Status status;  // why there is no estimate (kCancelled when stopped)
    int64_t bytes = 0;
    double seconds = 0.0;  // how long the output plays
    bool whole = false;    // every frame was coded: the bytes are the output's
    bool ok() const { return status.ok(); }
};

// Lists of at most this many frames are coded whole.
inline constexpr int kEstimateWholeFrames = 24;  // a movie: 48

// Estimates the bytes `plan` writes. `workers` threads at most (0: ResolveWorkerCount()).
// Gives up with kCancelled soon after `stop` is asked.
SizeEstimate EstimateOutputSize(const RenderPlan& plan, std::stop_token stop = {}, int workers = 0);

// Some of a plan's entries read and brought to the frame size once, in list order, for
// several trials: a video's frames are then decoded once and in order, not sought again by
// every trial. Only as many as fit in kRenderBytesInFlight are kept.
class PreparedSample {
  public:
    // Prepares `entries` (ascending) of the plan on the calling thread; false when they would
    // not fit in memory (nothing is kept) or the stop was asked.
    bool Prepare(const RenderPlan& plan, std::vector<int> entries, std::stop_token stop);
    // Entry `index` as prepared, or null.
    const PreparedFrame* Find(int index) const;

  private:
    std::vector<int> m_entries;
    std::vector<PreparedFrame> m_frames;
};

// Codes entries [first, first + count) of the plan through the type's sink to `path` and
// gives the bytes written there (a folder's pictures together); the file is left in place.
// The entries `sample` holds are taken from it.
tessaline::Status TrialEncode(const RenderPlan& plan, const std::string& path, int first, int count,
                              std::stop_token stop, int64_t& bytes,
                              const PreparedSample* sample = nullptr);

// How long the plan's output plays, in seconds.
double PlanSeconds(const RenderPlan& plan);

// "About 6.4 MB, 12.0 s": kilobytes and megabytes of 1000 and 1000000 bytes.
std::string EstimateText(int64_t bytes, double seconds);
// "6.4 MB", "512 kB", "800 bytes".
std::string SizeText(int64_t bytes);

// Reads a size as the command line takes it: plain bytes, or a number with k or M (1000,
// 1000000; K, m, kB, MB alike). Nullopt for anything else or a size under 1 byte.
std::optional<int64_t> ParseByteSize(std::string_view text);

// The bytes at `path`: a file's size, or the regular files of a folder together; -1 when
// there is nothing.
int64_t BytesAt(const std::string& path);

// A private folder of its own in the temporary folder, removed with everything in it when the
// object goes. Empty `Path()` when it could not be made (`Made()` says why).
class ScratchFolder {
  public:
    explicit ScratchFolder(const char* stem = "tessaline-trial");
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    const std::string& Path() const { return m_path; }
    const tessaline::Status& Made() const { return m_made; }

  private:
    std::string m_path;
    tessaline::Status m_made;
};
