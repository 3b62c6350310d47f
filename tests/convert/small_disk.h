// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny file system of its own for the disk-full and read-only cases: a tmpfs mounted on a
// scratch folder. Mounting needs root (CI runs as root); elsewhere the cases that need one
// are skipped.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace render_fixtures {

class SmallDisk {
  public:
    SmallDisk(const std::filesystem::path& where, size_t bytes, bool readOnly = false)
        : m_path(where) {
        std::error_code ec;
        std::filesystem::create_directories(where, ec);
        if (ec) {
            m_why = ec.message();
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tessaline-test", where.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0,
                    options.c_str()) != 0) {
            m_why = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace render_fixtures
