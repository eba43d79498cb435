#include "tstrings.h"

#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "ErrorHandling.h"

// The conversions between wide text and the system's code pages, and the C runtime's
// wide printf.

namespace tstrings {

namespace {

constexpr UINT utf8CodePage = CP_UTF8;
constexpr UINT ansiCodePage = CP_ACP;

} // namespace

// Every code page the launcher converts with holds ASCII as it is, byte for byte.
template <typename Char>
static bool isAscii(std::basic_string_view<Char> text) {
    // One look at all characters together, which the compiler turns into wide steps:
    // configuration values and class paths are ASCII nearly always, and can be long.
    unsigned int bits = 0;
    for (const Char c : text) {
        bits |= static_cast<std::make_unsigned_t<Char>>(c);
    }
    return bits < 0x80;
}

// Both workers measure first, then convert into a result of exactly that size. A
// failure of the measuring call (invalid input) gives the empty string.
static std::string toMultiByte(const tstring& text, UINT codePage) {
    const int length = static_cast<int>(text.size());
    const int n =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n < 0) {
        throw LxError<std::runtime_error>("Unexpected reply from WideCharToMultiByte()",
                                          THIS_LOCATION);
    }
    if (n == 0) {
        return std::string();
    }
    std::string result(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), n, nullptr, nullptr) !=
        n) {
        throw LxError<std::runtime_error>("Unexpected reply from WideCharToMultiByte()",
                                          THIS_LOCATION);
    }
    return result;
}

static tstring fromMultiByte(std::string_view bytes, UINT codePage, DWORD flags) {
    const int length = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (n < 0) {
        throw LxError<std::runtime_error>("Unexpected reply from MultiByteToWideChar()",
                                          THIS_LOCATION);
    }
    if (n == 0) {
        return tstring();
    }
    tstring result(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes.data(), length, result.data(), n) != n) {
        throw LxError<std::runtime_error>("Unexpected reply from MultiByteToWideChar()",
                                          THIS_LOCATION);
    }
    return result;
}

std::string toUtf8(const tstring& text) {
    return toMultiByte(text, utf8CodePage);
}

tstring fromUtf8(std::string_view text) {
    // ASCII decodes to the same values: no call to the system, which costs more than
    // the widening for the short lines of a configuration file.
    if (isAscii(text)) {
        return tstring(text.begin(), text.end());
    }
    return fromMultiByte(text, utf8CodePage, MB_ERR_INVALID_CHARS);
}

std::string toAnsiCodePage(const tstring& text) {
    return toMultiByte(text, ansiCodePage);
}

tstring fromAnsiCodePage(std::string_view text) {
    return fromMultiByte(text, ansiCodePage, 0);
}

bool fitsAnsiCodePage(const tstring& text) {
    // Every ANSI code page holds ASCII, and the system's answer costs far more per
    // character than looking; with UTF-8 as the ANSI code page every character fits,
    // and the system refuses the question about default characters for it.
    if (isAscii(std::wstring_view(text)) || GetACP() == CP_UTF8) {
        return true;
    }
    BOOL usedDefaultChar = FALSE;
    const int n =
        WideCharToMultiByte(ansiCodePage, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefaultChar);
    return n > 0 && !usedDefaultChar;
}

unsigned int activeAnsiCodePage() {
    return GetACP();
}

int formatTruncated(wchar_t* buffer, std::size_t size, const wchar_t* format, std::va_list args) {
    errno = 0;
    const int length = _vsnwprintf_s(buffer, size, _TRUNCATE, format, args);
    // A text cut to the buffer leaves errno as it was; a format the runtime refuses (a
    // "%" at its end, a conversion it does not know) sets it, and no buffer would ever
    // be long enough for it.
    if (length < 0 && errno != 0) {
        throw LxError<std::runtime_error>(
            "_vsnwprintf_s() cannot format the text: " + lastRuntimeErrorText(), THIS_LOCATION);
    }
    return length;
}

} // namespace tstrings
