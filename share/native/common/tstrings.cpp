#include "tstrings.h"

#include <windows.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "ErrorHandling.h"
#include "TextFormat.h"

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
    const int n = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n < 0) {
        throw LxError<std::runtime_error>("Unexpected reply from WideCharToMultiByte()", THIS_LOCATION);
    }
    if (n == 0) {
        return std::string();
    }
    std::string result(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), n, nullptr, nullptr) != n) {
        throw LxError<std::runtime_error>("Unexpected reply from WideCharToMultiByte()", THIS_LOCATION);
    }
    return result;
}

static tstring fromMultiByte(std::string_view bytes, UINT codePage) {
    const int length = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (n < 0) {
        throw LxError<std::runtime_error>("Unexpected reply from MultiByteToWideChar()", THIS_LOCATION);
    }
    if (n == 0) {
        return tstring();
    }
    tstring result(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, result.data(), n) != n) {
        throw LxError<std::runtime_error>("Unexpected reply from MultiByteToWideChar()", THIS_LOCATION);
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
    return fromMultiByte(text, utf8CodePage);
}

std::string toAnsiCodePage(const tstring& text) {
    return toMultiByte(text, ansiCodePage);
}

bool fitsAnsiCodePage(const tstring& text) {
    // Every ANSI code page holds ASCII, and the system's answer costs far more per
    // character than looking; with UTF-8 as the ANSI code page every character fits,
    // and the system refuses the question about default characters for it.
    if (isAscii(std::wstring_view(text)) || GetACP() == CP_UTF8) {
        return true;
    }
    BOOL usedDefaultChar = FALSE;
    const int n = WideCharToMultiByte(ansiCodePage, WC_NO_BEST_FIT_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      &usedDefaultChar);
    return n > 0 && !usedDefaultChar;
}

unsigned int activeAnsiCodePage() {
    return GetACP();
}

tstring toLower(const tstring& text) {
    tstring result = text;
    for (wchar_t& c : result) {
        if (c <= 0x7F) {
            c = static_cast<wchar_t>(std::tolower(static_cast<int>(c)));
        }
    }
    return result;
}

bool startsWith(const tstring& s, const tstring& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const tstring& s, const tstring& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

tstring_list split(const tstring& s, const tstring& delimiter) {
    tstring_list pieces;
    if (s.empty() || delimiter.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t match = s.find(delimiter); match != tstring::npos;
         match = s.find(delimiter, start)) {
        pieces.push_back(s.substr(start, match - start));
        start = match + delimiter.size();
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

// The elements in order with the delimiter between neighbours, in one allocation of
// the final size: a class path of many thousands of entries would otherwise be copied
// into ever larger blocks as it grows. Elements that may be changed are released as
// soon as the result holds them, so that the entries and the joined text are not all
// held at once.
template <typename Elements>
static tstring joinElements(Elements& elements, const tstring& delimiter) {
    std::size_t length = 0;
    for (const tstring& element : elements) {
        length += element.size() + delimiter.size();
    }
    tstring result;
    result.reserve(length);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            result += delimiter;
        }
        result += elements[i];
        if constexpr (!std::is_const_v<Elements>) {
            tstring().swap(elements[i]);
        }
    }
    return result;
}

tstring join(const tstring_list& elements, const tstring& delimiter) {
    return joinElements(elements, delimiter);
}

tstring join(tstring_list&& elements, const tstring& delimiter) {
    return joinElements(elements, delimiter);
}

tstring replace(const tstring& s, const tstring& search, const tstring& replacement) {
    if (search.empty()) {
        return s;
    }
    // The result is built piece after piece from the source: replacing in place would
    // move the rest of the text at every match, and a long value with many matches
    // would take time growing with the square of its length. Searching the source
    // also keeps inserted text from being searched again.
    tstring result;
    std::size_t start = 0;
    for (std::size_t pos = s.find(search); pos != tstring::npos; pos = s.find(search, start)) {
        result.append(s, start, pos - start).append(replacement);
        start = pos + search.size();
    }
    result.append(s, start, tstring::npos);
    return result;
}

tstring formatPrintf(const wchar_t* format, ...) {
    if (format == nullptr) {
        throw std::invalid_argument("Destination buffer can't be NULL");
    }
    constexpr std::size_t growthStep = 256;
    tstring buffer;
    int length = -1;
    while (length < 0) {
        buffer.resize(buffer.size() + growthStep, L'\0');
        va_list args;
        va_start(args, format);
        length = _vsnwprintf_s(buffer.data(), buffer.size(), _TRUNCATE, format, args);
        va_end(args);
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

TextBuilder::TextBuilder(const char* utf8) : TextBuilder(std::string(utf8)) {}

TextBuilder::TextBuilder(const std::string& utf8) : text(fromUtf8(utf8)) {}

TextBuilder& TextBuilder::operator<<(const tstring& more) {
    text += more;
    return *this;
}

TextBuilder& TextBuilder::operator<<(const wchar_t* more) {
    // A null text adds nothing; what follows it is still appended.
    if (more) {
        text += more;
    }
    return *this;
}

TextBuilder& TextBuilder::operator<<(const char* bytes) {
    for (const char* p = bytes; *p; ++p) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    return *this;
}

TextBuilder& TextBuilder::operator<<(const void* address) {
    fmt::format_to(std::back_inserter(text), FMT_COMPILE(L"{:016X}"),
                   reinterpret_cast<std::uintptr_t>(address));
    return *this;
}

void TextBuilder::appendDecimal(long long value) {
    fmt::format_to(std::back_inserter(text), FMT_COMPILE(L"{}"), value);
}

void TextBuilder::appendDecimal(unsigned long long value) {
    fmt::format_to(std::back_inserter(text), FMT_COMPILE(L"{}"), value);
}

tstring TextBuilder::tstr() const {
    return text;
}

std::string TextBuilder::str() const {
    return toUtf8(text);
}

} // namespace tstrings
