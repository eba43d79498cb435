#pragma once

#include <string>

#include "tstrings.h"

// The runtime takes its arguments in the ANSI code page, which cannot hold every
// character of a path: a user's directory named in Cyrillic on a Western system
// reaches it as "?".
//
// An argument the code page holds is converted as it is. In one it cannot hold,
// every path that starts with one of the known paths (the image's directories and
// the launcher) and runs to the next ";" after it is replaced by its short (8.3)
// form, which the code page can hold; a path that does not exist is shortened as far
// as it exists. What still does not fit is converted anyway and warned about.
std::string toAnsiArgument(const tstring& argument, const tstring_list& knownPaths);
