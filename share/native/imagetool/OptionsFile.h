#pragma once

#include <string_view>
#include <vector>

#include "tstrings.h"

// Arguments read from files, so that a build keeps one options file per product:
// "@FILE" on the command line stands for the arguments FILE holds.
namespace OptionsFile {

// An argument, and where it was read, so that a refusal of it can say so.
struct Argument {
    tstring text;
    // "Options file "FILE", line N"; empty for an argument of the command line itself.
    tstring origin;
};
using Arguments = std::vector<Argument>;

// The arguments of an options file's text (UTF-8, a byte-order mark allowed): blanks
// (spaces, tabs, line ends) separate them; double or single quotes keep blanks and the
// other kind of quote inside one argument and are themselves dropped; a line whose first
// non-blank character is "#" is a comment. Backslashes are plain characters, as in the
// Windows paths such files hold. Raises, naming the file and the line, for a quote that
// is not closed on its line.
Arguments parse(std::string_view text, const tstring& fileName);

// The command line's arguments with each "@FILE" replaced by the arguments of FILE, in
// place. Arguments read from a file are taken as they are, an "@" at their start too.
// Raises for a file that is missing or cannot be read.
Arguments expand(const tstring_list& args);

} // namespace OptionsFile
