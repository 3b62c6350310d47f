// SPDX-License-Identifier: GPL-2.0-or-later
// tessaline-convert under the things careful users do: interrupting it, filling the disk,
// running it twice at once, giving an input as the output, odd inputs and odd output places.
// Every case runs the real program and checks what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/render_fixtures.h"
#include "convert/small_disk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace render_fixtures;

const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// The program started in the background, so that it can be signalled mid-run.
class Child {
  public:
    // `wrapper` runs the program (as another user, for instance).
    Child(const fs::path& folder, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment = {},
          const std::vector<std::string>& wrapper = {})
        : m_errFile(folder / ("stderr-" + std::to_string(s_count++) + ".txt")) {
        std::vector<std::string> argv(wrapper);
        argv.push_back(kBinary);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp(environment);
        for (char** e = environ; *e; ++e) envp.emplace_back(*e);
        std::vector<char*> args, envs;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : envp) envs.push_back(e.data());
        envs.push_back(nullptr);
        const std::string dir = folder.string();
        const std::string err = m_errFile.string();
        m_pid = fork();
        if (m_pid == 0) {
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nullFd = ::open("/dev/null", O_RDWR);
            if (chdir(dir.c_str()) != 0 || errFd < 0 || nullFd < 0) _exit(127);
            dup2(nullFd, 0);
            dup2(nullFd, 1);
            dup2(errFd, 2);
            execve(args[0], args.data(), envs.data());
            _exit(127);
        }
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            wait();
        }
    }
    void signal(int number) { kill(m_pid, number); }
    bool running() {
        if (m_reaped) return false;
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            m_status = status;
            return false;
        }
        return true;
    }
    // Waits for the end; the exit code, or 128 + the signal that ended it.
    int wait() {
        if (!m_reaped) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_reaped = true;
            m_status = status;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string err() const { return testsupport::readText(m_errFile); }
    // Processor time the child has used so far, in clock ticks (0 once it is gone).
    long cpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long user = 0, system = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::atol(field.c_str());
            if (i == 15) system = std::atol(field.c_str());
        }
        return user + system;
    }

  private:
    static inline int s_count = 0;
    fs::path m_errFile;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// Waits (polling) until `ready` holds or the child has ended; true when `ready` held first.
bool waitUntil(Child& child, const std::function<bool()>& ready) {
    while (child.running()) {
        if (ready()) return true;
        usleep(2000);
    }
    return false;
}

bool hasEntry(const fs::path& folder, const std::string& part) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().find(part) != std::string::npos) return true;
    }
    return false;
}

// Frame files in a frame folder under `tmp`.
size_t frameFiles(const fs::path& tmp) {
    size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("tessaline-frames-", 0) != 0) continue;
        for (fs::directory_iterator f(it->path(), ec); !ec && f != end; f.increment(ec)) ++count;
    }
    return count;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ReliabilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tmp());
        ASSERT_EQ(runPython(m_scratch.path(),
                            "import os, sys\nfrom PIL import Image\nos.chdir(sys.argv[1])\n"
                            "Image.new('RGB',(40,30),(200,10,10)).save('red.png')\n"
                            "Image.new('RGB',(30,40),(10,200,10)).save('green.png')\n"
                            "Image.new('RGB',(7,5),(10,10,200)).save('blue.bmp')\n",
                            shellQuote(m_scratch.path().string()))
                      .status,
                  0);
    }
    fs::path at(const std::string& name) const { return m_scratch.path() / name; }
    fs::path tmp() const { return m_scratch.path() / "tmp"; }
    std::vector<std::string> env() const { return {"TMPDIR=" + tmp().string()}; }

    // Runs the program to its end.
    Child run(const std::vector<std::string>& arguments) {
        Child child(m_scratch.path(), arguments, env());
        child.wait();
        return child;
    }
    // `count` inputs alternating between the two pictures.
    static std::vector<std::string> manyInputs(int count) {
        std::vector<std::string> inputs;
        for (int i = 0; i < count; ++i) inputs.push_back(i % 2 ? "green.png" : "red.png");
        return inputs;
    }
    // An earlier output made by a small run of the same type.
    std::vector<uint8_t> makeEarlier(const std::string& type, const std::string& name) {
        Child made = run({"-q", "-t", type, "-W", "7", "-H", "5", "-o", name, "blue.bmp"});
        EXPECT_EQ(made.wait(), 0) << made.err();
        return readFile(at(name));
    }

    ScratchDir m_scratch;
};

