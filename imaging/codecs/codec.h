// The readers and writers behind CxImage::Decode and CxImage::Encode, one format per file.
//
// A reader decodes frame `frame` of the data into `image`. On failure it leaves the picture
// empty (CxImage::Destroy), may still have set the frame count (GIF, ICO, TIFF count their
// frames before decoding one), puts a short reason such as "bmp: palette past end of file"
// into `reason` and returns false. Readers never throw; std::bad_alloc is caught at the entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/ximage.h"

namespace codecs {

using Bytes = std::span<const uint8_t>;

bool ReadBmp(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadJpg(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadIco(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadGif(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadPng(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadTif(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadTga(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadPcx(Bytes data, int32_t frame, CxImage& image, std::string& reason);
bool ReadWbmp(Bytes data, int32_t frame, CxImage& image, std::string& reason);
// Windows metafiles: WMF (placeable or not) and EMF, told apart by their content.
bool ReadWmf(Bytes data, int32_t frame, CxImage& image, std::string& reason);

// Writers append the whole file to `out` (which the caller passes empty).
bool WriteBmp(const CxImage& image, std::vector<uint8_t>& out, std::string& reason);
bool WriteGif(const CxImage& image, std::vector<uint8_t>& out, std::string& reason);
bool WriteJpg(const CxImage& image, std::vector<uint8_t>& out, std::string& reason);
bool WriteIco(const CxImage& image, std::vector<uint8_t>& out, std::string& reason);
bool WriteTga(const CxImage& image, std::vector<uint8_t>& out, std::string& reason);

}  // namespace codecs
