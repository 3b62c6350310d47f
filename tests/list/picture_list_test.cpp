// SPDX-License-Identifier: GPL-2.0-or-later
// The list's index rules, moves and removal.
#include "list/picture_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "list/list_fixtures.h"

namespace {

using listtest::TempDir;

// A list of entries named a, b, c, ... made from small files that do not decode: every such
// file still becomes one entry with an empty thumbnail, whatever state the readers are in.
class NamedList : public ::testing::Test {
  protected:
    void fill(std::string_view names) { fill(list, names); }
    void fill(CPictureList& target, std::string_view names) {
        for (char name : names) {
            const std::string path = dir.file(std::string(1, name) + ".bmp");
            listtest::writeFile(path, std::string_view("no picture"));
            ASSERT_EQ(target.AddFile(path.c_str()), 1) << path;
        }
    }

    std::string order() const { return order(list); }
    // The names of the entries from head to tail.
    static std::string order(const CPictureList& source) {
        std::string names;
        for (int i = 0; i < source.GetEntryCount(); ++i) {
            const PictureEntry* e = source.GetEntry(i);
            if (e == nullptr) return names + "<null>";
            names += std::filesystem::path(e->szPath).stem().string();
        }
        return names;
    }

    TempDir dir;
    CPictureList list;
};

enum class Op { Remove, Up, Down };

struct IndexCase {
    Op op;
    int index;
    const char* expected;
};

TEST_F(NamedList, IndexRulesOfRemoveAndMoves) {
    const IndexCase cases[] = {
        {Op::Remove, 0, "bcd"},        {Op::Remove, 2, "abd"},        {Op::Remove, 3, "abc"},
        {Op::Remove, 4, "abcd"},       {Op::Remove, 5, "abcd"},       {Op::Remove, -1, "abcd"},
        {Op::Remove, INT_MIN, "abcd"}, {Op::Remove, INT_MAX, "abcd"}, {Op::Up, 1, "bacd"},
        {Op::Up, 3, "abdc"},           {Op::Up, 0, "abcd"},           {Op::Up, 4, "abcd"},
        {Op::Up, -1, "abcd"},          {Op::Up, INT_MIN, "abcd"},     {Op::Up, INT_MAX, "abcd"},
        {Op::Down, 0, "bacd"},         {Op::Down, 2, "abdc"},         {Op::Down, 3, "abcd"},
        {Op::Down, 4, "abcd"},         {Op::Down, -1, "abcd"},        {Op::Down, INT_MIN, "abcd"},
        {Op::Down, INT_MAX, "abcd"},
    };
    for (const IndexCase& c : cases) {
        const char* name = c.op == Op::Remove ? "RemoveEntry"
                           : c.op == Op::Up   ? "MoveEntryUp"
                                              : "MoveEntryDown";
        SCOPED_TRACE(std::string(name) + "(" + std::to_string(c.index) + ")");
        CPictureList abcd;
        fill(abcd, "abcd");
        switch (c.op) {
            case Op::Remove:
                abcd.RemoveEntry(c.index);
                break;
            case Op::Up:
                abcd.MoveEntryUp(c.index);
                break;
            case Op::Down:
                abcd.MoveEntryDown(c.index);
                break;
        }
        EXPECT_EQ(order(abcd), c.expected);
        EXPECT_EQ(abcd.GetEntryCount(), static_cast<int>(std::string_view(c.expected).size()));
    }
}

TEST_F(NamedList, GetEntryOutsideTheListIsNull) {
    EXPECT_EQ(list.GetEntry(0), nullptr);
    fill("abc");
    for (int index : {-1, 3, 4, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.GetEntry(index), nullptr);
        EXPECT_EQ(std::as_const(list).GetEntry(index), nullptr);
    }
    EXPECT_EQ(order(), "abc");
}

TEST_F(NamedList, MovesKeepTheSameEntriesAndThumbnails) {
    fill("abcde");
    PictureEntry* b = list.GetEntry(1);
    PictureEntry* c = list.GetEntry(2);
    const CxImage* bThumb = b->pThumbnail.get();
    const CxImage* cThumb = c->pThumbnail.get();
    ASSERT_NE(bThumb, nullptr);
    ASSERT_NE(cThumb, nullptr);

    list.MoveEntryUp(2);
    EXPECT_EQ(order(), "acbde");
    EXPECT_EQ(list.GetEntry(1), c);
    EXPECT_EQ(list.GetEntry(2), b);
    EXPECT_EQ(list.GetEntry(1)->pThumbnail.get(), cThumb);
    EXPECT_EQ(list.GetEntry(2)->pThumbnail.get(), bThumb);

    // Down twice carries c to the end, one place at a time.
    list.MoveEntryDown(1);
    list.MoveEntryDown(2);
    list.MoveEntryDown(3);
    EXPECT_EQ(order(), "abdec");
    EXPECT_EQ(list.GetEntry(4), c);
    EXPECT_EQ(list.GetEntry(4)->pThumbnail.get(), cThumb);
    EXPECT_EQ(list.GetEntry(1), b);
}

// The main window holds entry pointers across removals and additions: the records and their
// thumbnails must not move while the list grows past its room or closes up behind a removal.
TEST_F(NamedList, EntriesKeepTheirAddressesWhileTheListChanges) {
    fill("abc");
    PictureEntry* c = list.GetEntry(2);
    const CxImage* cThumb = c->pThumbnail.get();
    list.RemoveEntry(0);
    EXPECT_EQ(list.GetEntry(1), c);
    fill("defghijklmnopqrstuvwxyzDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(list.GetEntry(1), c);
    EXPECT_EQ(c->pThumbnail.get(), cThumb);
    EXPECT_EQ(std::filesystem::path(c->szPath).stem().string(), "c");
    EXPECT_EQ(order().substr(0, 4), "bcde");
}

// The leak checker of the sanitizer build watches that every image is freed exactly once,
// whether an entry carries a thumbnail, none (a video frame never shown) or a second image.
TEST_F(NamedList, RemovalAndDestructionFreeEveryImage) {
    fill("abcd");
    list.GetEntry(0)->pThumbnail.reset();
    list.GetEntry(1)->pSecondImage = std::make_unique<CxImage>();
    list.GetEntry(1)->pSecondImage->Create(8, 8, 24);
    list.GetEntry(2)->pSecondImage = std::make_unique<CxImage>();

    list.RemoveEntry(0);
    list.RemoveEntry(0);
    EXPECT_EQ(order(), "cd");
    // c keeps its second image; the list's destructor must free it and d's thumbnail.
}

TEST_F(NamedList, EachAddAppendsAtTheTail) {
    fill("ab");
    list.MoveEntryUp(1);
    fill("c");
    EXPECT_EQ(order(), "bac");
}

}  // namespace

// The moves, removals and splices the desktop's list view makes: out-of-range arguments are
// clipped or ignored, and the entries stay the same objects.
TEST_F(NamedList, MoveEntryRemoveEntriesAndInsertEntries) {
    enum class Splice { Move, RemoveRun, Insert, Extract };
    const struct {
        Splice op;
        int a;
        int b;
        const char* expected;
        const char* other = "";  // what `other` holds afterwards
    } cases[] = {
        {Splice::Extract, 1, 2, "ad", "xybc"},  {Splice::Extract, 2, 9, "ab", "xycd"},
        {Splice::Extract, -2, 3, "bcd", "xya"}, {Splice::Extract, 4, 1, "abcd", "xy"},
        {Splice::Move, 0, 3, "bcda"},           {Splice::Move, 3, 0, "dabc"},
        {Splice::Move, 1, 2, "acbd"},           {Splice::Move, 2, 2, "abcd"},
        {Splice::Move, -1, 2, "abcd"},          {Splice::Move, 1, 4, "abcd"},
        {Splice::RemoveRun, 1, 2, "ad"},        {Splice::RemoveRun, 2, 9, "ab"},
        {Splice::RemoveRun, -2, 3, "bcd"},      {Splice::RemoveRun, 1, 0, "abcd"},
        {Splice::RemoveRun, 4, 1, "abcd"},      {Splice::Insert, 0, 0, "xyabcd"},
        {Splice::Insert, 2, 0, "abxycd"},       {Splice::Insert, 4, 0, "abcdxy"},
        {Splice::Insert, 99, 0, "abcdxy"},      {Splice::Insert, -5, 0, "xyabcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " " << c.a << " " << c.b);
        CPictureList target;
        fill(target, "abcd");
        CPictureList other;
        if (c.op == Splice::Insert || c.op == Splice::Extract) fill(other, "xy");
        const PictureEntry* a = target.GetEntry(0);
        switch (c.op) {
            case Splice::Move:
                target.MoveEntry(c.a, c.b);
                break;
            case Splice::RemoveRun:
                target.RemoveEntries(c.a, c.b);
                break;
            case Splice::Insert:
                target.InsertEntries(c.a, other);
                EXPECT_EQ(other.GetEntryCount(), 0);
                break;
            case Splice::Extract:
                target.ExtractEntries(c.a, c.b, other);
                break;
        }
        EXPECT_EQ(order(target), c.expected);
        if (c.op == Splice::Extract) {
            EXPECT_EQ(order(other), c.other);
            // The entries taken out are the same objects.
            if (c.a <= 0 && c.a + c.b > 0) {
                EXPECT_EQ(other.GetEntry(2), a);
            }
        }
        // Entry "a", where it is still there, is the same object.
        for (int i = 0; i < target.GetEntryCount(); ++i) {
            if (order(target)[static_cast<size_t>(i)] == 'a') {
                EXPECT_EQ(target.GetEntry(i), a);
            }
        }
    }
}
