/*
 * Builds and takes apart integers by shifting single bytes, so the result does not depend on the
 * host's byte order. Reads and in-place writes go through requireField, which raises before a byte
 * is touched; the append functions first grow the string and then write into its new tail. The
 * text functions convert between wide strings and UTF-16 code units in memory, and appendUtf16
 * then stores those units as two-byte fields.
 */
#include "LittleEndian.h"

#include <stdexcept>
#include <type_traits>

#include "ErrorHandling.h"

namespace LittleEndian {

namespace {

void requireField(std::string_view bytes, std::size_t offset, std::size_t length) {
    if (!holds(bytes, offset, length)) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"A field of " << length << L" bytes at offset " << offset
                                    << L" lies outside the " << bytes.size() << L" bytes",
            THIS_LOCATION);
    }
}

std::uint32_t readField(std::string_view bytes, std::size_t offset, std::size_t length) {
    requireField(bytes, offset, length);
    std::uint32_t value = 0;
    // Runs from the last byte down, so that the most significant is shifted up first: bytes 34 12
    // give 0x12, then 0x1234. The test comes before the decrement, which lets the unsigned index
    // stop after 0.
    for (std::size_t i = length; i-- > 0;) {
        // Where char is signed, a byte such as 0xFF would otherwise widen to a negative number and
        // set every higher bit.
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

void writeField(std::string& bytes, std::size_t offset, std::size_t length, std::uint32_t value) {
    requireField(bytes, offset, length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

} // namespace

bool holds(std::string_view bytes, std::size_t offset, std::size_t length) {
    // The subtraction cannot wrap once the first test holds, whereas offset + length could
    // overflow and pass. An empty field right at the end counts as inside.
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

std::uint8_t read8(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(readField(bytes, offset, 1));
}

std::uint16_t read16(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(readField(bytes, offset, 2));
}

std::uint32_t read32(std::string_view bytes, std::size_t offset) {
    return readField(bytes, offset, 4);
}

void write16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    writeField(bytes, offset, 2, value);
}

void write32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    writeField(bytes, offset, 4, value);
}

void append16(std::string& bytes, std::uint16_t value) {
    // The room has to exist first, since writeField refuses a field beyond the end.
    bytes.append(2, '\0');
    write16(bytes, bytes.size() - 2, value);
}

void append32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    write32(bytes, bytes.size() - 4, value);
}

void appendUtf16(std::string& bytes, const std::u16string& text) {
    for (const char16_t unit : text) {
        append16(bytes, unit);
    }
}

// On Windows a wide character is a UTF-16 code unit; elsewhere it is a whole code point.
std::u16string utf16(const tstring& text) {
    std::u16string units;
    for (const wchar_t c : text) {
        const auto point =
            static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
        // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D, its lower ten bits 0xDE00.
        if (sizeof(wchar_t) > 2 && point > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(point);
        }
    }
    return units;
}

tstring fromUtf16(const std::u16string& text) {
    tstring wide;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t unit = text[i];
        // A high surrogate without a low one after it is no pair and is carried over as it stands.
        const bool pair = sizeof(wchar_t) > 2 && unit >= 0xD800 && unit < 0xDC00 &&
                          i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) {
            wide += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else {
            wide += static_cast<wchar_t>(unit);
        }
    }
    return wide;
}

std::size_t alignUp(std::size_t value, std::size_t alignment) {
    // Clearing the low bits rounds down, so alignment - 1 is added first: with alignment 4, 13
    // becomes 16 and 16 stays 16.
    return (value + alignment - 1) & ~(alignment - 1);
}

void padTo(std::string& bytes, std::size_t alignment) {
    bytes.resize(alignUp(bytes.size(), alignment), '\0');
}

} // namespace LittleEndian
