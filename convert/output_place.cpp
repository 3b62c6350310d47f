// SPDX-License-Identifier: GPL-2.0-or-later
#include "convert/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "convert/render_engine.h"
#include "list/picture_list.h"

// Checks, before a conversion writes anything, that its output would not land on an input, which
// files it would replace and whether its folder can be used. Inputs are known by device and inode
// rather than by spelling, so a symbolic or hard link to an input counts as that input; a path
// that stat cannot resolve is left out. InputFiles::Of gathers them from the list, and
// CheckOutputIsNoInput looks up the output paths among them. Animation types name one file, the
// others a folder holding one picture per entry. The answers describe the disk at the moment of
// the call.
void InputFiles::Add(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) Add(info.st_dev, info.st_ino, path);
}

void InputFiles::Add(dev_t device, ino_t inode, const std::string& path) {
    m_files.insert(Identity{device, inode, path});
}

InputFiles InputFiles::Of(const CPictureList& list) {
    InputFiles inputs;
    // A file's frames are neighbours unless moved apart: each run of one path is looked at
    // once, and a path seen before is not looked at again.
    std::set<std::string> seen;
    const std::string* previous = nullptr;
    for (int i = 0; i < list.GetEntryCount(); ++i) {
        const std::string& path = list.GetEntry(i)->szPath;
        if (previous && *previous == path) continue;
        previous = &path;
        // The insert tells whether the path is new: for a, a, b, a the second a stops at the
        // neighbour test and the last one here, so stat runs twice, not four times.
        if (seen.insert(path).second) inputs.Add(path);
    }
    return inputs;
}

const std::string* InputFiles::Find(const std::string& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return nullptr;
    // The key carries no path, so Identity's comparison must go by device and inode alone for this
    // to match; the path returned is the input's as it was added.
    const auto found = m_files.find(Identity{info.st_dev, info.st_ino, {}});
    return found == m_files.end() ? nullptr : &found->path;
}

SettingsCheck CheckOutputIsNoInput(const ConversionSettings& settings, int entryCount,
                                   const InputFiles& inputs) {
    const auto refusal = [](const std::string& output, const std::string& input) {
        return SettingsCheck{false, SettingsField::OutputPath,
                             "the output " + output + " is the input " + input +
                                 "; choose another output path (nothing was written)"};
    };
    if (inputs.Empty()) return {};
    if (IsAnimationType(settings.type)) {
        if (const std::string* input = inputs.Find(settings.outputPath)) {
            return refusal(settings.outputPath, *input);
        }
        return {};
    }
    // A folder that does not exist yet holds no input.
    std::error_code ec;
    if (!std::filesystem::is_directory(settings.outputPath, ec)) return {};
    // The names must come from SequencePicturePath with the same indices the render uses, 0 to
    // entryCount - 1; the first clash ends the search.
    for (int i = 0; i < entryCount; ++i) {
        const std::string picture = SequencePicturePath(settings.outputPath, settings.type, i);
        if (const std::string* input = inputs.Find(picture)) return refusal(picture, *input);
    }
    return {};
}

ExistingOutput FindExistingOutput(const ConversionSettings& settings, int entryCount) {
    ExistingOutput found;
    std::error_code ec;
    const auto note = [&found](const std::string& path) {
        // Counts every hit but keeps only the first path: with pictures 2, 5 and 7 present, count
        // is 3 and first is picture 2's.
        if (found.count++ == 0) found.first = path;
    };
    if (IsAnimationType(settings.type)) {
        // Only a file is replaced: a folder of that name is refused by CheckOutputFolder.
        const std::filesystem::file_status status =
            std::filesystem::status(settings.outputPath, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            note(settings.outputPath);
        return found;
    }
    if (!std::filesystem::is_directory(settings.outputPath, ec)) return found;
    for (int i = 0; i < entryCount; ++i) {
        const std::string picture = SequencePicturePath(settings.outputPath, settings.type, i);
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // existing here, unlike in the single-file case above, which follows links.
        if (std::filesystem::exists(std::filesystem::symlink_status(picture, ec))) note(picture);
    }
    return found;
}

std::string OutputFolderOf(const ConversionSettings& settings) {
    if (IsSequenceType(settings.type)) return settings.outputPath;
    const std::filesystem::path parent = std::filesystem::path(settings.outputPath).parent_path();
    // "clips/a.mp4" gives "clips"; a bare "a.mp4" has an empty parent, which stands for the
    // current folder.
    return parent.empty() ? std::string(".") : parent.string();
}

namespace {

// Makes and removes a file of a name no one uses: whether the render could make its own.
bool canMakeFiles(const std::string& folder, std::string& reason) {
    std::string pattern = folder + "/.tessaline-probe-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer;
    // afterwards that buffer holds the name to unlink.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(name.data());
    return true;
}

}  // namespace

OutputFolderCheck CheckOutputFolder(const ConversionSettings& settings) {
    using Kind = OutputFolderCheck::Kind;
    const std::string folder = OutputFolderOf(settings);
    std::error_code ec;
    // Must come first: for an animation `folder` is the parent, so the tests below would pass even
    // when the output path itself is a folder.
    if (IsAnimationType(settings.type) && std::filesystem::is_directory(settings.outputPath, ec)) {
        return {Kind::IsAFolder, settings.outputPath,
                settings.outputPath + " is a folder; name the file to write."};
    }
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    // Told apart from NotAFolder and given no message, since a missing folder can still be made
    // with MakeOutputFolder.
    if (status.type() == std::filesystem::file_type::not_found) {
        return {Kind::Missing, folder, {}};
    }
    if (status.type() != std::filesystem::file_type::directory) {
        return {Kind::NotAFolder, folder, folder + " is not a folder."};
    }
    std::string reason;
    if (!canMakeFiles(folder, reason)) {
        return {Kind::NotWritable, folder,
                "The folder " + folder + " cannot be written to (" + reason + ")."};
    }
    return {};
}

tessaline::Status MakeOutputFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // the error code and a second look; if ec is already set, the look is skipped and its message
    // survives.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return tessaline::Status(tessaline::ErrorCode::kIo,
                                 ec ? ec.message() : std::string("not a folder"));
    }
    return tessaline::Status::Ok();
}
