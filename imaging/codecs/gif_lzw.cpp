// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/codecs/gif_lzw.h"

#include <algorithm>
#include <cstdint>

namespace codecs {

namespace {
constexpr int kMaxCodes = 4096;  // a 12-bit table
constexpr int kNone = -1;

// The loss's bound grows with the square of the level: at 200 a colour may move by 60
// levels of RGB distance, at 80 by 24.
constexpr int kBoundAt200 = 60 * 60;

// The error carried to the next pixel is this share of what the pixel lost, and never more
// than kCarryClamp on a channel, so that an edge's large error does not trail into its
// neighbours.
constexpr int kCarryNumerator = 1;
constexpr int kCarryDenominator = 2;
constexpr int kCarryClamp = 16;

// Once the first path through the table has ended, the match looks at up to this many other
// table entries for a longer string.
constexpr int kExtraVisits = 48;

int bitLength(int value) {
    return 32 - __builtin_clz(static_cast<unsigned>(value));
}

}  // namespace

int GifLossBound(int level) {
    const int l = std::clamp(level, 0, kGifLossMax);
    return static_cast<int>(int64_t{kBoundAt200} * l * l / (kGifLossMax * kGifLossMax));
}

struct GifLzwEncoder::Tables {
    // The code table as a tree: a code's string is its parent's and one more index.
    int16_t firstChild[kMaxCodes];
    int16_t nextSibling[kMaxCodes];
    int16_t parent[kMaxCodes];
    uint8_t value[kMaxCodes];  // the index the code adds to its parent's string
    uint8_t first[kMaxCodes];  // the first index of the code's string

    // The loss: per index its colour, whether it has one, and per pair whether the second may
    // stand for the first.
    int color[256][3];
    bool exactOnly[256];
    uint8_t near[256 * 256];
    uint8_t nearList[256 * 256];  // per index, the indices that may stand for it
    int nearCount[256];
    bool lossy = false;
    int bound = 0;
    // The transparent index when what it means is given per pixel (else kNone), and that.
    int under = kNone;
    const uint8_t* underShown = nullptr;
    const uint8_t* underMeant = nullptr;
    uint8_t everyIndex[256];

    // The match's path through the table, one step per pixel.
    struct Step {
        int node;      // the code matched so far (kNone before the first pixel)
        int x;         // the column of the next pixel
        int err[3];    // the error carried into the next pixel
        int iter;      // where the search of the alternatives has got to
        int picked;    // the code taken first (the closest), skipped among the alternatives
        bool started;  // the closest has been taken
    };
    Step path[kMaxCodes + 2];

    // The bits written so far and the data sub-block being filled.
    uint32_t bits = 0;
    int bitCount = 0;
    uint8_t block[255];
    int blockSize = 0;
    std::vector<uint8_t>* out = nullptr;

