// SPDX-License-Identifier: GPL-2.0-or-later
// Where a conversion writes, checked before anything is written: an output that is one of
// the conversion's inputs would destroy it (both front ends refuse it: the command line ends,
// the desktop's options dialog stays open), and the folder it goes into must be there and
// take new files.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <tuple>

#include "convert/conversion_settings.h"
#include "platform/status.h"

class CPictureList;

// The files a conversion reads, known by device and inode, so that another name of the same
// file (a link, a relative path, a hard link) is recognised as the input it is.
class InputFiles {
  public:
    // Records the file at `path` (links followed); a file that cannot be looked at is left
    // out: nothing can be written over it through another name either.
    void Add(const std::string& path);
    // Records a file already looked at (the command line opens every input once).
    void Add(dev_t device, ino_t inode, const std::string& path);
    // The files of every entry of `list`.
    static InputFiles Of(const CPictureList& list);

    // The name the file at `path` (links followed) was given as an input, or nullptr when it
    // is none of them or does not exist.
    const std::string* Find(const std::string& path) const;
    bool Empty() const { return m_files.empty(); }

  private:
    struct Identity {
        dev_t device;
        ino_t inode;
        std::string path;
        bool operator<(const Identity& other) const {
            return std::tie(device, inode) < std::tie(other.device, other.inode);
        }
    };
    std::set<Identity> m_files;
};

// Checks checked and corrected `settings` for a list of `entryCount` entries against the
// inputs: the animation file itself, or for a sequence every picture the render would name
// in its folder. Refuses (field OutputPath) with "the output X is the input Y; choose another
// output path (nothing was written)".
SettingsCheck CheckOutputIsNoInput(const ConversionSettings& settings, int entryCount,
                                   const InputFiles& inputs);

// The folder the output goes into: the animation file's folder, or the sequence's own
// folder (which the render would otherwise make).
std::string OutputFolderOf(const ConversionSettings& settings);

struct OutputFolderCheck {
    enum class Kind {
        Ok,
        Missing,      // the folder does not exist (nor does anything of that name)
        NotAFolder,   // something else has the folder's name
        NotWritable,  // new files cannot be made in it
        IsAFolder,    // an animation's path names a folder, not a file
    };
    Kind kind = Kind::Ok;
    std::string folder;   // the folder concerned
    std::string message;  // what to tell the user; empty for Ok and Missing
};

// Checks the folder of checked and corrected `settings`. Whether new files can be made is
// tried by making one and removing it at once, so a read-only file system and access rules
// count as they will for the render.
OutputFolderCheck CheckOutputFolder(const ConversionSettings& settings);

// What a conversion of checked and corrected `settings` for `entryCount` entries would write
// over: the animation or movie file when it is there, or the pictures of a sequence's folder
// that the render would name (render000 ... of the type's extension).
struct ExistingOutput {
    int count = 0;      // files that would be replaced; 0: nothing is replaced
    std::string first;  // the first of them
};
ExistingOutput FindExistingOutput(const ConversionSettings& settings, int entryCount);

// Makes `folder` and the folders above it that are missing; kIo with the system's reason.
tessaline::Status MakeOutputFolder(const std::string& folder);
