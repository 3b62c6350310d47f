// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-or-nothing output files and bounded reading of input files.
//
// Every output of the program (pictures, frame files, the AVI, GIF and SWF animations) is
// written to a temporary file of its own beside the target, named ".NAME.tessaline-XXXXXX.tmp",
// flushed to disk and only then renamed over the target. A failed, interrupted or killed run
// therefore leaves an earlier file byte-identical; a killed one may leave its temporary file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tessaline {

// What a link at the target's name stands for.
enum class LinkRule {
    // A file the user named: a link is followed and the file it points to is replaced, as
    // `cp` does; the link stays.
    kFollow,
    // A file the program names itself inside a folder (a sequence picture): a link of that
    // name is replaced by the new file and whatever it pointed to is never touched, so a
    // planted link cannot make a render overwrite a file it was not asked to write.
    kReplace,
};

// One output file, written whole or not at all.
class WholeFileWriter {
  public:
    explicit WholeFileWriter(std::filesystem::path target, LinkRule links = LinkRule::kFollow);
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~WholeFileWriter();

    // Creates the temporary file beside the target, readable as the umask allows any new file.
    // A link as target is followed or replaced as the LinkRule says. A target that is a
    // device (/dev/null), reached by its own name or through a followed link, is written to
    // directly, as nothing can be renamed over it; under kReplace anything at the name but a
    // folder (a link, a pipe) is replaced by the new file instead. Fails (kIo) with the system's
    // reason and the path (missing or read-only folder, a folder in the target's place, ...).
    Status Open();
    // The open descriptor of the file being written, -1 before Open.
    int Fd() const { return m_fd; }
    // Where the bytes go: the temporary file, or the target itself when it is a device.
    const std::filesystem::path& WritePath() const { return m_writePath; }
    // The file that Commit replaces (a followed link's destination, or the name itself).
    const std::filesystem::path& Target() const { return m_target; }

    // Whether Commit flushes a file that replaces another to disk first (the default).
    void SetDurable(bool durable) { m_durable = durable; }
    // The stop of the work that writes the file: once it is requested, Commit refuses.
    void SetStop(std::stop_token stop) { m_stop = std::move(stop); }
    // Whether Commit will replace a file that is there now (not a device written directly).
    // Only such a file is flushed: a crash after the rename could otherwise leave the earlier
    // file lost and the new one empty. A new file has nothing to lose, and flushing costs as
    // much as the disk takes to write it.
    bool ReplacesAFile() const;
    // Appends bytes through Fd(). On failure (kIo) the reason names the target.
    Status Write(const void* data, size_t size);
    // Flushes the file to disk now when Commit would (a durable file that replaces another),
    // so that a writer on another thread is left only the rename. After a failure the
    // temporary file is gone.
    Status Flush();
    // Renames the file over the target; when it replaces a file (and is durable), flushes it
    // to disk before and its folder after. Refused (kCancelled) once the stop given to
    // SetStop was requested.
    // After a failure the temporary file is gone.
    Status Commit();
    // Removes the temporary file; the target is left alone.
    void Discard();
    // errno of the last failure, 0 when none.
    int LastErrno() const { return m_errno; }

  private:
    Status fail(const std::string& what, int code, ErrorCode kind = ErrorCode::kIo);
    // fsync; on failure the temporary file is removed.
    Status syncOrDiscard();

    std::filesystem::path m_target;
    std::filesystem::path m_writePath;
    int m_fd = -1;
    bool m_direct = false;
    bool m_committed = false;
    bool m_durable = true;
    LinkRule m_links = LinkRule::kFollow;
    int m_errno = 0;
    std::stop_token m_stop;
};

// Writes all of `data` to `target` through a WholeFileWriter. Without `durable` the file is
// not flushed to disk before the rename even when it replaces one (scratch files that no one
// keeps). `errorNumber` receives the errno of a failure (0 on success), for IsOutOfSpace. Once
// `stop` is requested the file is not put in place (kCancelled).
Status WriteWholeFile(const std::filesystem::path& target, const std::vector<uint8_t>& data,
                      int* errorNumber = nullptr, bool durable = true, std::stop_token stop = {});

// Checks that a file can be written at `target` by creating and removing a temporary file
// beside it, the link at the name followed or not as `links` says; a pipe or a device there
// (followed to) is only asked whether it may be written, never opened. The reason names the
// path and the system's error.
Status CheckOutputLocation(const std::filesystem::path& target, LinkRule links = LinkRule::kFollow);

// True for errors that mean the disk (or a quota or size limit) took no more bytes: a render
// stops at the first of these rather than failing again on every later frame.
bool IsOutOfSpace(int errorNumber);

// Opens an input without blocking (a FIFO or a device never holds the caller up) and accepts
// only a regular file, links followed. On success sets `fd` (the caller closes it) and fills
// `info`; on failure `fd` is -1 and the reason names the path: kUnsupported for anything but a
// regular file, kIo when the system refused to look at or open the name.
Status OpenRegularInput(const std::filesystem::path& path, struct stat& info, int& fd);

// Reads a whole regular file of at most `maxBytes`: a FIFO, a device or a folder is refused
// before any byte is read (kUnsupported), and never more than the size fstat gave is read.
// A larger file is kTooLarge, a failed allocation kOutOfMemory, the system's refusal kIo; the
// message names the path. `data` is empty after a failure.
Status ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes,
                     std::vector<uint8_t>& data);

}  // namespace tessaline
