// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the desktop's opener (xdg-open) that records how it was called, so that a
// test sees what was handed to the desktop without there being one.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/command.h"
#include "support/patience.h"

namespace testsupport {

// Writes an executable `xdg-open` into `bin` (created) that writes its argument count, then
// its arguments, one a line, to `record`; the record appears whole, renamed into place.
inline void writeRecordingOpener(const std::filesystem::path& bin,
                                 const std::filesystem::path& record) {
    std::filesystem::create_directories(bin);
    const std::string part = record.string() + ".part";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << shellQuote(part) << " && mv "
               << shellQuote(part) << " " << shellQuote(record) << "\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
}

struct OpenerCall {
    std::string count;     // how many arguments, as text; empty when there was no call in time
    std::string argument;  // the first one
};

// The call the opener recorded, waited for as long as kPatienceMs: it runs detached from the
// caller.
inline OpenerCall waitForOpenerCall(const std::filesystem::path& record) {
    for (int i = 0; i < kPatienceMs / 10 && !std::filesystem::exists(record); ++i) usleep(10000);
    OpenerCall call;
    std::ifstream in(record);
    std::getline(in, call.count);
    std::getline(in, call.argument);
    return call;
}

}  // namespace testsupport
