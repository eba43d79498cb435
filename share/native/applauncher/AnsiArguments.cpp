#include "AnsiArguments.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "Log.h"

namespace {

bool holdsSemicolon(const tstring& text) {
    return text.find(L';') != tstring::npos;
}

// Whether the argument holds the whole path at the position: "C:\img" is not the
// start of "C:\img2".
bool holdsPathAt(const tstring& argument, std::size_t position, const tstring& path) {
    if (path.empty() || argument.compare(position, path.size(), path) != 0) {
        return false;
    }
    const std::size_t next = position + path.size();
    return next == argument.size() || tstring(L"\\/;\"").find(argument[next]) != tstring::npos;
}

// One argument on its way into the code page, with the known paths and what was
// learnt of them on the way.
class ArgumentConversion {
public:
    ArgumentConversion(const tstring& argument, const tstring_list& knownPaths,
                       ShortPathQuery shortPathOf)
        : argument(argument), knownPaths(knownPaths), shortPathOf(shortPathOf),
          semicolonFreeForms(knownPaths.size()), searches(knownPaths.size()) {
        for (std::size_t i = 0; i < knownPaths.size(); ++i) {
            if (holdsSemicolon(knownPaths[i])) {
                withSemicolon.push_back(i);
            }
        }
    }

    bool holdsKnownPathWithSemicolon() { return nextKnownPathWithSemicolon(0).has_value(); }

    // The argument with each known path that holds ";" in its short form; nothing
    // else changes.
    tstring withSemicolonFreeKnownPaths() {
        tstring result;
        std::size_t position = 0;
        while (const std::optional<Occurrence> next = nextKnownPathWithSemicolon(position)) {
            result.append(argument, position, next->position - position);
            const tstring& known = knownPaths[next->known];
            const tstring& shortPath = semicolonFreeForm(next->known);
            if (shortPath.empty()) {
                noteSemicolonKept(next->known);
                result += known;
            } else {
                result += shortPath;
            }
            position = next->position + known.size();
        }
        return result.append(argument, position);
    }

    // The short form of the whole argument when it names an existing file or
    // directory and that form fits the code page.
    std::optional<tstring> asShortDocumentPath() {
        if (!FileUtils::pathExists(argument)) {
            return std::nullopt;
        }
        const tstring shortPath = shortPathOf(argument);
        if (shortPath.empty() || !tstrings::fitsAnsiCodePage(shortPath)) {
            return std::nullopt;
        }
        if (holdsSemicolon(shortPath)) {
            for (std::optional<Occurrence> next = nextKnownPathWithSemicolon(0); next;
                 next = nextKnownPathWithSemicolon(next->position + 1)) {
                noteSemicolonKept(next->known);
            }
        }
        return shortPath;
    }

    // The argument with each path that starts with a known path and runs to the
    // next ";" after it in its short form.
    tstring withShortPaths() {
        tstring result;
        std::size_t position = 0;
        while (position < argument.size()) {
            const std::optional<std::size_t> known = longestKnownPathAt(position);
            if (!known) {
                result += argument[position++];
                continue;
            }
            const std::size_t knownLength = knownPaths[*known].size();
            // A ";" in the known path itself does not end the path.
            const std::size_t end =
                std::min(argument.find(L';', position + knownLength), argument.size());
            const tstring path = shortened(argument.substr(position, end - position), knownLength);
            if (holdsSemicolon(path)) {
                noteSemicolonKept(*known);
            }
            result += path;
            position = end;
        }
        return result;
    }

    // The known paths whose ";" is still in the converted argument, each once.
    const tstring_list& semicolonsKept() const { return keptSemicolons; }

private:
    struct Occurrence {
        std::size_t position;
        std::size_t known;
    };

    struct Search {
        std::size_t from = 0;
        std::optional<std::size_t> found;
    };

    // The longest known path that the argument holds at the position.
    std::optional<std::size_t> longestKnownPathAt(std::size_t position) const {
        std::optional<std::size_t> longest;
        for (std::size_t i = 0; i < knownPaths.size(); ++i) {
            if ((!longest || knownPaths[i].size() > knownPaths[*longest].size()) &&
                holdsPathAt(argument, position, knownPaths[i])) {
                longest = i;
            }
        }
        return longest;
    }

