#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tstrings.h"

// What the image tool reads from and repairs in the headers of a PE executable.
//
// Behind the last section a linked and stripped executable may carry a COFF symbol
// table and its string table, which holds the section names longer than eight
// characters (".gnu_debuglink", where a debugger finds the debug file). The file
// header points at them by file offset. A resource update moves the sections behind
// the resource section and, on some systems (Wine), leaves that pointer where it was,
// so every reader of section names sees a broken file.
namespace PeFile {

// Each function raises when the bytes are no 64-bit PE executable whose headers and
// sections lie inside them.

// Whether the executable carries an Authenticode signature: its security directory
// is not empty.
bool isSigned(const std::string& bytes, const tstring& path);

// What lies behind the sections of an executable, and where its symbol table is in it.
struct Trailer {
    std::string bytes;
    // The symbol table's offset inside the bytes; unset when the file header names none
    // behind the sections.
    std::optional<std::uint32_t> symbolTableOffset;
};

Trailer readTrailer(const std::string& bytes, const tstring& path);

// The executable with what lies behind its sections replaced by the trailer, the
// symbol table pointer aimed at it and the checksum, when the file has one, recomputed.
std::string withTrailer(const std::string& bytes, const Trailer& trailer, const tstring& path);

// The checksum of the optional header, computed as the system's image loader and
// signing tools compute it.
std::uint32_t checksum(const std::string& bytes, const tstring& path);

// The checksum the optional header holds.
std::uint32_t storedChecksum(const std::string& bytes, const tstring& path);

} // namespace PeFile
