#pragma once

#include <string>

#include "FileUtils.h"
#include "tstrings.h"

// The runtime takes its arguments in the ANSI code page, which cannot hold every
// character of a path: a user's directory named in Cyrillic on a Western system
// reaches it as "?". It also splits the values of its path lists ("-classpath",
// "--module-path") at every ";", which a Windows directory name may hold.
//
// The known paths are those the launcher itself puts into arguments (the image's
// directories and the launcher). The argument is converted as it is, except:
// - A known path that holds ";" ("C:\R&D; Tools\Demo") goes by its short (8.3) form,
//   which holds none, wherever it stands. Where it has none without ";" (a volume
//   without short names), a warning names it and the argument.
// - In an argument the code page cannot hold, a whole argument that names an existing
//   file or directory (a document the user opened) goes by its short form; a relative
//   one stays relative, in its short form: the runtime runs in this process, or in a
//   child that inherits its working directory, so it resolves the path against the
//   directory it was found in, and the application sees the kind of path it was given.
// - Otherwise in such an argument, every path that starts with a known path and runs
//   to the next ";" after it goes by its short form; a path that does not exist is
//   shortened as far as it exists.
// What still does not fit is converted anyway and warned about.
//
// The short forms come from the query, FileUtils::toShortPath by default.
using ShortPathQuery = tstring (*)(const tstring& path);
std::string toAnsiArgument(const tstring& argument, const tstring_list& knownPaths,
                           ShortPathQuery shortPathOf = FileUtils::toShortPath);
