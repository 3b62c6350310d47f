// The maker's addresses, shown as the about box's links. Kept here alone so that changing them
// is one edit.
#pragma once

inline constexpr const char* kContactAddress = "mailto:tessaline@example.org";
inline constexpr const char* kWebPageAddress = "https://tessaline.example.org/";
