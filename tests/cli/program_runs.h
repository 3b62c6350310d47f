// SPDX-License-Identifier: GPL-2.0-or-later
// The command line program and ffmpeg run in a test's folder, for the tests of the program's
// inputs and timing.
#pragma once

#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

namespace clitest {

inline const std::string kBinary = std::string(TESSALINE_BINARY_DIR) + "/app/tessaline-convert";

// The program's standard error (with its output) for `arguments`, run in `dir`.
inline std::string run(const testsupport::TempDir& dir, const std::string& arguments) {
    return testsupport::runCommand("cd " + testsupport::shellQuote(dir.path()) + " && " +
                                   testsupport::shellQuote(kBinary) + " " + arguments +
                                   " 2>&1 </dev/null")
        .output;
}

// ffmpeg with `arguments`, run in `dir`, its output dropped; whether it succeeded.
inline bool ffmpeg(const testsupport::TempDir& dir, const std::string& arguments) {
    return testsupport::runQuietly("cd " + testsupport::shellQuote(dir.path()) +
                                   " && ffmpeg -nostdin -v error -y " + arguments) == 0;
}

}  // namespace clitest
