// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the output tests: a private folder, running the independent tools (ffprobe,
// ffmpeg, python3 PIL) over what we wrote, and frame files made by PIL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace media_tools {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it.
using TempDir = testsupport::TempDir;

using testsupport::CommandResult;
using testsupport::python;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::writeFile;

// ffprobe's key=value lines for the first video stream.
inline std::map<std::string, std::string> probeVideo(const fs::path& file) {
    const CommandResult r = runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_frames,"
        "pix_fmt "
        "-of default=noprint_wrappers=1 " +
        shellQuote(file));
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (r.status != 0) fields["error"] = "ffprobe failed";
    return fields;
}

// Every frame of the file decoded by ffmpeg into packed rows, top row first.
inline std::string decodeFrames(const fs::path& file, const char* pixelFormat = "bgr24") {
    return runCommand("ffmpeg -v error -i " + shellQuote(file) + " -f rawvideo -pix_fmt " +
                      pixelFormat + " -")
        .output;
}

// Frame files as another program writes them: PIL's GIF encoder (8-bit, interlaced from 16
// rows on) and its JPEG encoder at quality 75. Frame k's pixels depend on k, so frames differ.
//   kind "gif": palette entry i = (i, 255 - i, (i * 7) % 256); index (x + 3y + 17k) % 256.
//   "gif-palette": as "gif", but frame 1 has the reversed palette and frame 2 keeps index 5
//   transparent.
//   kind "jpg": a smooth RGB gradient shifted by k.
inline bool makeFrames(const fs::path& dir, const std::string& kind, int count, int width,
                       int height) {
    static const char* kScript = R"PY(
import sys
from PIL import Image
folder, kind, count, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
base = []
for i in range(256):
    base += [i, 255 - i, (i * 7) % 256]
for k in range(count):
    if kind == "jpg":
        im = Image.new("RGB", (w, h))
        im.putdata([((x * 255 // max(w - 1, 1) + 20 * k) % 256, y * 255 // max(h - 1, 1), 128)
                    for y in range(h) for x in range(w)])
        im.save("%s/temp%03d.jpg" % (folder, k), quality=75)
        continue
    im = Image.new("P", (w, h))
    im.putdata([(x + 3 * y + 17 * k) % 256 for y in range(h) for x in range(w)])
    palette = base
    extra = {}
    if kind == "gif-palette" and k == 1:
        palette = base[::-1]
    if kind == "gif-palette" and k == 2:
        extra["transparency"] = 5
    im.putpalette(palette)
    im.save("%s/temp%03d.gif" % (folder, k), optimize=False, **extra)
)PY";
    const CommandResult r =
        testsupport::runPython(dir, kScript,
                               shellQuote(dir) + " " + kind + " " + std::to_string(count) + " " +
                                   std::to_string(width) + " " + std::to_string(height));
    return r.status == 0;
}

}  // namespace media_tools
