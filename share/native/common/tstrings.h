#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Wide text is what the launcher works with inside: UTF-16 code units on Windows; on a
// host whose wchar_t has 32 bits (the native build of this code), one code unit per
// character.
typedef std::wstring tstring;
typedef std::vector<tstring> tstring_list;

namespace tstrings {

// Conversions at the edges. Invalid input gives the empty string.
std::string toUtf8(const tstring& text);
tstring fromUtf8(std::string_view text);
std::string toAnsiCodePage(const tstring& text);
// Never empty for text that is not: every byte the code page does not define becomes
// a character of its choosing.
tstring fromAnsiCodePage(std::string_view text);
// Text as a Windows editor or program may have saved it: UTF-8 where it is valid
// UTF-8, else in the ANSI code page (Notepad's "ANSI", an editor's "Western"
// setting, a program writing through the narrow API). The flag, when given, tells
// whether the code page was taken.
tstring fromUtf8OrAnsiCodePage(std::string_view text, bool* inAnsiCodePage = nullptr);
// Whether toAnsiCodePage keeps every character of the text as it is: no default
// character and no "best fit" look-alike (such as "i" for a Turkish dotless "ı").
bool fitsAnsiCodePage(const tstring& text);
// The number of the active ANSI code page (1252 on a Western system).
unsigned int activeAnsiCodePage();

// Lowers exactly the ASCII capitals.
tstring toLower(const tstring& text);
bool startsWith(const tstring& s, const tstring& prefix);
bool endsWith(const tstring& s, const tstring& suffix);

tstring_list split(const tstring& s, const tstring& delimiter);
tstring join(const tstring_list& elements, const tstring& delimiter);
// The same, releasing each element as soon as the result holds it: joining a long
// list does not hold its text twice.
tstring join(tstring_list&& elements, const tstring& delimiter);
tstring replace(const tstring& s, const tstring& search, const tstring& replacement);
// The same from the occurrence of the search (which is not empty) at the position on,
// written over what the result held, whose room is kept: for replacing again and again
// into the same few strings.
void replaceFrom(tstring& result, const tstring& s, std::size_t first, const tstring& search,
                 const tstring& replacement);

// printf-style formatting into wide text of any length, by the platform's wide printf
// ("%ls" takes wide text everywhere; a plain "%s" does only on Windows). A null format
// raises std::invalid_argument.
tstring formatPrintf(const wchar_t* format, ...);
// The platform's wide printf into the buffer, cut to its size: the length of the text,
// or a negative number when the text did not fit.
int formatTruncated(wchar_t* buffer, std::size_t size, const wchar_t* format, std::va_list args);

// Composes error and log messages.
class TextBuilder {
public:
    TextBuilder() = default;
    // Decodes UTF-8, as fromUtf8 does.
    explicit TextBuilder(const char* utf8);
    explicit TextBuilder(const std::string& utf8);

    TextBuilder& operator<<(const tstring& more);
    TextBuilder& operator<<(const wchar_t* more);
    // Appends every byte as the code unit of the same value, without decoding.
    TextBuilder& operator<<(const char* bytes);
    // Sixteen upper-case hexadecimal digits.
    TextBuilder& operator<<(const void* address);

    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    TextBuilder& operator<<(Integer value) {
        if constexpr (std::is_signed_v<Integer>) {
            appendDecimal(static_cast<long long>(value));
        } else {
            appendDecimal(static_cast<unsigned long long>(value));
        }
        return *this;
    }

    tstring tstr() const;
    std::string str() const;

private:
    void appendDecimal(long long value);
    void appendDecimal(unsigned long long value);

    tstring text;
};

// Inline, so that only a program that writes a builder to a stream links the streams.
inline std::ostream& operator<<(std::ostream& os, const TextBuilder& text) {
    return os << text.str();
}

} // namespace tstrings
