// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the command line's inputs into the files handed to the picture list.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

// The files of a folder that "Add Dir" takes: names whose lower-cased text after the last "."
// is a picture or video extension; subfolders are skipped and not entered. Sorted in natural
// name order. kIo when the folder cannot be read, the message naming it.
tessaline::Status ListFolderInputs(const std::string& folder, std::vector<std::string>& files);
