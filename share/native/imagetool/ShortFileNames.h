#pragma once

#include <map>

#include "tstrings.h"

// The short (8.3) names of the entries of one directory, as Windows Installer's File and
// Directory tables want them beside the long ones ("SHORT|long"): installations with
// SHORTFILENAMES=1 and volumes that keep short names use them.
class ShortFileNames {
public:
    // Every name the directory will hold, files and subdirectories alike, so that no
    // generated short name meets another or a name that already is one (in any case).
    explicit ShortFileNames(const tstring_list& namesInDirectory);

    // "SHORT|long" for a name of the directory, or the name alone when it is a valid
    // short name itself.
    tstring filenameValue(const tstring& name) const;

    // Whether the name is one of 8.3: one to eight characters, at most one dot and then
    // one to three characters, none of them a blank or one of \ / : * ? " < > | + , ; = [ ]
    // and no character outside ASCII.
    static bool isShortName(const tstring& name);

private:
    std::map<tstring, tstring> shortNames;
};
