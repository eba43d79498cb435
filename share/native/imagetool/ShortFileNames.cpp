/*
 * Gives the long names of a directory short names of the form BASE~N.EXT that do not collide. The
 * constructor does all the work in two passes: the first collects the names that are short
 * already, the second numbers the others around those and around each other. filenameValue only
 * looks the result up, so the list must be complete when the object is made.
 */
#include "ShortFileNames.h"

#include <algorithm>
#include <cwctype>
#include <set>

namespace {

bool isShortNameCharacter(wchar_t c) {
    return c > 0x20 && c < 0x7F && tstring(L"\\/:*?\"<>|+,;=[]. ").find(c) == tstring::npos;
}

bool isShortPart(const tstring& part, std::size_t maxLength) {
    return !part.empty() && part.size() <= maxLength &&
           std::all_of(part.begin(), part.end(), isShortNameCharacter);
}

tstring upperCase(tstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return text;
}

// The characters of a part of a long name that a short name keeps: blanks and dots go,
// every other character that a short name cannot hold becomes "_".
tstring shortNameCharacters(const tstring& part) {
    tstring kept;
    for (const wchar_t c : part) {
        if (c != L' ' && c != L'.') {
            kept += isShortNameCharacter(c) ? static_cast<wchar_t>(std::towupper(c)) : L'_';
        }
    }
    return kept;
}

// BASE~N.EXT, the base cut so that base and suffix fit in eight characters.
tstring numberedShortName(const tstring& base, const tstring& extension, unsigned number) {
    // The longer the number, the less of the base stays: PROGRA gives PROGRA~1, but PROGR~10.
    const tstring suffix = L"~" + std::to_wstring(number);
    tstring name = base.substr(0, 8 - suffix.size()) + suffix;
    if (!extension.empty()) {
        name += L"." + extension;
    }
    return name;
}

} // namespace

bool ShortFileNames::isShortName(const tstring& name) {
    const std::size_t dot = name.find(L'.');
    if (dot == tstring::npos) {
        return isShortPart(name, 8);
    }
    // The split is at the first dot, so a second one lands in the extension and is refused there.
    // An empty extension is refused too.
    return isShortPart(name.substr(0, dot), 8) && isShortPart(name.substr(dot + 1), 3);
}

ShortFileNames::ShortFileNames(const tstring_list& namesInDirectory) {
    std::set<tstring> taken;
    for (const tstring& name : namesInDirectory) {
        if (isShortName(name)) {
            taken.insert(upperCase(name));
        }
    }
    for (const tstring& name : namesInDirectory) {
        // A long name listed twice keeps the short name it got first.
        if (isShortName(name) || shortNames.count(name)) {
            continue;
        }
        const std::size_t lastDot = name.rfind(L'.');
        // A leading dot (".settings") starts no extension.
        const bool hasExtension = lastDot != tstring::npos && lastDot > 0;
        // "My report.html" gives the base MYREPORT and the extension HTM, and so MYREPO~1.HTM.
        tstring base = shortNameCharacters(hasExtension ? name.substr(0, lastDot) : name);
        const tstring extension =
            hasExtension ? shortNameCharacters(name.substr(lastDot + 1)).substr(0, 3) : tstring();
        // A base of nothing but blanks and dots leaves no character to number.
        if (base.empty()) {
            base = L"_";
        }
        tstring shortName;
        // The empty shortName forces the first round; after that the number grows until the name
        // is free. Numbers therefore follow the order of the list.
        for (unsigned number = 1; shortName.empty() || taken.count(shortName); ++number) {
            shortName = numberedShortName(base.substr(0, 6), extension, number);
        }
        taken.insert(shortName);
        shortNames[name] = shortName;
    }
}

tstring ShortFileNames::filenameValue(const tstring& name) const {
    const auto found = shortNames.find(name);
    return found == shortNames.end() ? name : found->second + L"|" + name;
}
