// SPDX-License-Identifier: GPL-2.0-or-later
// The program's name and the maker's addresses. Kept here alone so that changing them is one
// edit.
#pragma once

#include <QtGlobal>

// The name as the main window's title begins with it: the caption of every message box.
inline constexpr const char* kProgramName = "Lumetra Quorvane";

inline constexpr const char* kContactAddress = "mailto:tessaline@example.org";
inline constexpr const char* kWebPageAddress = "https://tessaline.example.org/";

// The licence, as the about box names it under the version (translated there).
inline constexpr const char* kLicenceLine =
    QT_TRANSLATE_NOOP("CAboutDialog", "Licence: GNU GPL version 2 or later");
