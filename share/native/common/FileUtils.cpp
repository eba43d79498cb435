/*
 * Takes paths apart and puts them together as plain text, without asking the file system whether
 * anything exists. Both kinds of slash are accepted when splitting, while joining writes a
 * backslash. The search path functions at the end are a pair: what searchPathEntry quotes,
 * searchPathEntries reads back as one entry.
 */
#include "FileUtils.h"

namespace FileUtils {

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

constexpr const wchar_t* separators = L"\\/";

} // namespace

// A path that ends in a separator has an empty name.
tstring basename(const tstring& path) {
    const std::size_t last = path.find_last_of(separators);
    return last == tstring::npos ? path : path.substr(last + 1);
}

const char* basename(const char* path) noexcept {
    const char* name = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    return name;
}

tstring dirname(const tstring& path) {
    // A trailing "\." or "/." counts as a trailing separator: "C:\a\b\." is "C:\a\b".
    const bool endsWithDot = tstrings::endsWith(path, L"/.") || tstrings::endsWith(path, L"\\.");
    const tstring searched = endsWithDot ? path.substr(0, path.size() - 1) : path;
    const std::size_t lastSeparator = searched.find_last_of(separators);
    if (lastSeparator == tstring::npos) {
        return tstring();
    }
    // Skips the whole run of separators before the name. "C:\a\b\." is searched as "C:\a\b\": the
    // last separator is at 6, the last other character at 5, which leaves "C:\a\b". "C:\a" gives
    // "C:", without the backslash.
    const std::size_t lastOfDirectory = path.find_last_not_of(separators, lastSeparator);
    if (lastOfDirectory == tstring::npos) {
        return tstring();
    }
    return path.substr(0, lastOfDirectory + 1);
}

// A root loses its separator too: "C:\" becomes "C:" and "\" becomes empty.
tstring stripTrailingSeparators(const tstring& path) {
    tstring result = path;
    while (!result.empty() && isSeparator(result.back())) {
        result.pop_back();
    }
    return result;
}

tstring joinPath(const tstring& a, const tstring& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    // One leading separator is dropped from b, but all trailing ones from a: "C:\a\\" and "\b"
    // give "C:\a\b".
    const tstring tail = isSeparator(b.front()) ? b.substr(1) : b;
    return stripTrailingSeparators(a) + L"\\" + tail;
}

tstring withoutExtension(const tstring& name) {
    const std::size_t dot = name.find_last_of(L'.');
    const std::size_t separator = name.find_last_of(separators);
    // A dot before the last separator belongs to a directory, so "C:\a.b\c" stays whole;
    // "a.tar.gz" loses just ".gz".
    if (dot == tstring::npos || (separator != tstring::npos && dot < separator)) {
        return name;
    }
    return name.substr(0, dot);
}

// An empty path counts as relative, "C:a" does not.
bool isRelativePath(const tstring& path) {
    const bool onDrive = path.size() >= 2 && path[1] == L':';
    const bool fromRoot = !path.empty() && isSeparator(path.front());
    return !onDrive && !fromRoot;
}

tstring_list searchPathEntries(const tstring& searchPath) {
    tstring_list entries;
    if (searchPath.empty()) {
        return entries;
    }
    tstring entry;
    bool quoted = false;
    // "a;;b" gives three entries, the middle one empty. A quote left open makes the rest of the
    // text one entry, semicolons included.
    for (const wchar_t c : searchPath) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    // The last entry has no ";" behind it to store it, so a path ending in ";" yields an empty
    // entry here.
    entries.push_back(entry);
    return entries;
}

tstring searchPathEntry(const tstring& dir) {
    return dir.find(L';') == tstring::npos ? dir : L"\"" + dir + L"\"";
}

} // namespace FileUtils
