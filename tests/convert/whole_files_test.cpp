// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-or-nothing writer and the bounded reader every output and input goes through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "convert/small_disk.h"
#include "platform/atomic_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using render_fixtures::SmallDisk;
using tessaline::WholeFileWriter;
using testsupport::readText;

// Lists one folder level only. Because the result is a set, directory order doesn't matter, and
// comparing it whole exposes a leftover file under any name.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
    return names;
}

// gtest builds a new fixture object for each test, so every test starts with its own temporary
// folder and the exact folder listings below hold only what that test made.
class WholeFileTest : public ::testing::Test {
  protected:
    // Takes a relative name, which may contain slashes. An absolute one would replace the folder
    // under the rules of path's operator/, which is why /dev/null is passed to the writer
    // directly.
    fs::path at(const std::string& name) const { return m_dir.path() / name; }
    testsupport::TempDir m_dir;
};

TEST_F(WholeFileTest, TheTargetChangesOnlyOnCommit) {
    const fs::path target = at("out.gif");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes are in the file before a writer opens. The same idiom is used throughout.
    std::ofstream(target) << "earlier";
    // Set before Open, so that it covers the creation of the temporary file. The umask belongs to
    // the whole process, hence the restore after the block.
    const mode_t old = ::umask(027);
    {
        // The inner block ends the writer's life before the folder is listed, so cleanup done by
        // its destructor is part of what is checked.
        WholeFileWriter file(target);
        tessaline::Status error;
        // The assignment inside the macro keeps the status, so that its message can be printed
        // when the check fails.
        ASSERT_TRUE((error = file.Open()).ok()) << error.message();
        // A temporary file of our own beside the target, named after it.
        const std::string temp = file.WritePath().filename();
        // A rename only works within one file system, so the temporary file has to share the
        // target's folder.
        EXPECT_EQ(file.WritePath().parent_path(), m_dir.path());
        // With a start position of 0, rfind can only match at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(temp.rfind(".out.gif.tessaline-", 0), 0u) << temp;
        EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp") << temp;
        ASSERT_TRUE((error = file.Write("new bytes", 9)).ok()) << error.message();
        EXPECT_EQ(readText(target), "earlier") << "untouched while writing";
        ASSERT_TRUE((error = file.Commit()).ok()) << error.message();
    }
    ::umask(old);
    EXPECT_EQ(readText(target), "new bytes");
    EXPECT_EQ(namesIn(m_dir.path()), std::set<std::string>{"out.gif"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // A new file asks for 0666, and 0666 with the bits of 027 removed is 0640. A temporary file
    // left at a private 0600 would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the umask decides, as for any new file";

    // Dropped, discarded or stopped before the commit: the earlier file stays as it was.
    const std::vector<std::function<void(WholeFileWriter&)>> endings = {
        [](WholeFileWriter&) {},
        [](WholeFileWriter& file) { file.Discard(); },
        [](WholeFileWriter& file) {
            // The stop is requested after the bytes were written, so Commit itself has to look at
            // the token and refuse.
            std::stop_source stop;
            file.SetStop(stop.get_token());
            stop.request_stop();
            tessaline::Status error;
            EXPECT_FALSE((error = file.Commit()).ok());
            EXPECT_EQ(error.code(), tessaline::ErrorCode::kCancelled) << error.message();
            EXPECT_NE(error.message().find("interrupted"), std::string::npos) << error.message();
        },
    };
    for (size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        {
            // The writer goes out of scope before the checks below. The first ending does nothing
            // at all, so there the destructor alone must remove the temporary file.
            WholeFileWriter file(target);
            tessaline::Status error;
            ASSERT_TRUE((error = file.Open()).ok()) << error.message();
            ASSERT_TRUE((error = file.Write("partial", 7)).ok());
            endings[i](file);
        }
        EXPECT_EQ(readText(target), "new bytes");
        EXPECT_EQ(namesIn(m_dir.path()), std::set<std::string>{"out.gif"});
    }
}

TEST_F(WholeFileTest, LinksAreFollowedAndDevicesWrittenInPlace) {
    fs::create_directories(at("real"));
    std::ofstream(at("real/movie.avi")) << "earlier";
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("real/movie.avi", at("link.avi"));
    tessaline::Status error;
    ASSERT_TRUE((error = tessaline::WriteWholeFile(at("link.avi"), {'n', 'e', 'w'})).ok())
        << error.message();
    EXPECT_TRUE(fs::is_symlink(at("link.avi"))) << "the link stays a link";
    EXPECT_EQ(readText(at("real/movie.avi")), "new");
    // The folder of the real file is listed, not that of the link, to show that the write left
    // nothing extra there.
    EXPECT_EQ(namesIn(at("real")), std::set<std::string>{"movie.avi"});

    // Nothing may be renamed over a device: it is written as it is, and stays a device.
    ASSERT_TRUE((error = tessaline::WriteWholeFile("/dev/null", {1, 2, 3})).ok())
        << error.message();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A name the program chose itself: whatever is at the name is replaced by the new file, and
// nothing a link there points to is touched, not even created.
TEST_F(WholeFileTest, UnderTheReplaceRuleALinkIsReplacedNotWrittenThrough) {
    fs::create_directories(at("seq"));
    fs::create_directories(at("elsewhere"));
    std::ofstream(at("victim.txt")) << "VICTIM";
    // Five things can occupy the name: a link to a file, to nothing, to a folder and to a device,
    // and lastly a named pipe. The leading "../" leads out of seq, so a write that followed a link
    // would show up outside it.
    fs::create_symlink("../victim.txt", at("seq/render000.jpg"));
    fs::create_symlink("../nowhere.jpg", at("seq/render001.jpg"));
    fs::create_symlink("../elsewhere", at("seq/render002.jpg"));
    fs::create_symlink("/dev/null", at("seq/render003.jpg"));
    // Opening a pipe for writing normally blocks until a reader appears, so a writer that opened
    // the name in place could hang here.
    ASSERT_EQ(::mkfifo(at("seq/render004.jpg").c_str(), 0644), 0);
    for (int i = 0; i < 5; ++i) {
        const fs::path target = at("seq/render00" + std::to_string(i) + ".jpg");
        SCOPED_TRACE(target.string());
        tessaline::Status error;
        {
            // Opened and dropped without a commit, so the link or pipe must still be in place for
            // the second writer below. For render000 a followed link would put the temporary file
            // beside victim.txt, outside seq.
            WholeFileWriter probe(target, tessaline::LinkRule::kReplace);
            ASSERT_TRUE((error = probe.Open()).ok()) << error.message();
            EXPECT_EQ(probe.WritePath().parent_path(), at("seq")) << "written beside the name";
            EXPECT_EQ(probe.Target(), target);
        }
        ASSERT_TRUE(
            (error = tessaline::CheckOutputLocation(target, tessaline::LinkRule::kReplace)).ok())
            << error.message();
        WholeFileWriter file(target, tessaline::LinkRule::kReplace);
        ASSERT_TRUE((error = file.Open()).ok()) << error.message();
        ASSERT_TRUE((error = file.Write("picture", 7)).ok()) << error.message();
        ASSERT_TRUE((error = file.Commit()).ok()) << error.message();
        // symlink_status looks at the name itself. Plain is_regular_file(target) would follow a
        // link and also accept one that points to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the link is gone";
        EXPECT_EQ(readText(target), "picture");
    }
    EXPECT_EQ(readText(at("victim.txt")), "VICTIM");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("nowhere.jpg"))));
    EXPECT_TRUE(fs::is_empty(at("elsewhere")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // One name for each of the five targets; a forgotten temporary file would make it six or more.
    EXPECT_EQ(namesIn(at("seq")).size(), 5u) << "no temporary file left";

    // A folder at the name is still refused, with the reason.
    fs::create_directories(at("seq/render005.jpg"));
    tessaline::Status error;
    EXPECT_FALSE((error = tessaline::CheckOutputLocation(at("seq/render005.jpg"),
                                                         tessaline::LinkRule::kReplace))
                     .ok());
    EXPECT_NE(error.message().find("Is a directory"), std::string::npos) << error.message();
}

// Only a file that replaces another must reach the disk before its rename; the decision is
// taken for the file the rename will replace: through a link, and never for a device.
TEST_F(WholeFileTest, OnlyAFileThatReplacesAnotherIsFlushed) {
    std::ofstream(at("earlier.bmp")) << "earlier";
    fs::create_symlink("earlier.bmp", at("link.bmp"));
    fs::create_symlink("nowhere.bmp", at("dangling.bmp"));
    struct Case {
        fs::path target;
        bool replaces;
    };
    // The order matters little, as each target is used once: link.bmp leads to earlier.bmp, which
    // exists, while dangling.bmp leads to nowhere.bmp, which doesn't exist until its own commit.
    const Case cases[] = {
        {at("earlier.bmp"), true},   {at("link.bmp"), true}, {at("new.bmp"), false},
        {at("dangling.bmp"), false}, {"/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        WholeFileWriter file(c.target);
        tessaline::Status error;
        ASSERT_TRUE((error = file.Open()).ok()) << error.message();
        // Asked between Open and Commit, since after the commit new.bmp and nowhere.bmp exist as
        // well and the question would no longer be the same.
        EXPECT_EQ(file.ReplacesAFile(), c.replaces);
        ASSERT_TRUE((error = file.Write("new", 3)).ok()) << error.message();
        ASSERT_TRUE((error = file.Commit()).ok()) << error.message();
    }
    EXPECT_EQ(readText(at("earlier.bmp")), "new");
    EXPECT_EQ(readText(at("new.bmp")), "new");
    // The default rule follows even a dangling link, so the commit creates the file the link
    // names.
    EXPECT_EQ(readText(at("nowhere.bmp")), "new");
}

TEST_F(WholeFileTest, PlacesThatCannotBeWrittenAreNamedWithTheReason) {
    std::ofstream(at("file")) << "x";
    fs::create_directories(at("folder"));
    // Creating a link doesn't check its target, so the two can point at each other, and resolving
    // either one never ends.
    fs::create_symlink("loop-b", at("loop-a"));
    fs::create_symlink("loop-a", at("loop-b"));
    // Each pass of the loop adds 201 bytes, a slash and 200 letters, until the path exceeds 4200.
    // Every single name stays under the usual limit of 255, so it is the total length that is
    // refused. The folders are never created.
    std::string longPath = m_dir.path().string();
    while (longPath.size() <= 4200) longPath += "/" + std::string(200, 'd');
    SmallDisk readOnly(at("ro"), 1 << 20, true);

    struct Case {
        const char* what;
        fs::path target;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"missing folder", at("no/such/out.gif"), "No such file or directory"},
        {"parent is a file", at("file/out.gif"), "Not a directory"},
        {"target is a folder", at("folder"), "Is a directory"},
        {"link loop", at("loop-a"), "Too many levels of symbolic links"},
        {"link loop in the folder", at("loop-a/out.gif"), "Too many levels of symbolic links"},
        {"path over 4096 bytes", fs::path(longPath) / "out.gif", "File name too long"},
    };
    // This case depends on the small disk having been mounted; the others run everywhere.
    if (readOnly.mounted()) {
        cases.push_back({"read-only folder", readOnly.path() / "out.gif", "Read-only file system"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tessaline::Status error;
        EXPECT_FALSE((error = tessaline::CheckOutputLocation(c.target)).ok());
        EXPECT_EQ(error.code(), tessaline::ErrorCode::kIo);
        EXPECT_NE(error.message().find(c.target.string()), std::string::npos) << error.message();
        EXPECT_NE(error.message().find(c.reason), std::string::npos) << error.message();
        // The location check and the writer must agree: what the check refuses, the write has to
        // refuse too.
        EXPECT_FALSE(tessaline::WriteWholeFile(c.target, {1}).ok());
    }
    // No temporary file anywhere.
    for (const auto& item : fs::recursive_directory_iterator(m_dir.path())) {
        // The recursive walk doesn't follow links to folders by default, so the link loop can't
        // trap it.
        EXPECT_EQ(item.path().filename().string().find(".tessaline-"), std::string::npos)
            << item.path();
    }
}

TEST_F(WholeFileTest, AFullDiskLeavesTheEarlierFileAndNoTemporaryFile) {
    // The write below is 256 KiB against 64 KiB of disk, so it has to run out of space partway,
    // whatever the file system takes for itself.
    SmallDisk disk(at("small"), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path target = disk.path() / "out.bmp";
    std::ofstream(target) << "earlier";
    tessaline::Status error;
    int code = 0;
    EXPECT_FALSE(
        (error = tessaline::WriteWholeFile(target, std::vector<uint8_t>(256 * 1024, 7), &code))
            .ok());
    // The system code is checked apart from the text, so a caller can recognise a full disk
    // without parsing the message.
    EXPECT_TRUE(tessaline::IsOutOfSpace(code)) << error.message();
    EXPECT_NE(error.message().find("No space left on device"), std::string::npos)
        << error.message();
    EXPECT_NE(error.message().find(target.string()), std::string::npos) << error.message();
    EXPECT_EQ(readText(target), "earlier");
    EXPECT_EQ(namesIn(disk.path()), std::set<std::string>{"out.bmp"});
}

TEST_F(WholeFileTest, OnlyRegularFilesAreReadAndNeverPastTheirSize) {
    std::ofstream(at("picture.png")) << "0123456789";
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    // /dev/zero never reaches an end of file, so the reader must refuse it by its type, seen
    // through the link, and not by reading it.
    fs::create_symlink("/dev/zero", at("zero.png"));
    fs::create_directories(at("folder.png"));

    std::vector<uint8_t> data;
    // The cap is inclusive: ten bytes pass with a cap of 10, and the same file is refused below
    // with a cap of 9.
    const tessaline::Status read = tessaline::ReadWholeFile(at("picture.png"), 10, data);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(data.size(), 10u);

    using tessaline::ErrorCode;
    struct Case {
        const char* name;
        uint64_t cap;
        const char* reason;
        ErrorCode code;
    };
    const Case cases[] = {
        // would block in open if opened for reading
        {"pipe.png", 1 << 20, "named pipe", ErrorCode::kUnsupported},
        {"zero.png", 1 << 20, "a device", ErrorCode::kUnsupported},
        {"folder.png", 1 << 20, "a folder", ErrorCode::kUnsupported},
        {"picture.png", 9, "file too large", ErrorCode::kTooLarge},
        {"missing.png", 1 << 20, "No such file or directory", ErrorCode::kIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with three bytes beforehand, so that the empty check below proves a failed read
        // clears the caller's buffer.
        data.assign(3, 1);
        const tessaline::Status failed = tessaline::ReadWholeFile(at(c.name), c.cap, data);
        EXPECT_FALSE(failed.ok());
        // ErrorCodeName needs no namespace prefix, because it is looked up through the type of its
        // argument.
        EXPECT_EQ(failed.code(), c.code) << ErrorCodeName(failed.code());
        EXPECT_TRUE(data.empty());
        const std::string& error = failed.message();
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
}

}  // namespace
