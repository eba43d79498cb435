#pragma once

// What the headers of a Windows executable image (a library or a program) say about
// whether the system can load it: read from the file's first bytes, so that a library
// the system refuses is named for what it is.

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ImageVerdict {
    // Not the start of a Windows image at all: an empty file, a text or HTML page.
    NoWindowsImage,
    // The start of one, but the file ends before its headers or its sections do, or
    // its headers contradict themselves.
    Damaged,
    // A whole image for a processor other than x86-64 (32-bit x86, ARM ...).
    ForAnotherMachine,
    // A whole image for x86-64, as far as its headers tell.
    NothingWrongSeen,
};

// How many of the file's first bytes examineImageHeaders() wants: more than the
// headers of any image the toolchains write.
constexpr std::size_t imageHeaderBytes = std::size_t{64} * 1024;

// The verdict on a file of fileSize bytes that begins with start (its first
// imageHeaderBytes, or all of it when it is shorter). Headers that reach beyond the
// bytes given, in a file that is longer, are not judged: NothingWrongSeen.
ImageVerdict examineImageHeaders(std::string_view start, std::uint64_t fileSize);
