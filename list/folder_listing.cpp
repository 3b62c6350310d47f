// SPDX-License-Identifier: GPL-2.0-or-later
#include "list/folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Turns a folder into picture and video paths in natural name order. ListFolderFiles walks the
// directory once, keeps the non-directory names whose extension the format table knows, sorts them
// with NaturalLess and only then appends the joined paths. NaturalLess rests on naturalCompare,
// which weighs digit runs as numbers and folds ASCII letters only.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// <0, 0, >0 like strcmp, by the natural rule without the final tie-break.
int naturalCompare(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Compare by value without converting: leading zeros off, then length, then digits.
            size_t startA = i;
            size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            // A run keeps its last digit, so "000" counts as "0". For img2 and img10 the lengths
            // are 1 and 2, which settles it however long the runs are.
            const size_t lengthA = endA - startA;
            const size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            const int digits = a.compare(startA, lengthA, b, startB, lengthB);
            if (digits != 0) return digits;
            // Equal values may differ in width ("007" and "7"), so each index skips its own run.
            i = endA;
            j = endB;
            continue;
        }
        const char ca = lower(a[i]);
        const char cb = lower(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up: the one with text left sorts later.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool IsAcceptedFileName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = lower(c);
    return codecs::FormatByExtension(extension) != nullptr;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    const int natural = naturalCompare(a, b);
    if (natural != 0) return natural < 0;
    // Keeps names such as "a01" and "a1", equal by value, in a fixed order: "a01" comes first.
    return a < b;
}

tessaline::Status ListFolderFiles(const std::string& folder, std::vector<std::string>& files) {
    const auto unreadable = [&folder](const std::error_code& ec) {
        return tessaline::Status(tessaline::ErrorCode::kIo,
                                 folder + ": cannot read the folder: " + ec.message());
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return unreadable(ec);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Kept apart from ec, so a failed type query does not end the listing; the entry is then
        // judged by its name.
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (IsAcceptedFileName(name)) names.push_back(name);
    }
    // A failed increment also turns the iterator into the end one, so the loop can finish without
    // reaching its break.
    if (ec) return unreadable(ec);
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const std::string& name : names) files.push_back((fs::path(folder) / name).string());
    return tessaline::Status::Ok();
}