    void putCode(int code, int width) {
        bits |= static_cast<uint32_t>(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            putByte(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    void putByte(uint8_t byte) {
        block[blockSize++] = byte;
        if (blockSize == 255) flushBlock();
    }
    void flushBlock() {
        if (blockSize == 0) return;
        out->push_back(static_cast<uint8_t>(blockSize));
        out->insert(out->end(), block, block + blockSize);
        blockSize = 0;
    }

    void setLoss(const GifLzwLoss* loss, int symbols) {
        lossy = loss && loss->level > 0 && loss->colors && loss->colorCount > 0;
        bound = lossy ? GifLossBound(loss->level) : 0;
        under = lossy && loss->underShown && loss->underMeant && loss->transparent >= 0 &&
                        loss->transparent < symbols
                    ? loss->transparent
                    : kNone;
        underShown = under != kNone ? loss->underShown : nullptr;
        underMeant = under != kNone ? loss->underMeant : nullptr;
        for (int i = 0; i < 256; ++i) everyIndex[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < symbols; ++i) {
            exactOnly[i] = !lossy || i >= loss->colorCount || i == loss->transparent;
            if (exactOnly[i]) continue;
            for (int c = 0; c < 3; ++c) color[i][c] = loss->colors[3 * i + c];
        }
        for (int p = 0; p < symbols; ++p) {
            uint8_t* row = near + p * 256;
            nearCount[p] = 0;
            for (int q = 0; q < symbols; ++q) {
                bool ok = p == q;
                if (!ok && !exactOnly[p] && !exactOnly[q])
                    ok = distance(color[p], color[q]) <= bound;
                row[q] = ok;
                if (ok) nearList[p * 256 + nearCount[p]++] = static_cast<uint8_t>(q);
            }
        }
    }

    static int distance(const int* a, const int* b) {
        const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
        return dr * dr + dg * dg + db * db;
    }
};

GifLzwEncoder::GifLzwEncoder() : m(std::make_unique<Tables>()) {}
GifLzwEncoder::~GifLzwEncoder() = default;

void GifLzwEncoder::Encode(const uint8_t* indices, int width, int height, int minCodeSize,
                           const GifLzwLoss* loss, std::vector<uint8_t>& out,
                           std::vector<uint8_t>* coded) {
    Tables& t = *m;
    const int codeSize = std::clamp(minCodeSize, 2, 8);
    const int symbols = 1 << codeSize;
    const int mask = symbols - 1;
    const int clearCode = symbols;
    const int endCode = symbols + 1;
    const size_t count =
        width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    t.setLoss(loss, symbols);
    t.out = &out;
    t.bits = 0;
    t.bitCount = 0;
    t.blockSize = 0;

    // The width of the code emitted `sinceClear` codes after the last clear code: one bit more
    // than the largest code the decoder's table can hold by then.
    const auto widthAt = [&](int sinceClear) {
        return sinceClear == 0 ? codeSize + 1 : std::min(12, bitLength(endCode + sinceClear));
    };
    const auto resetTable = [&]() {
        for (int i = 0; i < symbols; ++i) {
            t.firstChild[i] = kNone;
            t.parent[i] = kNone;
            t.value[i] = static_cast<uint8_t>(i);
            t.first[i] = static_cast<uint8_t>(i);
        }
    };

    resetTable();
    t.putCode(clearCode, codeSize + 1);
    int sinceClear = 0;
    int previous = kNone;
    int carried[3] = {0, 0, 0};
    const size_t rowLength = static_cast<size_t>(std::max(width, 1));

    size_t pos = 0;
    while (pos < count) {
        // The longest string in the table that codes the pixels from `pos` within the bound
        // (starting with `onlyRoot` when that is given), its first index and the error it
        // carries on.
        int bestCode = indices[pos] & mask;
        int bestRoot = bestCode;
        size_t bestLength = 0;
        int bestErr[3] = {0, 0, 0};
        const auto match = [&](int onlyRoot) {
            bestLength = 0;
            const size_t longest = std::min(count - pos, static_cast<size_t>(kMaxCodes));
            int depth = 0;
            Tables::Step* path = t.path;
            path[0] = {kNone,
                       static_cast<int>(pos % rowLength),
                       {carried[0], carried[1], carried[2]},
                       0,
                       kNone,
                       false};
            bool backtracking = false;
            int visits = kExtraVisits;
            while (depth >= 0) {
                Tables::Step& step = path[depth];
                const size_t at = pos + static_cast<size_t>(depth);
                if (static_cast<size_t>(depth) >= longest || (backtracking && visits <= 0)) {
                    --depth;
                    backtracking = true;
                    continue;
                }
                const int p = indices[at] & mask;
                // The transparent index's colours here, when they are known.
                int shown[3] = {0, 0, 0}, meant[3] = {0, 0, 0};
                bool shownKnown = false, meantKnown = false;
                if (t.under != kNone) {
                    const uint8_t* s = t.underShown + 4 * at;
                    const uint8_t* m = t.underMeant + 4 * at;
                    shownKnown = s[3] != 0;
                    meantKnown = m[3] != 0;
                    for (int c = 0; c < 3; ++c) shown[c] = s[c], meant[c] = m[c];
                }
                const bool transparent = p == t.under;
                const bool approximate = transparent ? meantKnown : !t.exactOnly[p];
                const int* own = transparent ? meant : t.color[p];
                int target[3] = {0, 0, 0};
                if (approximate) {
                    const bool rowStart = step.x == 0;
                    for (int c = 0; c < 3; ++c) target[c] = own[c] + (rowStart ? 0 : step.err[c]);
                }
                // The colour index q shows here; null for one without a colour.
                const auto colorOf = [&](int q) -> const int* {
                    if (q == t.under) return shownKnown ? shown : nullptr;
                    return t.exactOnly[q] ? nullptr : t.color[q];
                };
                // A candidate code stands for the pixel when it adds the pixel's own index, or a
                // colour within the bound both of the pixel's colour and of it with the error
                // carried in. How far it lies from the colour wanted (0 for the pixel's own
                // index without a loss), or -1 when it does not stand for the pixel.
                const auto miss = [&](int q) -> int {
                    if (!approximate) return q == p ? 0 : -1;
                    const int* c;
                    if (!transparent && q != t.under) {
                        if (!t.near[p * 256 + q]) return -1;
                        c = t.color[q];
                    } else {
                        c = colorOf(q);
                        if (!c) return q == p ? 0 : -1;
                        if (q != p && Tables::distance(c, own) > t.bound) return -1;
                    }
                    const int d = Tables::distance(c, target);
                    return d <= t.bound || q == p ? d : -1;
                };
                int next = kNone;
                if (depth == 0) {
                    // The string's first index: any index that stands for the pixel (any at
                    // all for a transparent one, and the transparent index for another).
                    const uint8_t* list = transparent ? t.everyIndex : t.nearList + p * 256;
                    const int listed = transparent ? symbols : t.nearCount[p];
                    const int n = listed + (!transparent && shownKnown && approximate ? 1 : 0);
                    const auto candidate = [&](int i) { return i < listed ? list[i] : t.under; };
                    if (onlyRoot != kNone) {
                        if (!step.started) next = onlyRoot;
                        step.started = true;
                    } else if (!step.started) {
                        step.started = true;
                        int bestMiss = 0;
                        for (int i = 0; i < n; ++i) {
                            const int q = candidate(i);
                            const int d = miss(q);
                            if (d < 0) continue;
                            if (next == kNone || d < bestMiss || (d == bestMiss && q == p)) {
                                next = q;
                                bestMiss = d;
                            }
                        }
                        step.picked = next;
                    } else {
                        while (step.iter < n) {
                            const int q = candidate(step.iter++);
                            if (q != step.picked && miss(q) >= 0) {
                                next = q;
                                break;
                            }
                        }
                    }
                } else if (!step.started) {
                    step.started = true;
                    int bestMiss = 0;
                    for (int c = t.firstChild[step.node]; c != kNone; c = t.nextSibling[c]) {
                        const int q = t.value[c];
                        const int d = miss(q);
                        if (d < 0) continue;
                        if (next == kNone || d < bestMiss || (d == bestMiss && q == p)) {
                            next = c;
                            bestMiss = d;
                        }
                    }
                    step.picked = next;
                    step.iter = t.firstChild[step.node];
                } else {
                    while (step.iter != kNone) {
                        const int c = step.iter;
                        step.iter = t.nextSibling[c];
                        if (c != step.picked && miss(t.value[c]) >= 0) {
                            next = c;
                            break;
                        }
                    }
                }
                if (next == kNone) {
                    --depth;
                    backtracking = true;
                    continue;
                }
                if (backtracking) --visits;
                Tables::Step& child = path[depth + 1];
                child = {next, step.x + 1 == width ? 0 : step.x + 1, {0, 0, 0}, 0, kNone, false};
                const int* chosen = approximate ? colorOf(t.value[next]) : nullptr;
                if (chosen) {
                    for (int c = 0; c < 3; ++c) {
                        const int lost =
                            (target[c] - chosen[c]) * kCarryNumerator / kCarryDenominator;
                        child.err[c] = std::clamp(lost, -kCarryClamp, kCarryClamp);
                    }
                }
                ++depth;
                if (static_cast<size_t>(depth) > bestLength) {
                    bestLength = static_cast<size_t>(depth);
                    bestCode = next;
                    bestRoot = path[1].node;
                    std::copy_n(child.err, 3, bestErr);
                    if (bestLength == longest) break;
                }
            }
        };
        match(kNone);

        int added = kNone;
        if (previous != kNone) {
            // The entry the decoder makes on reading this code: the previous string and the
            // first index of this one. It is made before this code is chosen, as this code may
            // be that entry itself (when the string starts as the previous one did).
            added = endCode + sinceClear;
            t.value[added] = static_cast<uint8_t>(bestRoot);
            t.first[added] = t.first[previous];
            t.firstChild[added] = kNone;
            t.nextSibling[added] = t.firstChild[previous];
            t.parent[added] = static_cast<int16_t>(previous);
            t.firstChild[previous] = static_cast<int16_t>(added);
            if (bestRoot == t.first[previous]) match(bestRoot);
        }
        t.putCode(bestCode, widthAt(sinceClear));
        if (coded) {
            // The code's string, from its last index back to its first.
            if (coded->size() != count) coded->resize(count);
            int code = bestCode;
            for (size_t k = bestLength; k-- > 0; code = t.parent[code]) {
                (*coded)[pos + k] = t.value[code];
            }
        }
        previous = bestCode;
        ++sinceClear;
        pos += bestLength;
        std::copy_n(bestErr, 3, carried);
        if (added == kMaxCodes - 1 && pos < count) {
            t.putCode(clearCode, widthAt(sinceClear));
            resetTable();
            sinceClear = 0;
            previous = kNone;
        }
    }
    t.putCode(endCode, widthAt(sinceClear));
    if (t.bitCount > 0) t.putByte(static_cast<uint8_t>(t.bits & 0xFF));
    t.bits = 0;
    t.bitCount = 0;
    t.flushBlock();
    t.out = nullptr;
}

}  // namespace codecs
