// SPDX-License-Identifier: GPL-2.0-or-later
// Reads every frame of a clip in order through fresh CVideoFrameSource objects, as the render
// driver does, and times it against the ffmpeg program decoding the same clip in the same run.
// Usage: bench_video CLIP [REPEATS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "video/video_decoder.h"
#include "video/video_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// User and system time of this process (RUSAGE_SELF) or of its finished children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double g_lastCommandCpu = 0;  // the processor time of the last timed command

double timeCommand(const std::string& command) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    const double wall = seconds(start, Clock::now());
    g_lastCommandCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return wall;
}

struct Pass {
    double open = 0;    // the first Open: probing and the packet scan
    double frames = 0;  // every frame in order, Open included, conversion included
    double cpu = 0;     // the processor time of the same
    int count = 0;
    int64_t packets = 0;
    int seeks = 0;
};

Pass readAllFrames(const std::string& clip) {
    Pass pass;
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    {
        CVideoFrameSource source;
        source.Open(clip.c_str());
        pass.count = source.GetFrameCount();
    }
    const auto opened = Clock::now();
    // As a render reads them: the decoded picture, then one converter turns each into a DIB.
    video::FrameConverter converter;
    for (int i = 0; i < pass.count; ++i) {
        CVideoFrameSource source;
        source.Open(clip.c_str());
        video::Picture picture;
        std::vector<uint8_t> dib;
        if (!source.GetFramePicture(i, picture) || converter.toDib(picture, dib) <= 0) {
            std::fprintf(stderr, "frame %d missing\n", i);
            std::exit(1);
        }
    }
    const auto done = Clock::now();
    pass.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    pass.open = seconds(start, opened);
    pass.frames = seconds(start, done);
    const VideoDecoder* decoder = cache.FindRecord(clip.c_str())->pDetector.get();
    pass.packets = decoder->stats().packetsSent;
    pass.seeks = decoder->stats().seeks;
    SetAppVideoSourceCache(nullptr);
    return pass;
}

// The cost of turning one decoded picture into a DIB: the same frame asked for again.
double conversionOnly(const std::string& clip, int times) {
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    CVideoFrameSource source;
    source.Open(clip.c_str());
    video::FrameConverter converter;
    video::Picture picture;
    std::vector<uint8_t> dib;
    if (!source.GetFramePicture(0, picture) || converter.toDib(picture, dib) <= 0) std::exit(1);
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        std::vector<uint8_t> fresh;
        converter.toDib(picture, fresh);
    }
    const double total = seconds(start, Clock::now());
    SetAppVideoSourceCache(nullptr);
    return total;
}

// One frame far into the clip from a freshly opened file (Open included).
double coldFrame(const std::string& clip, int index) {
    VideoSourceCache cache;
    SetAppVideoSourceCache(&cache);
    const auto start = Clock::now();
    CVideoFrameSource source;
    source.Open(clip.c_str());
    std::vector<uint8_t> dib;
    if (source.GetFrameDib(index, dib) <= 0) std::exit(1);
    const double total = seconds(start, Clock::now());
    SetAppVideoSourceCache(nullptr);
    return total;
}

void line(const char* name, double ours, double peer, const char* peerName) {
    std::printf("%s: ours %.3f s, %s %.3f s, ratio %.2f\u00d7\n", name, ours, peerName, peer,
                ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_video CLIP [REPEATS]\n");
        return 2;
    }
    const std::string clip = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string quoted = "'" + clip + "'";

    double best = 1e9, bestOpen = 1e9, bestDecode = 1e9, bestConvert = 1e9;
    double bestCpu = 1e9, bestPeerCpu = 1e9;
    Pass last;
    for (int r = 0; r < repeats; ++r) {
        last = readAllFrames(clip);
        best = std::min(best, last.frames);
        bestCpu = std::min(bestCpu, last.cpu);
        bestOpen = std::min(bestOpen, last.open);
        bestDecode = std::min(bestDecode, timeCommand("ffmpeg -nostdin -v error -threads 0 -i " +
                                                      quoted + " -f null -"));
        // The same decoding and the same conversion: ours follows ffmpeg's own rgb24 output.
        bestConvert = std::min(bestConvert, timeCommand("ffmpeg -nostdin -v error -threads 0 -i " +
                                                        quoted + " -pix_fmt rgb24 -f null -"));
        bestPeerCpu = std::min(bestPeerCpu, g_lastCommandCpu);
    }
    std::printf("clip: %s, %d frames; %lld packets decoded, %d seeks in the ordered pass\n",
                clip.c_str(), last.count, static_cast<long long>(last.packets), last.seeks);
    line("every frame in order", best, bestDecode, "ffmpeg -f null");
    line("every frame in order, peer also converting to rgb24", best, bestConvert,
         "ffmpeg -pix_fmt rgb24 -f null");
    line("processor time of the same (user + system)", bestCpu, bestPeerCpu,
         "ffmpeg -pix_fmt rgb24 -f null");
    std::printf("open and packet scan: %.3f s (%.1f%% of the ordered pass)\n", bestOpen,
                100.0 * bestOpen / best);
    const double convert = conversionOnly(clip, last.count) / last.count;
    std::printf("conversion to a 24-bit DIB: %.2f ms a frame (%.1f%% of the ordered pass)\n",
                convert * 1e3, 100.0 * convert * last.count / best);

    // A cold request far into the clip against ffmpeg seeking to the same time.
    const int index = last.count * 3 / 4 + 7;
    double cold = 1e9, peerCold = 1e9;
    char ss[32];
    std::snprintf(ss, sizeof ss, "%.4f", index / 25.0);
    for (int r = 0; r < repeats; ++r) {
        cold = std::min(cold, coldFrame(clip, index));
        peerCold = std::min(peerCold,
                            timeCommand(std::string("ffmpeg -nostdin -v error -ss ") + ss + " -i " +
                                        quoted + " -frames:v 1 -pix_fmt rgb24 -f null -"));
    }
    char name[64];
    std::snprintf(name, sizeof name, "one cold frame (%d)", index);
    line(name, cold, peerCold, "ffmpeg -ss");
    // Most of the peer's time on one frame is starting the program; this is that part.
    double startup = 1e9;
    for (int r = 0; r < repeats; ++r) {
        startup = std::min(startup, timeCommand("ffmpeg -nostdin -v error -f lavfi -i "
                                                "nullsrc=s=16x16 -frames:v 1 -f null -"));
    }
    std::printf("ffmpeg start-up alone: %.3f s\n", startup);
    return 0;
}
