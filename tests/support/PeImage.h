#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tstrings.h"

namespace testsupport {

struct PeSection {
    std::string name;
    std::string contents;
};

// A 64-bit PE file read from its bytes, for tests that look into executables: the
// headers in the system's structures, the sections, the import and export tables.
// Raises for bytes that are no such file.
class PeImage {
public:
    explicit PeImage(std::string bytes);
    static PeImage ofFile(const tstring& path);

    std::size_t ntOffset() const { return headersOffset; }
    const IMAGE_NT_HEADERS64& nt() const { return headers; }
    std::vector<IMAGE_SECTION_HEADER> sectionHeaders() const;
    // The bytes at an address of the image, as the section that holds them has them in
    // the file; "<outside the sections>" when no section holds them all.
    std::string atAddress(DWORD rva, DWORD size) const;

    WORD subsystem() const { return headers.OptionalHeader.Subsystem; }
    std::vector<std::string> importedDlls() const;
    std::vector<std::string> exportedNames() const;
    DWORD symbolCount() const { return headers.FileHeader.NumberOfSymbols; }
    // Long names ("/4") are read from the string table that follows the symbol table.
    std::vector<PeSection> sections() const;
    std::vector<std::string> sectionNames() const;
    std::optional<PeSection> section(const std::string& name) const;

    // What a loader that maps the file by its headers finds wrong with them, one line
    // each; none for a well laid-out file. Windows rounds a section's file offset down to
    // 512 bytes when it maps it, Wine takes it as it is: so a section that starts at an
    // offset that is no multiple of the file alignment runs under Wine and breaks on
    // Windows, and only these headers tell.
    std::vector<std::string> layoutFaults() const;

private:
    template <typename T>
    T at(std::size_t offset) const;
    std::size_t fileOffset(DWORD rva) const;
    std::string textAt(std::size_t offset) const;

    std::string bytes;
    std::size_t headersOffset = 0;
    IMAGE_NT_HEADERS64 headers{};
};

} // namespace testsupport
