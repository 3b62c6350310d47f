// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace tessaline {

namespace {

std::string systemError(int code) {
    return std::strerror(code);
}

// The name a non-regular file is refused with.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Follows a chain of links to the file it ends at, which need not exist. Fails on a loop.
bool followLinks(fs::path path, fs::path& out, int& code) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            out = path;
            return true;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            code = ec.value();
            return false;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    code = ELOOP;
    return false;
}

// Six characters that make the temporary name unlikely to be taken already.
std::string randomSuffix() {
    static std::atomic<unsigned> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned value = static_cast<unsigned>(::getpid()) * 2654435761u + counter++ * 40503u;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(value);
            value = value * 1103515245u + 12345u;
        }
    }
    std::string text;
    for (unsigned char b : bytes) text += kLetters[b % (sizeof kLetters - 1)];
    return text;
}

}  // namespace

bool IsOutOfSpace(int errorNumber) {
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

WholeFileWriter::WholeFileWriter(fs::path target, LinkRule links)
    : m_target(std::move(target)), m_links(links) {}

WholeFileWriter::~WholeFileWriter() {
    Discard();
}

Status WholeFileWriter::fail(const std::string& what, int code, ErrorCode kind) {
    m_errno = code;
    return Status(kind, what + " " + m_target.string() + ": " + systemError(code));
}

Status WholeFileWriter::Open() {
    Discard();
    m_committed = false;
    m_errno = 0;
    if (m_target.empty()) return fail("cannot create", ENOENT);

    fs::path resolved = m_target;
    if (m_links == LinkRule::kFollow) {
        int code = 0;
        if (!followLinks(m_target, resolved, code)) return fail("cannot create", code);
    }

    // Under kReplace the name itself is looked at (lstat): whatever a link there points to
    // plays no part, and only a folder stops the rename.
    struct stat info {};
    const int found = m_links == LinkRule::kFollow ? ::stat(resolved.c_str(), &info)
                                                   : ::lstat(resolved.c_str(), &info);
    if (found == 0) {
        if (S_ISDIR(info.st_mode)) return fail("cannot create", EISDIR);
        if (m_links == LinkRule::kFollow && !S_ISREG(info.st_mode)) {
            // A device or pipe cannot be replaced; it is written to as it is.
            m_fd = ::open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) {
                m_errno = ENXIO;
                return Status(ErrorCode::kIo, "cannot open " + m_target.string() +
                                                  ": nothing reads from the named pipe");
            }
            if (m_fd < 0) return fail("cannot open", errno);
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
            m_direct = true;
            m_writePath = resolved;
            return Status::Ok();
        }
    } else if (errno != ENOENT) {
        return fail("cannot create", errno);
    }
    m_target = resolved;

    fs::path folder = resolved.parent_path();
    if (folder.empty()) folder = ".";
    // Long names are shortened so that the temporary name stays within the name limit.
    std::string base = resolved.filename().string();
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = folder / ("." + base + ".tessaline-" + randomSuffix() + ".tmp");
        // 0666: the finished file gets the permissions the umask gives any new file.
        m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_writePath = temp;
            m_direct = false;
            return Status::Ok();
        }
        if (errno != EEXIST) break;
    }
    return fail("cannot create", errno);
}

Status WholeFileWriter::Write(const void* data, size_t size) {
    if (m_fd < 0) return fail("cannot write", EBADF);
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", errno);
        }
        done += static_cast<size_t>(n);
    }
    return Status::Ok();
}

bool WholeFileWriter::ReplacesAFile() const {
    struct stat earlier {};
    return !m_direct && !m_target.empty() && ::lstat(m_target.c_str(), &earlier) == 0;
}

Status WholeFileWriter::syncOrDiscard() {
    if (::fsync(m_fd) == 0) return Status::Ok();
    const int code = errno;
    Discard();
    return fail("cannot write", code);
}

Status WholeFileWriter::Flush() {
    if (m_fd < 0) return fail("cannot write", EBADF);
    if (m_direct || !m_durable || !ReplacesAFile()) return Status::Ok();
    return syncOrDiscard();
}

