#pragma once

#include <string_view>

#include "tstrings.h"

// Arguments read from files, so that a build keeps one options file per product:
// "@FILE" on the command line stands for the arguments FILE holds.
namespace OptionsFile {

// The arguments of an options file's text (UTF-8, a byte-order mark allowed): blanks
// (spaces, tabs, line ends) separate them; double or single quotes keep blanks and the
// other kind of quote inside one argument and are themselves dropped; a line whose first
// non-blank character is "#" is a comment. Backslashes are plain characters, as in the
// Windows paths such files hold. Raises, naming the file and the line, for a quote that
// is not closed on its line.
tstring_list parse(std::string_view text, const tstring& fileName);

// The command line's arguments with each "@FILE" replaced by the arguments of FILE, in
// place. Arguments read from a file are taken as they are, an "@" at their start too.
// Raises for a file that is missing or cannot be read.
tstring_list expand(const tstring_list& args);

} // namespace OptionsFile
