#include "CodePage1252.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorHandling.h"

namespace CodePage1252 {

namespace {

// The characters of 0x80 to 0x9F in order; a blank where the code page has none.
const tstring between80And9F =
    L"\u20AC \u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152 \u017D  "
    L"\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153 \u017E\u0178";

} // namespace

bool holds(wchar_t c) {
    return c < 0x80 || (c >= 0xA0 && c <= 0xFF) ||
           (c != L' ' && between80And9F.find(c) != tstring::npos);
}

bool holds(const tstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return holds(c); });
}

std::string encode(const tstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        if (!holds(c)) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"The text \"" << text
                                                  << L"\" holds characters outside code page 1252",
                                              THIS_LOCATION);
        }
        // Below 0x100 a character is its own byte; the others are those of 0x80 to 0x9F.
        bytes += static_cast<char>(c <= 0xFF ? c : 0x80 + between80And9F.find(c));
    }
    return bytes;
}

} // namespace CodePage1252
