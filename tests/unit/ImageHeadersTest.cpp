/*
 * Builds a tiny executable image in memory, changes one field or cuts it short, and checks the
 * verdict on it. smallImage lays out a whole image with the help of put and lets a callback alter
 * it, and cutAt keeps only its beginning. The bytes and the file's size reach examineImageHeaders
 * separately, so a case can also stand for a file of which only the beginning was read.
 */
#include "ImageHeaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// A small image as the toolchains lay one out: the MS-DOS header pointing at the PE
// signature at 0x40, the file header, a PE32+ optional header, one section header,
// the headers padded to 0x200 and the section's 0x200 bytes.
constexpr std::size_t fileHeader = 0x44;
// The file header takes 20 bytes, which puts this at 0x58.
constexpr std::size_t optionalHeader = fileHeader + 20;
// 0x58 + 0xF0 = 0x148. The 0xF0 has to match the optional header size that smallImage writes into
// the file header.
constexpr std::size_t sectionHeader = optionalHeader + 0xF0;
constexpr std::size_t imageSize = 0x400;

// Writes the value in little-endian order, as the format stores it: 0x8664 in 2 bytes becomes 64
// 86. The size may be at most 4, since shifting a 32-bit value by 32 is undefined, and the field
// has to lie inside the image.
void put(std::string& image, std::size_t offset, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::string smallImage(const std::function<void(std::string&)>& change = {}) {
    std::string image(imageSize, '\0');
    image.replace(0, 2, "MZ");
    put(image, 0x3C, 0x40, 4);
    // The length is given because a string built from the bare literal would end at the first null
    // byte.
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put(image, fileHeader, 0x8664, 2);         // machine
    put(image, fileHeader + 2, 1, 2);          // sections
    put(image, fileHeader + 16, 0xF0, 2);      // optional header size
    put(image, optionalHeader, 0x20B, 2);      // PE32+
    put(image, optionalHeader + 60, 0x200, 4); // size of headers
    put(image, sectionHeader + 16, 0x200, 4);  // raw size
    put(image, sectionHeader + 20, 0x200, 4);  // raw offset
    // Runs after the fields are filled in, so a change overrides them. The default argument is an
    // empty function, which tests false.
    if (change) {
        change(image);
    }
    return image;
}

std::string cutAt(std::size_t size) {
    return smallImage().substr(0, size);
}

TEST(ImageHeaders, TellADamagedFileFromNoImageAndFromAnotherMachinesImage) {
    struct Case {
        const char* what;
        std::string start;
        std::uint64_t fileSize;
        ImageVerdict verdict;
    };
    const std::string html = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title>";
    // Damage outranks the machine: a 32-bit image cut at 0x300 is Damaged, not ForAnotherMachine.
    // The signature offset 0xFFFFFFF0 is close enough to the 32-bit limit that adding 0x18 to it
    // in 32 bits would wrap to 8. The 0x100 bytes from cutAt occur twice: Damaged when the file
    // ends there, nothing wrong when it is 0x400 long.
    const Case cases[] = {
        {"a whole image", smallImage(), imageSize, ImageVerdict::NothingWrongSeen},
        {"one for 32-bit x86", smallImage([](std::string& i) { put(i, fileHeader, 0x14C, 2); }),
         imageSize, ImageVerdict::ForAnotherMachine},
        {"an empty file", "", 0, ImageVerdict::NoWindowsImage},
        {"an HTML page", html, html.size(), ImageVerdict::NoWindowsImage},
        {"an MS-DOS program", smallImage([](std::string& i) { i.replace(0x40, 2, "NE"); }),
         imageSize, ImageVerdict::NoWindowsImage},
        {"cut in the MS-DOS header", cutAt(0x30), 0x30, ImageVerdict::Damaged},
        {"cut in the file header", cutAt(0x50), 0x50, ImageVerdict::Damaged},
        {"cut in the optional header", cutAt(0x100), 0x100, ImageVerdict::Damaged},
        {"cut in the section table", cutAt(sectionHeader + 20), sectionHeader + 20,
         ImageVerdict::Damaged},
        {"cut in the section", cutAt(0x300), 0x300, ImageVerdict::Damaged},
        {"cut in a 32-bit one",
         smallImage([](std::string& i) { put(i, fileHeader, 0x14C, 2); }).substr(0, 0x300), 0x300,
         ImageVerdict::Damaged},
        {"a signature pointing past the end",
         smallImage([](std::string& i) { put(i, 0x3C, 0xFFFFFFF0, 4); }), imageSize,
         ImageVerdict::Damaged},
        {"an optional header of neither kind",
         smallImage([](std::string& i) { put(i, optionalHeader, 0x1234, 2); }), imageSize,
         ImageVerdict::Damaged},
        {"an optional header too short for its fields",
         smallImage([](std::string& i) { put(i, fileHeader + 16, 8, 2); }), imageSize,
         ImageVerdict::Damaged},
        {"a section without bytes in the file, as uninitialised data is",
         smallImage([](std::string& i) {
             // With a raw size of 0 the offset means nothing, so a value far past the 0x400 bytes
             // of the file must not count as damage.
             put(i, sectionHeader + 16, 0, 4);
             put(i, sectionHeader + 20, 0x7FFFFFFF, 4);
         }),
         imageSize, ImageVerdict::NothingWrongSeen},
        {"headers beyond the bytes given, in a longer file", cutAt(0x100), imageSize,
         ImageVerdict::NothingWrongSeen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(examineImageHeaders(c.start, c.fileSize), c.verdict) << c.what;
    }
}

} // namespace
