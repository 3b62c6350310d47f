// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/codecs/row_resampler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/reference_walk.h"

namespace codecs {
namespace {

int normalOrientation(int orientation) {
    return orientation >= 2 && orientation <= 8 ? orientation : 1;
}

}  // namespace

bool RowResampler::Applies(uint32_t storedWidth, uint32_t storedHeight, int orientation,
                           long outWidth, long outHeight) {
    if (storedWidth == 0 || storedHeight == 0 || outWidth <= 0 || outHeight <= 0) return false;
    const bool across = normalOrientation(orientation) >= 5;
    const long shownWidth = across ? storedHeight : storedWidth;
    const long shownHeight = across ? storedWidth : storedHeight;
    return shownWidth != outWidth || shownHeight != outHeight;
}

bool RowResampler::Start(uint32_t storedWidth, uint32_t storedHeight, int orientation,
                         long outWidth, long outHeight, uint32_t depth, const RGBQUAD* palette,
                         bool alpha, const ImageInfo& info) {
    const int o = normalOrientation(orientation);
    const long w = storedWidth, h = storedHeight;
    m_across = o >= 5;
    m_outWidth = outWidth;
    m_outHeight = outHeight;
    m_bytes = depth == 8 ? 1 : 3;

    // The picture Resample makes: a new one carrying the source's information.
    m_out = CxImage();
    m_out.Info() = info;
    if (!m_out.Create(static_cast<uint32_t>(outWidth), static_cast<uint32_t>(outHeight), depth,
                      info.formatCode))
        return false;
    if (depth == 8) m_out.SetPalette(palette, 256);
    if (alpha && !m_out.AlphaCreate()) return false;

    // The upright picture's size, and which of its pixels each output pixel takes: Resample
    // counts rows from the bottom, so the top output row reads the upright row
    // shownHeight - 1 - ResampleSource(outHeight - 1, yScale).
    const long shownWidth = m_across ? h : w;
    const long shownHeight = m_across ? w : h;
    const float xScale = imaging::ResampleScale(shownWidth, outWidth);
    const float yScale = imaging::ResampleScale(shownHeight, outHeight);
    auto shownX = [&](long x) {
        return std::min(imaging::ResampleSource(x, xScale), shownWidth - 1);
    };
    auto shownY = [&](long top) {
        return shownHeight - 1 -
               std::min(imaging::ResampleSource(outHeight - 1 - top, yScale), shownHeight - 1);
    };
    // Where an upright pixel sits in the stored picture (both counted from the top left).
    // Orientations 1..4 keep rows as rows; 5..8 make the upright x a stored row and the
    // upright y a stored column.
    auto storedRow = [&](long v) {
        const bool flip = m_across ? (o == 6 || o == 7) : (o == 3 || o == 4);
        return static_cast<uint32_t>(flip ? h - 1 - v : v);
    };
    auto storedColumn = [&](long v) {
        const bool flip = m_across ? (o == 7 || o == 8) : (o == 2 || o == 3);
        return static_cast<uint32_t>(flip ? w - 1 - v : v);
    };

    const long lines = m_across ? outWidth : outHeight;
    const long along = m_across ? outHeight : outWidth;
    m_lines.clear();
    m_lines.reserve(static_cast<size_t>(lines));
    for (long i = 0; i < lines; ++i)
        m_lines.emplace_back(storedRow(m_across ? shownX(i) : shownY(i)), static_cast<uint32_t>(i));
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_columns.resize(static_cast<size_t>(along));
    for (long j = 0; j < along; ++j)
        m_columns[static_cast<size_t>(j)] = storedColumn(m_across ? shownY(j) : shownX(j));
    // Where each stored row's lines start, so that a row is looked up at once.
    m_first.assign(size_t(storedHeight) + 1, 0);
    size_t at = 0;
    for (uint32_t y = 0; y <= storedHeight; ++y) {
        while (at < m_lines.size() && m_lines[at].first < y) ++at;
        m_first[y] = static_cast<uint32_t>(at);
    }
    return true;
}

bool RowResampler::Wants(uint32_t y) const {
    return size_t(y) + 1 < m_first.size() && m_first[y] != m_first[y + 1];
}

void RowResampler::Put(uint32_t y, const uint8_t* pixels, const uint8_t* alpha) {
    if (!Wants(y)) return;
    const bool withAlpha = alpha && m_out.AlphaIsValid();
    const size_t along = m_columns.size();
    for (uint32_t k = m_first[y]; k < m_first[y + 1]; ++k) {
        const long line = m_lines[k].second;
        if (!m_across) {
            // One output row, top row first.
            const long row = m_outHeight - 1 - line;
            uint8_t* d = m_out.GetBits(static_cast<int32_t>(row));
            if (m_bytes == 3) {
                for (size_t j = 0; j < along; ++j, d += 3)
                    std::memcpy(d, pixels + size_t(m_columns[j]) * 3, 3);
            } else {
                for (size_t j = 0; j < along; ++j) d[j] = pixels[m_columns[j]];
            }
            if (withAlpha) {
                uint8_t* a = m_out.AlphaGetPointer(0, row);
                for (size_t j = 0; j < along; ++j) a[j] = alpha[m_columns[j]];
            }
        } else {
            // One output column: position j along it is output row j from the top.
            for (size_t j = 0; j < along; ++j) {
                const long row = m_outHeight - 1 - static_cast<long>(j);
                uint8_t* d = m_out.GetBits(static_cast<int32_t>(row)) + size_t(line) * m_bytes;
                std::memcpy(d, pixels + size_t(m_columns[j]) * m_bytes, m_bytes);
                if (withAlpha) m_out.AlphaGetPointer(line, row)[0] = alpha[m_columns[j]];
            }
        }
    }
}

void RowResampler::Finish(CxImage& image) {
    if (m_bytes == 1) {
        // Resample's 8-bit road: duplicate colours collapse onto their first index, and the
        // remembered lookup holds the colour of the last pixel written (top right).
        const RGBQUAD* pal = m_out.GetPalette();
        const std::array<uint8_t, 256> remap = imaging::FirstIndexOfEachColour(pal);
        const int32_t top = static_cast<int32_t>(m_outHeight - 1);
        const long right = m_outWidth - 1;
        RGBQUAD last = pal[m_out.GetBits(top)[right]];
        if (m_out.AlphaIsValid()) last.rgbReserved = m_out.AlphaGetPointer(right, top)[0];
        for (long y = 0; y < m_outHeight; ++y) {
            uint8_t* d = m_out.GetBits(static_cast<int32_t>(y));
            for (long x = 0; x < m_outWidth; ++x) d[x] = remap[d[x]];
        }
        m_out.Info().lastColor = last;
        m_out.Info().lastIndex = m_out.GetBits(top)[right];
        m_out.Info().lastValid = true;
    }
    image.Transfer(m_out);
}

}  // namespace codecs
