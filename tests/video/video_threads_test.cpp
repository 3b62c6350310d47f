// SPDX-License-Identifier: GPL-2.0-or-later
// A decoder that cannot start its threads (a process limit reached) still reads the clip, on
// the caller's thread alone, and gives the same frames.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "video/video_decoder.h"
#include "video_fixtures.h"

namespace {

// What the child reports through its exit code.
constexpr int kSame = 0, kOpenFailed = 1, kFramesDiffer = 2, kNoLimit = 3, kCannotDrop = 4,
              kCannotReach = 5;

uint64_t checksum(const std::vector<uint8_t>& bytes) {
    uint64_t sum = 1469598103934665603ull;
    for (uint8_t b : bytes) sum = (sum ^ b) * 1099511628211ull;
    return sum;
}

// Every frame of the clip, summed, as decoded now.
bool frameSums(const std::string& clip, std::vector<uint64_t>& sums, std::string& why) {
    std::unique_ptr<VideoDecoder> decoder;
    const tessaline::Status status = VideoDecoder::open(clip, decoder);
    if (!status.ok()) {
        why = status.message();
        return false;
    }
    std::vector<uint8_t> dib;
    for (int i = 0; i < decoder->frameCount(); ++i) {
        if (decoder->frameDib(i, dib) <= 0) {
            why = "frame " + std::to_string(i) + " not decoded";
            return false;
        }
        sums.push_back(checksum(dib));
    }
    return true;
}

TEST(VideoThreadsTest, ADecoderWithoutThreadsStillReadsTheClip) {
    // The process limit does not hold for root: the child runs as nobody.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    videotest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string clip = dir.file("h264.mp4");
    // Frame threads for B-frames and slices: the decoder asks for threads either way.
    ASSERT_TRUE(videotest::makeClip(clip, "96x64", 1, 12,
                                    "-c:v libx264 -bf 2 -g 6 -slices 2 -pix_fmt yuv420p"));
    ::chmod(clip.c_str(), 0644);
    std::vector<uint64_t> expected;
    std::string why;
    ASSERT_TRUE(frameSums(clip, expected, why)) << why;
    ASSERT_EQ(expected.size(), 12u);

    int reasons[2] = {-1, -1};  // the child's reason for a refusal comes back through it
    ASSERT_EQ(::pipe(reasons), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(reasons[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(kCannotDrop);
        // A root folder closed to other users (a private chroot) hides the clip from nobody.
        if (::access(clip.c_str(), R_OK) != 0) _exit(kCannotReach);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) _exit(kNoLimit);
        try {
            std::thread probe([] {});
            probe.join();
            _exit(kNoLimit);  // threads still start: the case would show nothing
        } catch (const std::system_error&) {
        }
        std::vector<uint64_t> sums;
        std::string reason;
        if (!frameSums(clip, sums, reason)) {
            (void)!::write(reasons[1], reason.data(), reason.size());
            _exit(kOpenFailed);
        }
        _exit(sums == expected ? kSame : kFramesDiffer);
    }
    ::close(reasons[1]);
    std::string told;
    char buffer[256];
    for (ssize_t n; (n = ::read(reasons[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, size_t(n));
    ::close(reasons[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    if (code == kNoLimit || code == kCannotDrop) GTEST_SKIP() << "no thread limit to be had here";
    if (code == kCannotReach) GTEST_SKIP() << "another user cannot reach " << clip << " here";
    EXPECT_NE(code, kOpenFailed) << "the clip was refused without threads: " << told;
    EXPECT_EQ(code, kSame);
}

}  // namespace