    // The first place at or after the position where the argument holds a known path
    // that holds ";" (the longest one there, which then holds it too).
    std::optional<Occurrence> nextKnownPathWithSemicolon(std::size_t from) {
        for (;;) {
            std::size_t first = tstring::npos;
            for (const std::size_t known : withSemicolon) {
                first = std::min(first, nextOccurrence(known, from));
            }
            if (first == tstring::npos) {
                return std::nullopt;
            }
            if (const std::optional<std::size_t> known = longestKnownPathAt(first)) {
                return Occurrence{first, *known};
            }
            from = first + 1;
        }
    }

    // Where the argument next holds the known path's text at or after the position.
    // The answer of the last search stands while the positions asked for do not pass
    // it: a class path of many entries is searched once, not once per entry.
    std::size_t nextOccurrence(std::size_t known, std::size_t from) {
        Search& last = searches[known];
        const bool passed = last.found && *last.found != tstring::npos && *last.found < from;
        if (!last.found || from < last.from || passed) {
            last = Search{from, argument.find(knownPaths[known], from)};
        }
        return *last.found;
    }

    // The short form of the known path when it holds no ";" and fits the code page;
    // empty otherwise. Found once per known path: a class path names the same
    // directories many times.
    const tstring& semicolonFreeForm(std::size_t known) {
        std::optional<tstring>& form = semicolonFreeForms[known];
        if (!form) {
            form = shortPathOf(knownPaths[known]);
            if (holdsSemicolon(*form) || !tstrings::fitsAnsiCodePage(*form)) {
                form->clear();
            }
        }
        return *form;
    }

    // The path, with its longest existing part (never shorter than the known path it
    // starts with) in the short form when that fits the code page.
    tstring shortened(const tstring& path, std::size_t knownLength) const {
        std::size_t existing = path.size();
        while (existing > knownLength && !FileUtils::pathExists(path.substr(0, existing))) {
            const std::size_t separator = path.find_last_of(L"\\/", existing - 1);
            existing =
                separator == tstring::npos || separator < knownLength ? knownLength : separator;
        }
        const tstring shortPath = shortPathOf(path.substr(0, existing));
        if (shortPath.empty() || !tstrings::fitsAnsiCodePage(shortPath)) {
            return path;
        }
        return shortPath + path.substr(existing);
    }

    void noteSemicolonKept(std::size_t known) {
        const tstring& path = knownPaths[known];
        if (std::find(keptSemicolons.begin(), keptSemicolons.end(), path) == keptSemicolons.end()) {
            keptSemicolons.push_back(path);
        }
    }

    const tstring& argument;
    const tstring_list& knownPaths;
    const ShortPathQuery shortPathOf;
    // The known paths that hold ";", by their index.
    std::vector<std::size_t> withSemicolon;
    std::vector<std::optional<tstring>> semicolonFreeForms;
    std::vector<Search> searches;
    tstring_list keptSemicolons;
};

} // namespace

std::string toAnsiArgument(const tstring& argument, const tstring_list& knownPaths,
                           ShortPathQuery shortPathOf) {
    ArgumentConversion conversion(argument, knownPaths, shortPathOf);
    const bool fits = tstrings::fitsAnsiCodePage(argument);
    if (fits && !conversion.holdsKnownPathWithSemicolon()) {
        return tstrings::toAnsiCodePage(argument);
    }
    tstring converted;
    if (fits) {
        converted = conversion.withSemicolonFreeKnownPaths();
    } else if (std::optional<tstring> document = conversion.asShortDocumentPath()) {
        converted = std::move(*document);
    } else {
        converted = conversion.withShortPaths();
    }
    for (const tstring& path : conversion.semicolonsKept()) {
        logWarning(THIS_LOCATION, L"Path \"", path, L"\" in JVM argument \"", argument,
                   L"\" holds \";\" and has no short form without it: the runtime splits a "
                   L"path list there");
    }
    if (!tstrings::fitsAnsiCodePage(converted)) {
        logWarning(THIS_LOCATION, L"JVM argument \"", argument, L"\" does not fit ANSI code page ",
                   tstrings::activeAnsiCodePage(),
                   L": the runtime receives it with the characters outside the code page replaced");
    } else if (converted != argument) {
        logTrace(THIS_LOCATION, L"JVM argument \"", argument, L"\" passed with short paths as \"",
                 converted, L"\"");
    }
    return tstrings::toAnsiCodePage(converted);
}