Status WholeFileWriter::Commit() {
    if (m_fd < 0) return fail("cannot write", EBADF);
    if (m_stop.stop_requested()) {
        Discard();
        return fail("interrupted before completing", EINTR, ErrorCode::kCancelled);
    }
    if (m_direct) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return fail("cannot write", errno);
        m_committed = true;
        return Status::Ok();
    }
    const bool flush = m_durable && ReplacesAFile();
    if (flush) {
        if (Status synced = syncOrDiscard(); !synced.ok()) return synced;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int code = errno;
        Discard();
        return fail("cannot write", code);
    }
    if (::rename(m_writePath.c_str(), m_target.c_str()) != 0) {
        const int code = errno;
        Discard();
        return fail("cannot replace", code);
    }
    m_committed = true;
    m_writePath.clear();
    if (!flush) return Status::Ok();
    // The rename itself reaches the disk with the folder; a failure here loses nothing that
    // was there before, so it is not reported.
    fs::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::Ok();
}

void WholeFileWriter::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_direct && !m_writePath.empty()) ::unlink(m_writePath.c_str());
    m_writePath.clear();
}

Status WriteWholeFile(const fs::path& target, const std::vector<uint8_t>& data, int* errorNumber,
                      bool durable, std::stop_token stop) {
    WholeFileWriter file(target);
    file.SetDurable(durable);
    file.SetStop(std::move(stop));
    Status status = file.Open();
    if (status.ok()) status = file.Write(data.data(), data.size());
    if (status.ok()) status = file.Commit();
    if (errorNumber) *errorNumber = status.ok() ? 0 : file.LastErrno();
    return status;
}

Status CheckOutputLocation(const fs::path& target, LinkRule links) {
    // A pipe or a device is not opened to look: a program reading from a pipe would take the
    // probe's close as the end of what it reads. Whether it may be written is enough.
    struct stat info {};
    if (links == LinkRule::kFollow && ::stat(target.c_str(), &info) == 0 &&
        !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        if (::access(target.c_str(), W_OK) == 0) return Status::Ok();
        return Status(ErrorCode::kIo, "cannot open " + target.string() + ": " + systemError(errno));
    }
    WholeFileWriter probe(target, links);
    Status opened = probe.Open();
    probe.Discard();
    return opened;
}

Status OpenRegularInput(const fs::path& path, struct stat& info, int& fd) {
    fd = -1;
    // Looked at before opening: opening a device or a pipe can block or have effects.
    if (::stat(path.c_str(), &info) != 0) {
        return Status(ErrorCode::kIo, path.string() + ": " + systemError(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Status(ErrorCode::kUnsupported,
                      path.string() + ": not a regular file (" + kindOf(info.st_mode) + ")");
    }
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) return Status(ErrorCode::kIo, path.string() + ": " + systemError(errno));
    // Checked again on what was opened: the name may have been replaced in between.
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        return Status(ErrorCode::kUnsupported,
                      path.string() + ": not a regular file (" + kindOf(info.st_mode) + ")");
    }
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    fd = opened;
    return Status::Ok();
}

Status ReadWholeFile(const fs::path& path, uint64_t maxBytes, std::vector<uint8_t>& data) {
    data.clear();
    struct stat info {};
    int fd = -1;
    if (Status opened = OpenRegularInput(path, info, fd); !opened.ok()) return opened;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > maxBytes) {
        ::close(fd);
        return Status(ErrorCode::kTooLarge,
                      path.string() + ": file too large (" + std::to_string(size) + " bytes)");
    }
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return Status(ErrorCode::kOutOfMemory, "out of memory reading " + path.string());
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal that asks the run to stop is seen between two steps, not here.
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            data.clear();
            return Status(ErrorCode::kIo, path.string() + ": " + systemError(code));
        }
        if (n == 0) break;  // the file shrank since its size was taken
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    ::close(fd);
    return Status::Ok();
}

}  // namespace tessaline
