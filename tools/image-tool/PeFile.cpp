/*
 * Examines and rebuilds 64-bit Windows executables held in memory as byte strings. Each public
 * function first goes through readLayout, which checks the headers and yields file offsets; the
 * raw reads and writes have no bounds checks of their own and rely on it. readTrailer and
 * withTrailer belong together: one takes what follows the last section's data, the other puts it
 * behind an executable whose sections may end elsewhere, then mends the symbol table pointer and
 * the checksum. Input is not changed; withTrailer returns a new string.
 */
#include "PeFile.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "ErrorHandling.h"

namespace PeFile {

namespace {

// Where the header fields the tool reads and writes are in the file.
struct Layout {
    // These are the offsets of the fields in the file, not their values.
    std::size_t symbolTablePointer;  // IMAGE_FILE_HEADER::PointerToSymbolTable
    std::size_t checksum;            // IMAGE_OPTIONAL_HEADER::CheckSum
    std::size_t securityDirectory;   // DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY]
    // The end of the last section's data in the file.
    std::size_t sectionsEnd;
};

[[noreturn]] void refuse(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
        << L"\"" << path << L"\" is no usable executable: " << reason, THIS_LOCATION);
}

// Copies with memcpy because a header in a byte string need not be aligned for T. The caller
// guarantees that the whole value lies inside the bytes.
template <typename T>
T readAt(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void writeAt(std::string& bytes, std::size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

Layout readLayout(const std::string& bytes, const tstring& path) {
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER) ||
        readAt<WORD>(bytes, offsetof(IMAGE_DOS_HEADER, e_magic)) != IMAGE_DOS_SIGNATURE) {
        refuse(path, L"it does not start with an MZ header");
    }
    // The field is signed; a negative value becomes a huge size_t and fails the range check below,
    // before the offsets derived from it are used.
    const std::size_t ntHeaders = readAt<LONG>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    const std::size_t fileHeader = ntHeaders + sizeof(DWORD);
    const std::size_t optionalHeader = fileHeader + sizeof(IMAGE_FILE_HEADER);
    // The first comparison keeps the subtraction in the second from wrapping around.
    if (ntHeaders > bytes.size() || bytes.size() - ntHeaders < sizeof(IMAGE_NT_HEADERS64) ||
        readAt<DWORD>(bytes, ntHeaders) != IMAGE_NT_SIGNATURE) {
        refuse(path, L"it has no PE header");
    }
    if (readAt<WORD>(bytes, optionalHeader) != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        refuse(path, L"it is no 64-bit executable");
    }
    const auto header = readAt<IMAGE_FILE_HEADER>(bytes, fileHeader);
    const std::size_t sections = optionalHeader + header.SizeOfOptionalHeader;
    // Demanding a full optional header puts the checksum and the security directory inside the
    // file.
    if (header.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER64) ||
        sections + header.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > bytes.size()) {
        refuse(path, L"its section table lies outside the file");
    }

    Layout layout{};
    layout.symbolTablePointer = fileHeader + offsetof(IMAGE_FILE_HEADER, PointerToSymbolTable);
    layout.checksum = optionalHeader + offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum);
    layout.securityDirectory = optionalHeader + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                               IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
    // The starting value serves a file whose sections have no data; otherwise the furthest end
    // wins, whatever the order of the sections.
    layout.sectionsEnd = sections + header.NumberOfSections * sizeof(IMAGE_SECTION_HEADER);
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        const auto section =
            readAt<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
        // A section without data in the file, such as uninitialised data, takes up no room there.
        if (section.SizeOfRawData == 0) {
            continue;
        }
        const std::size_t end = std::size_t(section.PointerToRawData) + section.SizeOfRawData;
        if (end > bytes.size()) {
            refuse(path, L"a section lies outside the file");
        }
        layout.sectionsEnd = std::max(layout.sectionsEnd, end);
    }
    return layout;
}

} // namespace

bool isSigned(const std::string& bytes, const tstring& path) {
    const Layout layout = readLayout(bytes, path);
    // Tells only whether a signature entry is present, not whether the signature is valid.
    return readAt<IMAGE_DATA_DIRECTORY>(bytes, layout.securityDirectory).Size != 0;
}

Trailer readTrailer(const std::string& bytes, const tstring& path) {
    const Layout layout = readLayout(bytes, path);
    Trailer trailer;
    trailer.bytes = bytes.substr(layout.sectionsEnd);
    const DWORD symbolTable = readAt<DWORD>(bytes, layout.symbolTablePointer);
    // Kept relative to the sections' end: with sections ending at 0x600 and the table at 0x680,
    // the offset is 0x80. A pointer of 0, meaning no table, fails the first comparison.
    if (symbolTable >= layout.sectionsEnd && symbolTable < bytes.size()) {
        trailer.symbolTableOffset = static_cast<std::uint32_t>(symbolTable - layout.sectionsEnd);
    }
    return trailer;
}

std::string withTrailer(const std::string& bytes, const Trailer& trailer, const tstring& path) {
    const Layout layout = readLayout(bytes, path);
    // Any trailer that bytes already has is dropped.
    std::string repaired = bytes.substr(0, layout.sectionsEnd) + trailer.bytes;
    if (trailer.symbolTableOffset) {
        // If the sections now end at 0x800, the offset 0x80 gives 0x880.
        writeAt(repaired, layout.symbolTablePointer,
                static_cast<DWORD>(layout.sectionsEnd + *trailer.symbolTableOffset));
    }
    // A stored zero means that no checksum was set, and it stays zero. The sum comes last because
    // it covers the trailer and the pointer.
    if (storedChecksum(repaired, path) != 0) {
        writeAt(repaired, layout.checksum, static_cast<DWORD>(checksum(repaired, path)));
    }
    return repaired;
}

std::uint32_t checksum(const std::string& bytes, const tstring& path) {
    const std::size_t checksumField = readLayout(bytes, path).checksum;
    // The 16-bit one's-complement sum of the file, the checksum field counted as zero,
    // plus the file's length.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (i == checksumField || i == checksumField + 2) {
            continue;
        }
        const auto low = static_cast<unsigned char>(bytes[i]);
        // An odd last byte is paired with zero.
        const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        sum += low | (high << 8);
        // Adds the carry back in: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The last round can leave 0x10000, which this folds to 1.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + bytes.size());
}

std::uint32_t storedChecksum(const std::string& bytes, const tstring& path) {
    return readAt<DWORD>(bytes, readLayout(bytes, path).checksum);
}

} // namespace PeFile
