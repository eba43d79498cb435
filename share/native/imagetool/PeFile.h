#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tstrings.h"

// What the image tool reads from and changes in a 64-bit PE executable: its signature,
// its resource section and its checksum.
//
// Each function raises when the bytes are no 64-bit PE executable whose headers and
// sections lie inside them.
namespace PeFile {

// Whether the executable carries an Authenticode signature: its security directory
// is not empty.
bool isSigned(const std::string& bytes, const tstring& path);

// The section that holds the resource directory, as far as the image maps it.
struct ResourceSection {
    std::string_view bytes;
    std::uint32_t rva; // where its first byte is in the image
};

// The executable's resource section; none when it has no resources. Raises when the
// resource directory does not start a section.
std::optional<ResourceSection> resourceSection(const std::string& bytes, const tstring& path);

// The executable with its resource section replaced by a new one, placed at the same
// address, its padding to the file alignment zeroed. What follows the section (the
// base relocations, the debug link and other sections the loader does not hand to the
// code, the COFF symbol table with the long section names behind the sections) moves
// with the section's end, and every header field that names it follows: the section
// headers, the base relocation and debug directories and the debug data they point at,
// the symbol table pointer, the sizes of the image and of its initialized data. The
// file is padded with zero bytes to a multiple of 8, as a signature pads it, and the
// checksum is computed anew.
//
// Refuses an executable that has no resource section, that is signed, or in which a
// section that the code could use by its address lies behind the resources.
std::string withResourceSection(const std::string& bytes, const std::string& section,
                                const tstring& path);

// The checksum of the optional header, computed as the system's image loader and
// signing tools compute it.
std::uint32_t checksum(const std::string& bytes, const tstring& path);

} // namespace PeFile
