// SPDX-License-Identifier: GPL-2.0-or-later
// Times CPictureList::AddFile (decode every frame, make the thumbnail) against ImageMagick
// doing the same job, `convert IN -sample '160x160>' OUT.ppm`, in the same run.
//
//   bench_add_pictures CACHE_DIR [REPEATS [FILTER]]
//
// The pictures are made once into CACHE_DIR by ImageMagick. Every workload runs REPEATS
// times (default 5), ours and ImageMagick's interleaved so that a busy machine slows both
// alike (FILTER keeps the workloads whose name holds it); the medians of wall-clock time are
// printed, one line per workload:
//   NAME: ours X ms, ImageMagick Y ms, ratio Z×      (Z = ImageMagick / ours; above 1 we win)
// followed by the same figures in CPU time (ours: this process; ImageMagick: its children).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "list/picture_list.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kConvert = "/usr/bin/convert";
const char* const kMogrify = "/usr/bin/mogrify";

// Runs a program without a shell in between, so that only the tool itself is timed.
bool spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Wall and CPU time of one call; `who` says whose CPU time counts.
Times measure(int who, const std::function<bool()>& job) {
    const double cpu0 = cpuMs(who);
    const auto t0 = std::chrono::steady_clock::now();
    if (!job()) {
        std::fprintf(stderr, "bench_add_pictures: a job failed\n");
        std::exit(1);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), cpuMs(who) - cpu0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool ours(const std::vector<std::string>& files) {
    CPictureList list;
    for (const std::string& f : files) {
        if (list.AddFile(f.c_str()) < 1 || list.GetEntry(list.GetEntryCount() - 1)->nWidth == 0) {
            std::fprintf(stderr, "bench_add_pictures: %s did not decode\n", f.c_str());
            return false;
        }
    }
    return true;
}

bool convertEach(const std::vector<std::string>& files, const fs::path& outDir) {
    for (const std::string& f : files) {
        const std::string out = (outDir / (fs::path(f).stem().string() + ".ppm")).string();
        if (!spawn({kConvert, f, "-sample", "160x160>", out})) return false;
    }
    return true;
}

bool mogrifyAll(const std::vector<std::string>& files, const fs::path& outDir) {
    std::vector<std::string> argv{kMogrify, "-path",   outDir.string(), "-format",
                                  "ppm",    "-sample", "160x160>"};
    argv.insert(argv.end(), files.begin(), files.end());
    return spawn(argv);
}

struct Workload {
    std::string name;
    std::vector<std::string> files;
    std::function<bool(const std::vector<std::string>&, const fs::path&)> magick;
    int repeats;
    bool warmUp = true;
};

void runWorkload(const Workload& w, const fs::path& outDir, std::vector<std::string>& lines) {
    // One untimed round of each warms the file cache and the tools' libraries.
    if (w.warmUp) {
        ours(w.files);
        w.magick(w.files, outDir);
    }
    std::vector<double> oursWall, oursCpu, magickWall, magickCpu;
    for (int r = 0; r < w.repeats; ++r) {
        const Times a = measure(RUSAGE_SELF, [&] { return ours(w.files); });
        const Times b = measure(RUSAGE_CHILDREN, [&] { return w.magick(w.files, outDir); });
        oursWall.push_back(a.wallMs);
        oursCpu.push_back(a.cpuMs);
        magickWall.push_back(b.wallMs);
        magickCpu.push_back(b.cpuMs);
    }
    const double ow = median(oursWall), mw = median(magickWall);
    const double oc = median(oursCpu), mc = median(magickCpu);
    std::printf("%s: ours %.1f ms, ImageMagick %.1f ms, ratio %.2f\u00d7\n", w.name.c_str(), ow, mw,
                mw / ow);
    std::fflush(stdout);
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s (CPU time): ours %.1f ms, ImageMagick %.1f ms, ratio %.2f\u00d7",
                  w.name.c_str(), oc, mc, mc / oc);
    lines.push_back(line);
}

bool make(const std::vector<std::string>& argv, const fs::path& out) {
    if (fs::exists(out)) return true;
    std::fprintf(stderr, "making %s\n", out.c_str());
    const fs::path partial = out.string() + ".part" + out.extension().string();
    std::vector<std::string> args = argv;
    args.push_back(partial.string());
    if (!spawn(args)) return false;
    fs::rename(partial, out);
    return true;
}