// Interrupted or killed mid-run, at the point where the output would be damaged most: the
// earlier file stays byte-identical; SIGINT and SIGTERM also clean up after themselves.
TEST_F(ReliabilityTest, InterruptedRunsLeaveTheEarlierOutputAsItWas) {
    enum class Moment { Rendering, Assembling };
    struct Case {
        const char* type;
        const char* output;
        int signal;
        Moment moment;
    };
    const Case cases[] = {
        {"avi", "out.avi", SIGINT, Moment::Rendering},
        {"avi", "out.avi", SIGTERM, Moment::Rendering},
        {"avi", "out.avi", SIGKILL, Moment::Rendering},
        {"gif", "out.gif", SIGINT, Moment::Rendering},
        {"gif", "out.gif", SIGTERM, Moment::Assembling},
        {"gif", "out.gif", SIGKILL, Moment::Assembling},
        {"swf", "out.swf", SIGTERM, Moment::Rendering},
        {"swf", "out.swf", SIGKILL, Moment::Rendering},
        {"mp4", "out.mp4", SIGINT, Moment::Rendering},
        {"webp", "out.webp", SIGTERM, Moment::Rendering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " signal " + std::to_string(c.signal) +
                     (c.moment == Moment::Rendering ? " while rendering" : " while assembling"));
        const std::vector<uint8_t> earlier = makeEarlier(c.type, c.output);
        std::vector<std::string> arguments{"-q", "-t", c.type, "-W", "1000", "-H", "1000"};
        if (std::string(c.type) == "avi") arguments.insert(arguments.end(), {"-c", "mjpeg"});
        arguments.insert(arguments.end(), {"-o", c.output});
        for (const std::string& input : manyInputs(c.moment == Moment::Rendering ? 400 : 24))
            arguments.push_back(input);

        Child child(m_scratch.path(), arguments, env());
        std::string temp = ".";
        temp.append(c.output).append(".tessaline-");
        const bool caught = waitUntil(child, [&] {
            if (c.moment == Moment::Assembling) return hasEntry(m_scratch.path(), temp);
            const std::string type = c.type;
            if (type == "avi" || type == "mp4") return hasEntry(m_scratch.path(), temp);
            // A WebP animation is held by its encoder until the end: a moment well into the
            // frames is taken, by the processor time the run has used.
            if (type == "webp") return child.cpuTicks() >= 40;
            return frameFiles(tmp()) >= 3;
        });
        ASSERT_TRUE(caught) << "the run ended before the moment came: " << child.err();
        child.signal(c.signal);
        const int status = child.wait();

        EXPECT_EQ(readFile(at(c.output)), earlier) << "the earlier output changed";
        if (c.signal == SIGKILL) {
            EXPECT_EQ(status, 128 + SIGKILL);
        } else {
            EXPECT_EQ(status, 130) << child.err();
            EXPECT_NE(child.err().find("interrupted"), std::string::npos) << child.err();
            EXPECT_FALSE(hasEntry(m_scratch.path(), ".tessaline-")) << "a temporary file was left";
            EXPECT_EQ(frameFiles(tmp()), 0u) << "frame files were left";
        }
        // Whatever a killed run left is clearly ours, and is cleared for the next case.
        for (const auto& item : fs::directory_iterator(m_scratch.path())) {
            const std::string name = item.path().filename();
            if (name.find(".tessaline-") == std::string::npos) continue;
            EXPECT_EQ(name.rfind(temp, 0), 0u) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
            fs::remove(item.path());
        }
        fs::remove_all(tmp());
        fs::create_directories(tmp());
    }
}

