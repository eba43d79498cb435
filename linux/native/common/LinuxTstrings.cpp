#include "tstrings.h"

#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <stdexcept>

#include "ErrorHandling.h"

// The conversions of the host build: wide text holds one character per code unit, and
// the host's narrow text (its "ANSI code page" too) is UTF-8, strict as the Windows
// conversions are: malformed input gives the empty string.

namespace tstrings {

namespace {

constexpr unsigned int utf8CodePage = 65001;
constexpr char32_t replacementCharacter = 0xFFFD;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

void appendUtf8(std::string& bytes, char32_t c) {
    if (c > 0x10FFFF || isSurrogate(c)) {
        c = replacementCharacter;
    }
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of the sequence at the position, which moves past it; nothing for
// a malformed, overlong or cut-off sequence and for an encoded surrogate.
bool decodeUtf8(std::string_view bytes, std::size_t& position, char32_t& character) {
    const auto lead = static_cast<unsigned char>(bytes[position]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        character = lead;
        ++position;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        character = lead & 0x07;
    } else {
        return false;
    }
    if (bytes.size() - position < length) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[position + i]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        character = (character << 6) | (next & 0x3F);
    }
    if (character < minimum || character > 0x10FFFF || isSurrogate(character)) {
        return false;
    }
    position += length;
    return true;
}

} // namespace

std::string toUtf8(const tstring& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        appendUtf8(bytes, static_cast<char32_t>(c));
    }
    return bytes;
}

tstring fromUtf8(std::string_view text) {
    tstring result;
    result.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        char32_t character = 0;
        if (!decodeUtf8(text, position, character)) {
            return tstring();
        }
        result += static_cast<wchar_t>(character);
    }
    return result;
}

std::string toAnsiCodePage(const tstring& text) {
    return toUtf8(text);
}

// UTF-8 as the ANSI code page: a byte of no well-formed sequence becomes U+FFFD.
tstring fromAnsiCodePage(std::string_view text) {
    tstring result;
    result.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        char32_t character = 0;
        if (decodeUtf8(text, position, character)) {
            result += static_cast<wchar_t>(character);
        } else {
            result += static_cast<wchar_t>(replacementCharacter);
            ++position;
        }
    }
    return result;
}

bool fitsAnsiCodePage(const tstring&) {
    return true;
}

unsigned int activeAnsiCodePage() {
    return utf8CodePage;
}

int formatTruncated(wchar_t* buffer, std::size_t size, const wchar_t* format, std::va_list args) {
    errno = 0;
    const int length = std::vswprintf(buffer, size, format, args);
    // The C library answers a text it cannot convert (EILSEQ) or a format it refuses, a
    // "%" at its end (EINVAL), as it answers a short buffer, which alone leaves errno as
    // it was; no buffer would ever be long enough for them.
    if (length < 0 && errno != 0) {
        throw LxError<std::runtime_error>(
            "vswprintf() cannot format the text: " + lastRuntimeErrorText(), THIS_LOCATION);
    }
    return length;
}

} // namespace tstrings
