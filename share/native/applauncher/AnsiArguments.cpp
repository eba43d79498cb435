#include "AnsiArguments.h"

#include "FileUtils.h"
#include "Log.h"

namespace {

// Whether the argument holds the whole path at the position: "C:\img" is not the
// start of "C:\img2".
bool holdsPathAt(const tstring& argument, std::size_t position, const tstring& path) {
    if (path.empty() || argument.compare(position, path.size(), path) != 0) {
        return false;
    }
    const std::size_t next = position + path.size();
    return next == argument.size() || tstring(L"\\/;\"").find(argument[next]) != tstring::npos;
}

// The length of the longest known path that the argument holds at the position; 0
// for none.
std::size_t knownPathLengthAt(const tstring& argument, std::size_t position,
                              const tstring_list& knownPaths) {
    std::size_t longest = 0;
    for (const tstring& known : knownPaths) {
        if (known.size() > longest && holdsPathAt(argument, position, known)) {
            longest = known.size();
        }
    }
    return longest;
}

// The path, with its longest existing part (never shorter than the known path it
// starts with) in the short form when that fits the code page.
tstring shortened(const tstring& path, std::size_t knownLength) {
    std::size_t existing = path.size();
    while (existing > knownLength && !FileUtils::pathExists(path.substr(0, existing))) {
        const std::size_t separator = path.find_last_of(L"\\/", existing - 1);
        existing = separator == tstring::npos || separator < knownLength ? knownLength : separator;
    }
    const tstring shortPath = FileUtils::toShortPath(path.substr(0, existing));
    if (shortPath.empty() || !tstrings::fitsAnsiCodePage(shortPath)) {
        return path;
    }
    return shortPath + path.substr(existing);
}

tstring withShortPaths(const tstring& argument, const tstring_list& knownPaths) {
    tstring result;
    std::size_t position = 0;
    while (position < argument.size()) {
        const std::size_t knownLength = knownPathLengthAt(argument, position, knownPaths);
        if (knownLength == 0) {
            result += argument[position++];
            continue;
        }
        // A ";" in the known path itself (an install directory "R&D; Tools") does not
        // end the path.
        std::size_t end = argument.find(L';', position + knownLength);
        if (end == tstring::npos) {
            end = argument.size();
        }
        result += shortened(argument.substr(position, end - position), knownLength);
        position = end;
    }
    return result;
}

} // namespace

std::string toAnsiArgument(const tstring& argument, const tstring_list& knownPaths) {
    if (tstrings::fitsAnsiCodePage(argument)) {
        return tstrings::toAnsiCodePage(argument);
    }
    const tstring withShortNames = withShortPaths(argument, knownPaths);
    if (tstrings::fitsAnsiCodePage(withShortNames)) {
        logTrace(THIS_LOCATION, L"JVM argument \"", argument, L"\" passed with short paths as \"",
                 withShortNames, L"\"");
    } else {
        logWarning(THIS_LOCATION, L"JVM argument \"", argument, L"\" does not fit ANSI code page ",
                   tstrings::activeAnsiCodePage(),
                   L": the runtime receives it with the characters outside the code page replaced");
    }
    return tstrings::toAnsiCodePage(withShortNames);
}
