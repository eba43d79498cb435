/*
 * Decides whether names can exist on Windows and whether two paths of an image would fall together
 * there. fault judges a single name and gives the reason against it, or an empty string when it
 * finds none. folded maps a path to capitals with its own table, independent of the locale, and
 * Registry::add uses it as the key under which each path's origin is kept, raising on the first
 * bad name or clash.
 */
#include "WindowsNames.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "ErrorHandling.h"

namespace WindowsNames {

namespace {

bool isDeviceName(const tstring& name) {
    // The part before the first dot, without the blanks that end it, names the device:
    // "nul.txt" and "Con .log" open the device.
    tstring base = name.substr(0, name.find(L'.'));
    // For a base of blanks alone the search finds nothing, and the position plus one wraps to 0,
    // so that everything is erased.
    base.erase(base.find_last_not_of(L' ') + 1);
    base = folded(base);
    static const std::array<const wchar_t*, 4> plain = {L"CON", L"PRN", L"AUX", L"NUL"};
    if (std::any_of(plain.begin(), plain.end(), [&base](const wchar_t* d) { return base == d; })) {
        return true;
    }
    // COM and LPT with a digit, or with the superscripts Windows counts as digits.
    const bool port =
        base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0);
    // Only a four-character base counts as a port: "Com1.txt" folds to "COM1" and is a device,
    // "COM10" is not.
    const wchar_t number = port ? base[3] : L'\0';
    return port && ((number >= L'0' && number <= L'9') || number == L'\u00B9' ||
                    number == L'\u00B2' || number == L'\u00B3');
}

wchar_t upperCase(wchar_t c) {
    // In these ranges the capital lies 0x20 below: U+00E9 gives U+00C9. U+00F7 is the division
    // sign, not a letter, and U+03C2, the final sigma, is mapped apart below to the capital that
    // U+03C3 gets here.
    if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
        return static_cast<wchar_t>(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return static_cast<wchar_t>(c - 0x50);
    }
    // Latin Extended-A: pairs of capital and small letter, the small one odd, except
    // where the pairs shift by one.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // U+0101 is odd and gives U+0100, while in the shifted ranges U+013A is even and gives U+0139.
    // U+0131, U+0138 and U+0149 belong to no such pair and stay as they are.
    const bool pairedSmall = (c >= 0x100 && c <= 0x177 && c != 0x131 && c != 0x138 && c != 0x149 &&
                              !shifted && (c % 2) == 1);
    if (pairedSmall || (shifted && (c % 2) == 0)) {
        return static_cast<wchar_t>(c - 1);
    }
    return c;
}

} // namespace

tstring fault(const tstring& name) {
    if (name.empty()) {
        return L"it is empty";
    }
    // Tested before the trailing dot, so that these two get their own reason.
    if (name == L"." || name == L"..") {
        return L"it names a directory itself";
    }
    for (const wchar_t c : name) {
        if (c < 0x20) {
            return L"it holds a control character";
        }
    }
    if (name.find_first_of(L"<>:\"/\\|?*") != tstring::npos) {
        return L"it holds one of < > : \" / \\ | ? *";
    }
    if (name.back() == L'.' || name.back() == L' ') {
        return L"it ends with a dot or a space, which Windows drops";
    }
    if (isDeviceName(name)) {
        return L"it is the name of a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9), with any "
               L"extension";
    }
    return tstring();
}

// Works character by character, so the length and the backslashes stay and a whole relative path
// can be folded at once.
tstring folded(const tstring& name) {
    tstring result = name;
    std::transform(result.begin(), result.end(), result.begin(), upperCase);
    return result;
}

void Registry::add(const tstring& relative, const tstring& origin) {
    // Only the last name is judged here; a directory's name is judged when that directory is
    // itself added. Without a backslash the position wraps to 0 and the whole text is the name.
    const tstring name = relative.substr(relative.find_last_of(L'\\') + 1);
    const tstring reason = fault(name);
    if (!reason.empty()) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"\"" << origin << L"\" cannot go into the image as \"" << relative
                << L"\": Windows keeps no file named \"" << name << L"\": " << reason,
            THIS_LOCATION);
    }
    // The whole path is the key: "lib\A.dll" and "lib\a.dll" both fold to "LIB\A.DLL". On a clash
    // emplace leaves the first entry and returns it, which lets the message name both origins.
    const auto [earlier, isNew] = origins.emplace(folded(relative), origin);
    if (!isNew) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"\"" << relative << L"\" of the image would come from both \""
                << earlier->second << L"\" and \"" << origin
                << L"\": Windows takes the names for one (case does not tell names apart there); "
                   L"rename one of them",
            THIS_LOCATION);
    }
}

} // namespace WindowsNames