// 1,000 small pictures, half PNG and half JPEG, cut from two plasma pictures of 10 x 50 tiles.
bool makeSmall(const fs::path& dir) {
    const fs::path done = dir / "complete";
    if (fs::exists(done)) return true;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::fprintf(stderr, "making %s\n", dir.c_str());
    if (!spawn({kConvert, "-seed", "3", "-size", "640x3200", "plasma:fractal", "-crop", "64x64",
                "+repage", "-depth", "8", (dir / "p%03d.png").string()}) ||
        !spawn({kConvert, "-seed", "4", "-size", "640x3200", "plasma:fractal", "-crop", "64x64",
                "+repage", "-quality", "90", (dir / "j%03d.jpg").string()})) {
        return false;
    }
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    return true;
}

// Every frame of an animation, composed, as ImageMagick's reading of what AddFile shows.
bool coalesceEach(const std::vector<std::string>& files, const fs::path& outDir) {
    for (const std::string& f : files) {
        const std::string out = (outDir / (fs::path(f).stem().string() + "-%d.ppm")).string();
        if (!spawn({kConvert, f, "-coalesce", "-sample", "160x160>", out})) return false;
    }
    return true;
}

// 1,000 frames of a white square moving over a plasma; ImageMagick stores the later ones as
// the small patches that changed.
bool makeAnimation(const fs::path& cache, const fs::path& out) {
    const fs::path base = cache / "animation-base.gif";
    if (!make({kConvert, "-seed", "5", "-size", "120x90", "plasma:fractal", "-colors", "64"}, base))
        return false;
    std::vector<std::string> argv{kConvert};
    for (int t = 0; t < 1000; ++t) {
        const int x = t % 105, y = t % 75;
        argv.insert(argv.end(), {"(", base.string(), "-fill", "white", "-draw",
                                 "rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                                     std::to_string(x + 15) + "," + std::to_string(y + 15),
                                 ")"});
    }
    argv.insert(argv.end(), {"-layers", "Optimize"});
    return make(argv, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CACHE_DIR [REPEATS [FILTER]]\n", argv[0]);
        return 2;
    }
    const fs::path cache = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string filter = argc > 3 ? argv[3] : "";
    fs::create_directories(cache);
    const fs::path bigJpg = cache / "large-4000x3000.jpg";
    const fs::path bigPng = cache / "large-3000x2000.png";
    const fs::path small = cache / "small-64x64";
    // 1,000 frames: a square moving over a plasma, stored as optimised update patches.
    const fs::path animation = cache / "animation-1000-frames.gif";
    if (!make({kConvert, "-seed", "1", "-size", "4000x3000", "plasma:fractal", "-quality", "90"},
              bigJpg) ||
        !make({kConvert, "-seed", "2", "-size", "3000x2000", "plasma:fractal", "-depth", "8"},
              bigPng) ||
        !makeSmall(small) || !makeAnimation(cache, animation)) {
        std::fprintf(stderr, "bench_add_pictures: could not make the pictures with %s\n", kConvert);
        return 1;
    }
    std::vector<std::string> smallFiles;
    for (const auto& e : fs::directory_iterator(small)) {
        const auto ext = e.path().extension();
        if (ext == ".png" || ext == ".jpg") smallFiles.push_back(e.path().string());
    }
    std::sort(smallFiles.begin(), smallFiles.end());

    const fs::path outDir = cache / "out";
    fs::create_directories(outDir);
    const std::vector<Workload> workloads{
        {"large JPEG 4000x3000", {bigJpg.string()}, convertEach, repeats},
        {"large PNG 3000x2000", {bigPng.string()}, convertEach, repeats},
        {"1000 small files 64x64 (ImageMagick: one mogrify for all)", smallFiles, mogrifyAll,
         repeats},
        {"animated GIF of 1000 frames 120x90", {animation.string()}, coalesceEach, repeats},
        // Slow (a process per file); the round before has warmed everything already.
        {"1000 small files 64x64 (ImageMagick: one convert per file)", smallFiles, convertEach,
         std::max(1, repeats / 3), false},
    };
    std::printf("ratio = ImageMagick time / our time (above 1: we are faster); medians of %d\n",
                repeats);
    std::vector<std::string> cpuLines;
    for (const Workload& w : workloads) {
        if (w.name.find(filter) != std::string::npos) runWorkload(w, outDir, cpuLines);
    }
    for (const std::string& l : cpuLines) std::printf("%s\n", l.c_str());
    fs::remove_all(outDir);
    return 0;
}
