// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh folder under the system's temporary folder for one test, removed with everything
// in it. Its name holds no "." so that only the file names inside decide extensions.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tessaline-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }
    std::string file(std::string_view name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// TMPDIR pointed at a folder of its own (created) for as long as this lives, then put back as
// it was: what a test leaves in the temporary folder can then be seen.
class ScopedTmpDir {
  public:
    explicit ScopedTmpDir(std::filesystem::path folder) : m_path(std::move(folder)) {
        std::filesystem::create_directories(m_path);
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_old) {
            setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    std::optional<std::string> m_old;
};

}  // namespace testsupport