// Two runs writing the same path at once each leave a whole file; the later rename wins.
TEST_F(ReliabilityTest, TwoRunsAtOnceLeaveOneWholeFile) {
    for (const char* type : {"avi", "gif"}) {
        SCOPED_TRACE(type);
        const std::string output = std::string("same.") + type;
        Child small(m_scratch.path(),
                    {"-q", "-t", type, "-W", "64", "-H", "48", "-o", output, "red.png", "green.png",
                     "red.png"},
                    env());
        std::vector<std::string> bigArguments{"-q", "-t", type, "-W",  "96",
                                              "-H", "80", "-o", output};
        for (const std::string& input : manyInputs(5)) bigArguments.push_back(input);
        Child big(m_scratch.path(), bigArguments, env());
        EXPECT_EQ(small.wait(), 0) << small.err();
        EXPECT_EQ(big.wait(), 0) << big.err();

        if (std::string(type) == "avi") {
            const CommandResult probe = runCommand(
                "ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames "
                "-of csv=p=0 " +
                shellQuote(at(output).string()) + " 2>&1");
            EXPECT_TRUE(probe.output == "64,48,3\n" || probe.output == "96,80,5\n") << probe.output;
        } else {
            const std::vector<Frame> frames = decodeWithPil(at(output), m_scratch.path());
            ASSERT_TRUE(frames.size() == 3 || frames.size() == 5) << frames.size();
            for (const Frame& frame : frames) {
                EXPECT_EQ(frame.width, frames.size() == 3 ? 64 : 96);
                EXPECT_EQ(frame.height, frames.size() == 3 ? 48 : 80);
            }
        }
        EXPECT_FALSE(hasEntry(m_scratch.path(), ".tessaline-"));
    }
}

// An output that is one of the inputs is refused before anything is written.
TEST_F(ReliabilityTest, AnInputIsNeverTheOutput) {
    makeEarlier("gif", "anim.gif");
    makeEarlier("avi", "clip.avi");
    fs::create_hard_link(at("clip.avi"), at("hard.avi"));
    fs::create_symlink("anim.gif", at("link.gif"));
    Child sequence = run({"-q", "-t", "bmp", "-o", "seq", "red.png", "green.png", "red.png"});
    ASSERT_EQ(sequence.wait(), 0) << sequence.err();

    struct Case {
        std::vector<std::string> arguments;
        const char* kept;  // the input that must stay as it was
    };
    const std::vector<Case> cases = {
        {{"-t", "gif", "-o", "anim.gif", "anim.gif", "red.png"}, "anim.gif"},
        {{"-t", "gif", "-o", "anim", "red.png", "anim.gif"}, "anim.gif"},  // ".gif" added
        {{"-t", "avi", "-o", "clip.avi", "clip.avi"}, "clip.avi"},
        {{"-t", "avi", "-o", "hard.avi", "red.png", "clip.avi"}, "clip.avi"},
        {{"-t", "gif", "-o", "link.gif", "red.png", "anim.gif"}, "anim.gif"},
        {{"-t", "gif", "-o", "anim.gif", "red.png", "link.gif"}, "anim.gif"},
        {{"-t", "bmp", "-o", "seq", "green.png", "seq/render002.bmp", "red.png"},
         "seq/render002.bmp"},
        {{"-t", "bmp", "-o", "seq.bmp", "seq"}, "seq/render001.bmp"},  // a folder input
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += a + " ";
        SCOPED_TRACE(line);
        const std::vector<uint8_t> before = readFile(at(c.kept));
        const std::vector<uint8_t> anim = readFile(at("anim.gif"));
        const std::vector<uint8_t> clip = readFile(at("clip.avi"));
        Child child = run(c.arguments);
        EXPECT_EQ(child.wait(), 2) << child.err();
        EXPECT_NE(child.err().find("is the input"), std::string::npos) << child.err();
        EXPECT_NE(child.err().find("nothing was written"), std::string::npos) << child.err();
        EXPECT_EQ(readFile(at(c.kept)), before);
        EXPECT_EQ(readFile(at("anim.gif")), anim);
        EXPECT_EQ(readFile(at("clip.avi")), clip);
        EXPECT_FALSE(hasEntry(m_scratch.path(), ".tessaline-"));
    }
    // A sequence picture the render does not reach is no clash.
    Child fewer = run({"-q", "-t", "bmp", "-o", "seq", "seq/render002.bmp"});
    EXPECT_EQ(fewer.wait(), 0) << fewer.err();
}

