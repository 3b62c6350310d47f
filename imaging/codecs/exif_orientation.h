// SPDX-License-Identifier: GPL-2.0-or-later
// The orientation tag (0x0112) of an Exif block, shared by the JPEG and PNG readers.
//
// Only the first image file directory (the main picture's) is read. Every offset is checked
// against the block: a damaged or lying block gives "no orientation", never a failed picture.
#pragma once

#include "imaging/codecs/codec.h"

namespace codecs {

// The value 1..8 of the tag in a TIFF-structured block ("II*\0" or "MM\0*" header first), or
// 0 when the block holds no usable tag.
int OrientationFromTiffBlock(Bytes block);

// The same for a JPEG APP1 payload, which starts with "Exif\0\0" before the TIFF block.
int OrientationFromExifApp1(Bytes payload);

}  // namespace codecs
