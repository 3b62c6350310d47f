// SPDX-License-Identifier: GPL-2.0-or-later
// A frame's failure keeps its code from the reader or the encoder to the render's front end:
// a missing file, a damaged one and a picture the encoder refuses stay apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/render_engine.h"
#include "list/picture_list.h"
#include "support/avi_choice.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tessaline::ErrorCode;

// A 24-bit BMP of 8 x 8, mid grey.
std::vector<uint8_t> greyBmp() {
    std::vector<uint8_t> out(54 + 8 * 8 * 3, 0x80);
    const uint8_t header[54] = {'B', 'M', 0xF6, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                8,   0,   0,    0, 8, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                                0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};
    std::copy(std::begin(header), std::end(header), out.begin());
    return out;
}

struct Stepped {
    std::vector<tessaline::Status> statuses;
    RenderFinishResult finish;
};

Stepped render(CPictureList& list, OutputType type, const fs::path& out, int side) {
    Stepped run;
    RenderEngine engine;
    engine.SetSettings(out.string(), side, side, list, 15.0f, type);
    engine.SetWorkerCount(1);
    if (!engine.Begin(testsupport::kUncompressed).ok()) return run;
    while (!engine.IsComplete()) {
        const RenderStepResult step = engine.Step();
        if (!step.rendered) break;
        run.statuses.push_back(step.status);
    }
    run.finish = engine.Finish();
    return run;
}

TEST(RenderStatus, ReadersAndEncodersKeepTheirCodes) {
    testsupport::TempDir dir;
    for (const char* name : {"fine.bmp", "missing.bmp", "damaged.bmp"}) {
        testsupport::writeFile(dir.path() / name, greyBmp());
    }
    CPictureList list;
    for (const char* name : {"fine.bmp", "missing.bmp", "damaged.bmp"}) {
        ASSERT_GT(list.AddFile((dir.path() / name).c_str()), 0) << name;
    }
    // Gone, and cut short after it was added.
    fs::remove(dir.path() / "missing.bmp");
    fs::resize_file(dir.path() / "damaged.bmp", 60);

    const Stepped run = render(list, OutputType::BmpSequence, dir.path() / "seq", 8);
    ASSERT_EQ(run.statuses.size(), 3u);
    EXPECT_TRUE(run.statuses[0].ok()) << run.statuses[0].message();
    EXPECT_EQ(run.statuses[1].code(), ErrorCode::kIo) << run.statuses[1].message();
    EXPECT_NE(run.statuses[1].message().find("missing.bmp"), std::string::npos)
        << run.statuses[1].message();
    EXPECT_EQ(run.statuses[2].code(), ErrorCode::kDamaged) << run.statuses[2].message();

    // An icon larger than the format holds: the encoder refuses every picture.
    CPictureList one;
    ASSERT_GT(one.AddFile((dir.path() / "fine.bmp").c_str()), 0);
    const Stepped icons = render(one, OutputType::IcoSequence, dir.path() / "icons", 300);
    ASSERT_EQ(icons.statuses.size(), 1u);
    EXPECT_EQ(icons.statuses[0].code(), ErrorCode::kUnsupported) << icons.statuses[0].message();
}

}  // namespace