// A link planted in the output folder under a picture name the render will use is replaced,
// never written through; an output the user named through a link writes the link's target,
// as cp does, and the link stays.
TEST_F(ReliabilityTest, LinksAtSequenceNamesAreReplacedAndANamedOutputIsFollowed) {
    fs::create_directories(at("d/seq"));
    testsupport::writeFile(at("d/victim.txt"), "VICTIM\n");
    fs::create_symlink("../victim.txt", at("d/seq/render001.jpg"));
    fs::create_symlink("../made-by-link.jpg", at("d/seq/render002.jpg"));
    Child sequence = run({"-q", "-t", "jpg", "-o", "d/seq", "red.png", "green.png", "red.png"});
    ASSERT_EQ(sequence.wait(), 0) << sequence.err();
    EXPECT_EQ(testsupport::readText(at("d/victim.txt")), "VICTIM\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("d/made-by-link.jpg"))));
    for (const char* name : {"render000.jpg", "render001.jpg", "render002.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path picture = at("d/seq") / name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture)));
        const std::vector<uint8_t> bytes = readFile(picture);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
    }

    fs::create_directories(at("real"));
    for (const std::string type : {"gif", "avi"}) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> earlier = makeEarlier(type, "real/out." + type);
        fs::create_symlink("real/out." + type, at("link." + type));
        Child named = run({"-q", "-t", type, "-o", "link." + type, "red.png", "green.png"});
        ASSERT_EQ(named.wait(), 0) << named.err();
        EXPECT_TRUE(fs::is_symlink(at("link." + type)));
        EXPECT_NE(readFile(at("real/out." + type)), earlier) << "the target was written";
        EXPECT_EQ(testsupport::readText(at("d/victim.txt")), "VICTIM\n");
    }
}

// Inputs that are not regular files are named and skipped at once, never read.
TEST_F(ReliabilityTest, PipesDevicesAndFoldersAmongTheInputsAreSkipped) {
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", at("zero.png"));
    fs::create_symlink("/dev/zero", at("zero.avi"));
    struct Case {
        std::vector<std::string> inputs;
        int status;
        std::vector<const char*> messages;
    };
    const std::vector<Case> cases = {
        {{"pipe.png", "red.png"}, 0, {"pipe.png: not a regular file (a named pipe); skipped"}},
        {{"zero.png", "red.png"}, 0, {"zero.png: not a regular file (a device); skipped"}},
        {{"zero.avi", "pipe.png"}, 2, {"zero.avi: not a regular file", "no pictures to convert"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs.front());
        std::vector<std::string> arguments{"-t", "bmp", "-o", "seq"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        Child child = run(arguments);
        EXPECT_EQ(child.wait(), c.status) << child.err();
        for (const char* message : c.messages)
            EXPECT_NE(child.err().find(message), std::string::npos) << child.err();
    }
    // Interrupting still works while the inputs are read.
    std::vector<std::string> arguments{"-t", "gif", "-o", "never"};
    for (int i = 0; i < 3000; ++i) arguments.push_back(i % 100 ? "red.png" : "pipe.png");
    Child child(m_scratch.path(), arguments, env());
    usleep(100000);
    child.signal(SIGINT);
    const int status = child.wait();
    EXPECT_TRUE(status == 130 || status == 0) << child.err();
    EXPECT_FALSE(fs::exists(at("never.gif")) && status == 130);
}

// An output place that cannot take the file is found before the first frame, for every type,
// and the message gives the path and the system's reason.
TEST_F(ReliabilityTest, OutputPlacesThatCannotBeWrittenAreReportedAtSetUp) {
    std::ofstream(at("file")) << "a file where a folder should be";
    fs::create_symlink("loop-b", at("loop-a"));
    fs::create_symlink("loop-a", at("loop-b"));
    std::string longFolder;
    while (longFolder.size() <= 4200) longFolder += std::string(200, 'd') + "/";
    SmallDisk readOnly(at("ro"), 1 << 20, true);

    struct Place {
        const char* what;
        std::string folder;
        const char* reason;
        bool sequenceToo;  // a sequence makes missing folders, as mkdir -p does
    };
    std::vector<Place> places = {
        {"missing folder", "no/such/", "No such file or directory", false},
        {"not a folder", "file/", "Not a directory", true},
        {"link loop", "loop-a/", "Too many levels of symbolic links", true},
        {"path over 4096 bytes", longFolder, "File name too long", true},
    };
    if (readOnly.mounted())
        places.push_back({"read-only folder", "ro/", "Read-only file system", true});
    for (const Place& place : places) {
        for (const char* type : {"avi", "gif", "swf", "jpg"}) {
            if (!place.sequenceToo && std::string(type) == "jpg") continue;
            SCOPED_TRACE(std::string(place.what) + " " + type);
            const std::string output = place.folder + "out";
            Child child = run({"-q", "-t", type, "-o", output, "red.png"});
            const std::string err = child.err();
            EXPECT_EQ(child.wait(), 1) << err;
            EXPECT_EQ(err.rfind("tessaline-convert: cannot create ", 0), 0u) << err;
            EXPECT_NE(err.find(place.reason), std::string::npos) << err;
            EXPECT_NE(err.find(place.folder.substr(0, 40)), std::string::npos) << err;
            EXPECT_EQ(err.find("Close the output file's player"), std::string::npos) << err;
            EXPECT_EQ(countOf(err, "\n"), 1u) << err;
            EXPECT_EQ(frameFiles(tmp()), 0u);
        }
    }

    // A parent folder the user may not enter: root enters every folder, so the program runs
    // as nobody here.
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) return;
    fs::permissions(m_scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    fs::permissions(tmp(), fs::perms::all);
    fs::create_directories(at("locked/inner"));
    fs::permissions(at("locked"), fs::perms::none);
    const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};
    // Some build machines keep the program's libraries from other users; then nobody cannot
    // start it at all and the case says nothing.
    if (Child probe(m_scratch.path(), {"--help"}, env(), asNobody); probe.wait() != 0) {
        std::cout << "[ SKIPPED  ] the program cannot start as nobody here: " << probe.err();
        fs::permissions(at("locked"), fs::perms::owner_all);
        return;
    }
    for (const char* type : {"avi", "gif", "swf", "jpg"}) {
        SCOPED_TRACE(std::string("parent not enterable ") + type);
        Child child(m_scratch.path(), {"-q", "-t", type, "-o", "locked/inner/out", "red.png"},
                    env(), asNobody);
        const int status = child.wait();
        const std::string err = child.err();
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(err.rfind("tessaline-convert: cannot create ", 0), 0u) << err;
        EXPECT_NE(err.find("locked/inner/out"), std::string::npos) << err;
        EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
        EXPECT_EQ(countOf(err, "\n"), 1u) << err;
    }
    fs::permissions(at("locked"), fs::perms::owner_all);
}

// A full disk stops the render at the first failure with one message; the earlier file stays.
TEST_F(ReliabilityTest, AFullDiskStopsAtTheFirstFailure) {
    SmallDisk disk(at("small"), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    struct Case {
        const char* type;
        const char* output;  // relative to the scratch folder
        bool framesOnTheSmallDisk;
    };
    const Case cases[] = {
        {"avi", "small/out.avi", false}, {"gif", "small/out.gif", false},
        {"gif", "out.gif", true},  // $TMPDIR fills, the output folder does not
        {"swf", "out.swf", true},        {"bmp", "small/seq", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.output +
                     (c.framesOnTheSmallDisk ? " frames on the small disk" : ""));
        const bool sequence = std::string(c.type) == "bmp";
        std::vector<uint8_t> earlier;
        if (!sequence) earlier = makeEarlier(c.type, c.output);
        std::vector<std::string> arguments{"-q", "-t", c.type, "-W", "1000", "-H", "1000"};
        arguments.insert(arguments.end(), {"-o", c.output});
        for (const std::string& input : manyInputs(24)) arguments.push_back(input);
        Child child(m_scratch.path(), arguments,
                    {"TMPDIR=" + (c.framesOnTheSmallDisk ? disk.path() : tmp()).string()});
        const std::string err = (child.wait(), child.err());
        EXPECT_EQ(child.wait(), 1) << err;
        EXPECT_EQ(countOf(err, "No space left on device"), 1u) << err;
        EXPECT_EQ(countOf(err, "\n"), 1u) << err;
        if (!sequence) {
            EXPECT_EQ(readFile(at(c.output)), earlier);
        }
        EXPECT_FALSE(hasEntry(disk.path(), ".tessaline-"));
        EXPECT_FALSE(hasEntry(m_scratch.path(), ".tessaline-"));
        EXPECT_EQ(frameFiles(disk.path()) + frameFiles(tmp()), 0u);
        std::error_code ec;
        fs::remove_all(disk.path() / "seq", ec);
        fs::remove(disk.path() / "out.avi", ec);
        fs::remove(disk.path() / "out.gif", ec);
    }
}

// An output that goes back to fill in what it learns at the end (an APNG's frame count, an
// MP4's or AVI's index, a WebP's length) refuses a pipe before it writes anything, with one
// message; a WebM, written as it goes, streams into the pipe whole.
TEST_F(ReliabilityTest, OutputsThatSeekBackRefuseAPipe) {
    struct Case {
        const char* type;
        const char* output;
        bool streams;
    };
    for (const Case& c : {Case{"apng", "out.png", false}, Case{"mp4", "out.mp4", false},
                          Case{"webp", "out.webp", false}, Case{"avi", "out.avi", false},
                          Case{"webm", "out.webm", true}}) {
        SCOPED_TRACE(c.type);
        const fs::path pipe = at(c.output);
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        // The reading end is open before the program starts, and read without blocking until
        // the program has ended.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        Child child(m_scratch.path(),
                    {"-q", "-t", c.type, "-W", "40", "-H", "30", "-o", c.output, "red.png",
                     "green.png", "red.png"},
                    env());
        std::vector<uint8_t> got;
        for (bool ended = false;;) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
                continue;
            }
            if (ended) break;
            ended = !child.running();
            if (!ended) usleep(2000);
        }
        ::close(reader);
        const int status = child.wait();
        const std::string err = child.err();
        if (c.streams) {
            EXPECT_EQ(status, 0) << err;
            const fs::path copy = at("streamed.webm");
            testsupport::writeFile(copy, got);
            EXPECT_EQ(runCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                 "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                 shellQuote(copy))
                          .output,
                      "3\n");
        } else {
            EXPECT_EQ(status, 1) << err;
            EXPECT_NE(err.find("cannot be written into a pipe"), std::string::npos) << err;
            EXPECT_EQ(countOf(err, "\n"), 1u) << err;
            EXPECT_TRUE(got.empty()) << got.size() << " bytes";
        }
        fs::remove(pipe);
    }
}

