// SPDX-License-Identifier: GPL-2.0-or-later
// Bounded reading of file bytes and overflow-checked size arithmetic for the readers.
//
// Every reader parses through a ByteCursor: a read past the end of the data fails instead of
// touching memory that is not there, and the failure is sticky, so a parser can read a whole
// header and check ok() once. Sizes derived from header fields go through the checked helpers
// below before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace codecs {

// ---- overflow-checked arithmetic ----

// a * b into out; false (out untouched) when the product does not fit 64 bits.
inline bool checkedMul(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
    out = a * b;
    return true;
}

// a + b into out; false (out untouched) when the sum does not fit 64 bits.
inline bool checkedAdd(uint64_t a, uint64_t b, uint64_t& out) {
    if (b > std::numeric_limits<uint64_t>::max() - a) return false;
    out = a + b;
    return true;
}

// Bytes of one DIB row (padded to 4) of this width and depth; false on overflow.
inline bool checkedDibStride(uint64_t width, uint32_t depth, uint64_t& stride) {
    uint64_t bits;
    if (!checkedMul(width, depth, bits) || !checkedAdd(bits, 31, bits)) return false;
    stride = bits / 32 * 4;
    return true;
}

// Bytes of an unpadded row: ceil(width * bitsPerPixel / 8); false on overflow.
inline bool checkedPackedStride(uint64_t width, uint32_t bitsPerPixel, uint64_t& stride) {
    uint64_t bits;
    if (!checkedMul(width, bitsPerPixel, bits) || !checkedAdd(bits, 7, bits)) return false;
    stride = bits / 8;
    return true;
}

// stride * height, refused when it overflows or exceeds `cap` bytes.
inline bool checkedTotal(uint64_t stride, uint64_t height, uint64_t cap, uint64_t& total) {
    uint64_t t;
    if (!checkedMul(stride, height, t) || t > cap) return false;
    total = t;
    return true;
}

// ---- bounded reader ----

class ByteCursor {
  public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> data, size_t pos = 0) : m_data(data) {
        if (pos > data.size()) {
            m_pos = data.size();
            m_ok = false;
        } else {
            m_pos = pos;
        }
    }

    // False once any read, skip or seek went past the end; stays false.
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    size_t size() const { return m_data.size(); }
    size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool has(uint64_t n) const { return n <= remaining(); }
    std::span<const uint8_t> data() const { return m_data; }
    std::span<const uint8_t> rest() const { return m_data.subspan(m_pos); }

    bool seek(uint64_t pos) {
        if (pos > m_data.size()) return fail();
        m_pos = static_cast<size_t>(pos);
        return true;
    }
    bool skip(uint64_t n) {
        if (!has(n)) return fail();
        m_pos += static_cast<size_t>(n);
        return true;
    }

    // The next n bytes as a view (advancing past them); empty and failed when short.
    std::span<const uint8_t> take(uint64_t n) {
        if (!has(n)) {
            fail();
            return {};
        }
        auto s = m_data.subspan(m_pos, static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return s;
    }
    bool read(void* dst, size_t n) {
        if (!has(n)) return fail();
        if (n) std::memcpy(dst, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }

    // Value reads: 0 when short (and ok() turns false).
    uint8_t u8() {
        if (!has(1)) return fail(), 0;
        return m_data[m_pos++];
    }
    uint16_t u16le() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32le() { return static_cast<uint32_t>(le(4)); }
    int16_t i16le() { return static_cast<int16_t>(u16le()); }
    int32_t i32le() { return static_cast<int32_t>(u32le()); }
    uint16_t u16be() { return static_cast<uint16_t>(be(2)); }
    uint32_t u32be() { return static_cast<uint32_t>(be(4)); }
    int32_t i32be() { return static_cast<int32_t>(u32be()); }

    // Looks ahead without moving; 0 when short, without failing the cursor.
    uint8_t peek(size_t ahead = 0) const { return ahead < remaining() ? m_data[m_pos + ahead] : 0; }

  private:
    bool fail() {
        m_ok = false;
        return false;
    }
    uint64_t le(size_t n) {
        if (!has(n)) return fail(), 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(m_data[m_pos + i]) << (8 * i);
        m_pos += n;
        return v;
    }
    uint64_t be(size_t n) {
        if (!has(n)) return fail(), 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | m_data[m_pos + i];
        m_pos += n;
        return v;
    }

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Little-endian loads at a fixed offset, for formats parsed by absolute position; the caller
// has checked that offset + width fits the data.
inline uint16_t loadU16le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadU32le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Little-endian stores for the writers, appending to a byte vector.
template <class Vec>
inline void putU8(Vec& out, uint8_t v) {
    out.push_back(v);
}
template <class Vec>
inline void putU16le(Vec& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
template <class Vec>
inline void putU32le(Vec& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace codecs
