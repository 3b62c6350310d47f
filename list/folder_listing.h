// SPDX-License-Identifier: GPL-2.0-or-later
// The files a folder gives: what "Add Dir" in the desktop program and a folder named on the
// command line both add, so that the two never disagree on which files or in what order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/formats.h"
#include "platform/status.h"

// The extensions a folder's files are taken by: those of the format table, pictures then
// videos. The same set as the desktop program's two file-dialog filters.
inline constexpr auto& kAcceptedExtensions = codecs::kAllExtensions;

// True when the lower-cased text after the last "." of `name` is an accepted extension.
// A name without a "." is not.
bool IsAcceptedFileName(std::string_view name);

// Appends to `files` the accepted files of `folder` (folder path joined with each name),
// in natural name order. Subfolders, even ones named like pictures, are skipped and not
// entered. kIo when the folder cannot be read ("FOLDER: cannot read the folder: why"); `files`
// then gets nothing.
tessaline::Status ListFolderFiles(const std::string& folder, std::vector<std::string>& files);

// Natural name order: runs of digits compare by their value (img2 before img10), the rest
// without regard to letter case; ties fall back to a plain byte comparison.
bool NaturalLess(const std::string& a, const std::string& b);