// A GIF goes into a named pipe as it is written, to a reader that stops at the first end of
// input (as `cat pipe > file` does): the output's place is checked without opening the pipe.
// With nothing reading, the message says so.
TEST_F(ReliabilityTest, AGifStreamsIntoANamedPipe) {
    const fs::path pipe = at("out.gif");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::vector<uint8_t> got;
    std::atomic<pid_t> readerTask{0};
    std::thread reader([&] {
        readerTask = static_cast<pid_t>(::syscall(SYS_gettid));
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
        if (fd < 0) return;
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        ::close(fd);
    });
    // The reader is waiting in its open (the system call's number first in /proc) before the
    // program starts.
    for (;;) {
        const pid_t task = readerTask;
        if (task != 0 &&
            testsupport::readText("/proc/self/task/" + std::to_string(task) + "/syscall")
                    .rfind(std::to_string(SYS_openat) + " ", 0) == 0)
            break;
        std::this_thread::yield();
    }
    Child streamed = run({"-q", "-t", "gif", "-W", "40", "-H", "30", "-o", "out.gif", "red.png",
                          "green.png", "red.png"});
    reader.join();
    EXPECT_EQ(streamed.wait(), 0) << streamed.err();
    testsupport::writeFile(at("got.gif"), got);
    EXPECT_EQ(
        runPython(m_scratch.path(),
                  "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).n_frames)",
                  shellQuote(at("got.gif")))
            .output,
        "3\n");

    Child unread = run({"-q", "-t", "gif", "-W", "40", "-H", "30", "-o", "out.gif", "red.png"});
    EXPECT_EQ(unread.wait(), 1);
    EXPECT_NE(unread.err().find("nothing reads from the named pipe"), std::string::npos)
        << unread.err();
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// A process that may start no threads at all (a task limit of 0, as a container's can be):
// every encoder that could use threads of its own runs on the program's thread instead, and
// the output is whole. Root is not held to the limit, so the program runs as nobody.
TEST_F(ReliabilityTest, EncodersWithoutThreadsStillWriteTheWholeOutput) {
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as another user under a limit";
    }
    const fs::path open = at("open");
    fs::create_directories(open);
    fs::permissions(m_scratch.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    for (const char* name : {"red.png", "green.png"}) {
        fs::copy_file(at(name), open / name);
        fs::permissions(open / name, fs::perms::all);
    }
    const std::vector<std::string> limited{"/usr/bin/setpriv", "--reuid=65534",    "--regid=65534",
                                           "--clear-groups",   "/usr/bin/prlimit", "--nproc=0"};
    const std::vector<std::string> environment{"TMPDIR=" + open.string()};
    if (Child probe(open, {"--help"}, environment, limited); probe.wait() != 0) {
        GTEST_SKIP() << "the program cannot start as nobody here: " << probe.err();
    }
    struct Case {
        const char* type;
        const char* codec;  // AVI only
        const char* output;
    };
    for (const Case& c : {Case{"mp4", nullptr, "t.mp4"}, Case{"webm", nullptr, "t.webm"},
                          Case{"webp", nullptr, "t.webp"}, Case{"apng", nullptr, "t.png"},
                          Case{"avi", "mjpeg", "t.avi"}, Case{"avi", "h264", "h.avi"}}) {
        SCOPED_TRACE(std::string(c.type) + (c.codec ? std::string(" ") + c.codec : ""));
        std::vector<std::string> arguments{"-q", "-t", c.type, "-W", "64", "-H", "48"};
        if (c.codec) arguments.insert(arguments.end(), {"-c", c.codec});
        arguments.insert(arguments.end(), {"-o", c.output});
        for (const std::string& input : manyInputs(5)) arguments.push_back(input);
        Child child(open, arguments, environment, limited);
        EXPECT_EQ(child.wait(), 0) << child.err();
        EXPECT_EQ(child.err(), "");
        // FFmpeg reads no animated WebP: PIL counts its frames.
        const std::string frames =
            std::string(c.type) == "webp"
                ? runPython(
                      m_scratch.path(),
                      "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).n_frames)",
                      shellQuote(open / c.output))
                      .output
                : runCommand(
                      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 " +
                      shellQuote(open / c.output))
                      .output;
        EXPECT_EQ(frames, "5\n");
    }
}

// Memory that runs out (an address-space cap, as a container's or ulimit's) at every stage of
// a web output, from the encoder's set-up to the last frame: each run either ends whole or ends
// with one failure that says memory ran out, never a refused size, a wrong depth or a library's
// generic error, and leaves no output. The caps are set above what the program needs to start
// on this machine, measured first, so the stages they reach do not depend on the machine.
TEST_F(ReliabilityTest, MemoryRunningOutIsNamedAsMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any cap";
#endif
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs prlimit";
    const auto capped = [](long megabytes) {
        return std::vector<std::string>{"/usr/bin/prlimit",
                                        "--as=" + std::to_string(megabytes * 1000000), "--"};
    };
    // The smallest cap (to 2 MB) under which the program starts at all.
    long low = 20, high = 4000;
    if (Child probe(m_scratch.path(), {"--help"}, env(), capped(high)); probe.wait() != 0) {
        GTEST_SKIP() << "the program does not start under " << high << " MB";
    }
    while (high - low > 2) {
        const long middle = (low + high) / 2;
        Child probe(m_scratch.path(), {"--help"}, env(), capped(middle));
        (probe.wait() == 0 ? high : low) = middle;
    }
    struct Case {
        const char* type;
        const char* output;
    };
    for (const Case& c : {Case{"mp4", "m.mp4"}, Case{"webm", "m.webm"}, Case{"webp", "m.webp"},
                          Case{"apng", "m.png"}}) {
        int failed = 0;
        for (long extra : {2, 6, 12, 25, 50, 100, 200}) {
            SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(extra) + " MB more");
            Child child(m_scratch.path(),
                        {"-q", "-j", "1", "-t", c.type, "-W", "1280", "-H", "720", "-o", c.output,
                         "blue.bmp", "blue.bmp", "blue.bmp"},
                        env(), capped(high + extra));
            const int status = child.wait();
            // x264 says its own words on the terminal before the program's one line.
            std::string err;
            std::istringstream lines(child.err());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("x264 [", 0) != 0) err += line + "\n";
            if (status == 0) {
                EXPECT_TRUE(fs::exists(at(c.output)));
            } else {
                ++failed;
                EXPECT_EQ(status, 1) << err;
                EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
                EXPECT_EQ(countOf(err, "\n"), 1u) << err;
                EXPECT_FALSE(fs::exists(at(c.output)));
            }
            fs::remove(at(c.output));
        }
        EXPECT_GT(failed, 0) << c.type << ": no cap was low enough to show anything";
    }
}

}  // namespace
