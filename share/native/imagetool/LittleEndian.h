#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tstrings.h"

// The fields of the binary formats the image tool reads and writes (PE headers,
// resources, icon files): unsigned integers and UTF-16 text stored least significant
// byte first, whatever the byte order of the machine the tool runs on.
namespace LittleEndian {

// Whether length bytes from offset lie inside the bytes.
bool holds(std::string_view bytes, std::size_t offset, std::size_t length);

// Readers of a field the caller knows to be inside the bytes (see holds); one that is
// not raises.
std::uint8_t read8(std::string_view bytes, std::size_t offset);
std::uint16_t read16(std::string_view bytes, std::size_t offset);
std::uint32_t read32(std::string_view bytes, std::size_t offset);

// Writers over a field inside the bytes; one that is not raises.
void write16(std::string& bytes, std::size_t offset, std::uint16_t value);
void write32(std::string& bytes, std::size_t offset, std::uint32_t value);

void append16(std::string& bytes, std::uint16_t value);
void append32(std::string& bytes, std::uint32_t value);

// UTF-16 code units: the text of resource names and version strings.
void appendUtf16(std::string& bytes, const std::u16string& text);
std::u16string utf16(const tstring& text);
tstring fromUtf16(const std::u16string& text);

// Zeros up to the next multiple of alignment (a power of two).
void padTo(std::string& bytes, std::size_t alignment);
std::size_t alignUp(std::size_t value, std::size_t alignment);

} // namespace LittleEndian
