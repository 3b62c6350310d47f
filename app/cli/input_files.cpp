// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/cli/input_files.h"

#include "list/folder_listing.h"

// The listing and its order live in the engine, shared with the desktop program's "Add Dir".
tessaline::Status ListFolderInputs(const std::string& folder, std::vector<std::string>& files) {
    return ListFolderFiles(folder, files);
}
