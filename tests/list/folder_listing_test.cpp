// SPDX-License-Identifier: GPL-2.0-or-later
// Which files a folder gives and in what order: one listing for "Add Dir" and the command line.
#include "list/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Checks three layers of folder listing: the test on a file name's extension, the comparison that
// orders names, and the listing that applies both to real folders. The first two run on plain
// strings, while the listing tests build a scratch folder and compare the whole result vector.
// Failures must come back as a status, with the caller's vector left empty.
TEST(FolderListing, TakesThePictureAndVideoExtensionsInAnyCase) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"a.bmp", true},     {"a.JPG", true},   {"a.jpeg", true},  {"a.Gif", true},
        {"a.png", true},     {"a.tga", true},   {"a.ICO", true},   {"a.tif", true},
        {"a.TIFF", true},    {"a.pcx", true},   {"a.wbmp", true},  {"a.wmf", true},
        {"a.emf", true},     {"e.Mov", true},   {"a.mpg", true},   {"a.AVI", true},
        {"b.txt", false},    {"c", false},      {"a.", false},     {"a.png.txt", false},
        {"a.txt.png", true}, {".png", true},    {"a.jpe", false},  {"a.mpeg", true},
        {"a.mp4", true},     {"a.WebM", true},  {"a.mkv", true},   {"a.m2ts", true},
        {"a.webp", true},    {"a.apng", true},  {"a.avif", true},  {"a.heic", false},
        {"a.svg", false},    {"a. png", false}, {"a.png ", false},
    };
    // Only the text after the last dot decides, so "a.txt.png" passes and "a.png.txt" does not.
    // Spaces are not trimmed, and a bare ".png" counts as having an extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAcceptedFileName(c.name), c.accepted);
    }
}

// Digit runs compare by value: 2 < 10 puts img2 before img10, and in "x9" and "x009a" the runs tie
// at 9, so the shorter rest comes first. Case matters only to break a tie, as with IMG1 and img1.
TEST(FolderListing, NaturalOrder) {
    const struct {
        const char* a;
        const char* b;
    } ordered[] = {
        {"img2.png", "img10.png"}, {"img02.png", "img3.png"},
        {"a.png", "B.png"},        {"B.png", "c.png"},
        {"x9", "x009a"},           {"IMG1.png", "img1.png"},
        {"img1.png", "img1a.png"}, {"9", "a"},
        {"a1b2", "a1b10"},
    };
    for (const auto& o : ordered) {
        SCOPED_TRACE(std::string(o.a) + " < " + o.b);
        EXPECT_TRUE(NaturalLess(o.a, o.b));
        EXPECT_FALSE(NaturalLess(o.b, o.a));
    }
    // Sorting needs a strict order, so a name must not be less than itself.
    EXPECT_FALSE(NaturalLess("same.png", "same.png"));
}

TEST(FolderListing, ListsAcceptedFilesInNaturalOrderWithoutSubfolders) {
    testsupport::TempDir dir;
    for (const char* name : {"A.JPG", "b.txt", "c", "e.Mov", "img10.png", "img2.png", "f.gif"}) {
        std::ofstream(dir / name) << "x";
    }
    // Its name passes the extension test, so only its being a folder keeps it out.
    fs::create_directories(dir / "d.png");  // a folder named like a picture
    std::ofstream(dir / "d.png" / "inner.png") << "x";
    // New files are appended and sorted among themselves: this entry stays first although "A.JPG"
    // would sort before it.
    std::vector<std::string> files{"already there"};
    const tessaline::Status listed = ListFolderFiles(dir.path().string(), files);
    ASSERT_TRUE(listed.ok()) << listed.message();
    const std::vector<std::string> expected{
        "already there",   dir.file("A.JPG"),    dir.file("e.Mov"),
        dir.file("f.gif"), dir.file("img2.png"), dir.file("img10.png"),
    };
    EXPECT_EQ(files, expected);

    // The root of a tree gives no doubled separator.
    files.clear();
    ASSERT_TRUE(ListFolderFiles((dir.path() / "d.png").string() + "/", files).ok());
    EXPECT_EQ(files, std::vector<std::string>{(dir.path() / "d.png" / "inner.png").string()});
}

TEST(FolderListing, UnreadableFolderGivesNothingAndAReason) {
    testsupport::TempDir dir;
    std::ofstream(dir / "plain.png") << "x";
    // The second path exists and has an accepted name, but is no folder.
    for (const std::string& folder : {dir.file("missing"), dir.file("plain.png"), std::string()}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> files;
        const tessaline::Status listed = ListFolderFiles(folder, files);
        EXPECT_EQ(listed.code(), tessaline::ErrorCode::kIo);
        EXPECT_TRUE(files.empty());
        EXPECT_NE(listed.message().find("cannot read the folder"), std::string::npos)
            << listed.message();
    }
}
