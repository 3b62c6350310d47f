// SPDX-License-Identifier: GPL-2.0-or-later
// The readers and writers behind CxImage::Decode and CxImage::Encode, one format per file.
//
// A reader decodes frame `frame` of the data into `image`. On failure it leaves the picture
// empty (CxImage::Destroy), may still have set the frame count (GIF, ICO, TIFF count their
// frames before decoding one) and returns a short message such as "bmp: palette past end of
// file" with its code: kNotThisFormat when the data is not of the reader's format (another
// reader may take it), kDamaged when it is but cannot be decoded, kUnsupported for a variant
// not read here, kTooLarge over the pixel budget, kOutOfMemory. Readers never throw;
// std::bad_alloc is caught at the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/ximage.h"
#include "platform/status.h"

namespace codecs {

using Bytes = std::span<const uint8_t>;

// Files larger than this are not read: no picture the pixel budget admits needs more.
inline constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

tessaline::Status ReadBmp(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadJpg(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadIco(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadGif(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadPng(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadTif(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadTga(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadPcx(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadWbmp(Bytes data, int32_t frame, CxImage& image);
// Windows metafiles: WMF (placeable or not) and EMF, told apart by their content.
tessaline::Status ReadWmf(Bytes data, int32_t frame, CxImage& image);
// The frames of an APNG (ReadPng hands them here), a WebP (still or animated) and an AVIF
// (still or a sequence), each composed as the format says.
tessaline::Status ReadApng(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadWebp(Bytes data, int32_t frame, CxImage& image);
tessaline::Status ReadAvif(Bytes data, int32_t frame, CxImage& image);

// The size to read a picture at, picked from its upright size (after its orientation tag)
// once the header has been read. False keeps the picture's own size.
using ResampleSize =
    std::function<bool(long shownWidth, long shownHeight, long& width, long& height)>;

// Decoding straight to another size: the picture Read followed by CxImage::Resample(width,
// height, 1) makes, without ever holding the whole source picture; `size` picks width and
// height. `image` comes in empty, carrying the descriptive information a decode starts from.
// kUnsupported means the file is better read whole (an interlaced PNG, sub-byte pixels, the
// same size); any failure leaves the caller to read the file the ordinary way.
tessaline::Status ReadJpgResampled(Bytes data, const ResampleSize& size, CxImage& image);
tessaline::Status ReadPngResampled(Bytes data, const ResampleSize& size, CxImage& image);
// A JPEG decoded whole at the smallest of libjpeg's DCT scales (1/8 to 8/8) that gives at
// least the size `least` picks (false: the whole size), then turned upright.
tessaline::Status ReadJpgReduced(Bytes data, const ResampleSize& least, CxImage& image);

// Writers append the whole file to `out` (which the caller passes empty). A picture they
// cannot store (none, or a depth or size the format does not hold) gives kUnsupported or
// kTooLarge.
tessaline::Status WriteBmp(const CxImage& image, std::vector<uint8_t>& out);
tessaline::Status WriteGif(const CxImage& image, std::vector<uint8_t>& out);
tessaline::Status WriteJpg(const CxImage& image, std::vector<uint8_t>& out);
tessaline::Status WriteIco(const CxImage& image, std::vector<uint8_t>& out);
tessaline::Status WriteTga(const CxImage& image, std::vector<uint8_t>& out);
tessaline::Status WritePng(const CxImage& image, std::vector<uint8_t>& out);

}  // namespace codecs
