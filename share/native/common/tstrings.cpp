#include "tstrings.h"

#include <cctype>
#include <cstdarg>
#include <stdexcept>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "ErrorHandling.h"
#include "TextFormat.h"

namespace tstrings {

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
    const std::size_t pos = s.find(search);
    if (pos == tstring::npos) {
        return s;
    }
    // Room for one replacement, the common case, at once.
    tstring result;
    result.reserve(s.size() - search.size() + replacement.size());
    replaceFrom(result, s, pos, search, replacement);
    return result;
}

void replaceFrom(tstring& result, const tstring& s, std::size_t first, const tstring& search,
                 const tstring& replacement) {
    // The result is built piece after piece from the source: replacing in place would
    // move the rest of the text at every match, and a long value with many matches
    // would take time growing with the square of its length. Searching the source
    // also keeps inserted text from being searched again.
    result.assign(s, 0, first);
    std::size_t copied = first;
    for (std::size_t at = first; at != tstring::npos; at = s.find(search, copied)) {
        result.append(s, copied, at - copied).append(replacement);
        copied = at + search.size();
    }
    result.append(s, copied);
}

tstring fromUtf8OrAnsiCodePage(std::string_view text, bool* inAnsiCodePage) {
    tstring decoded = fromUtf8(text);
    const bool notUtf8 = decoded.empty() && !text.empty();
    if (notUtf8) {
        decoded = fromAnsiCodePage(text);
    }
    if (inAnsiCodePage) {
        *inAnsiCodePage = notUtf8;
    }
    return decoded;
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
        std::va_list args;
        va_start(args, format);
        length = formatTruncated(buffer.data(), buffer.size(), format, args);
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
