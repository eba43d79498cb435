#include "PeImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "TestSupport.h"

namespace testsupport {

namespace {

bool isMultiple(std::uint64_t value, std::uint64_t alignment) {
    return alignment != 0 && value % alignment == 0;
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

} // namespace

template <typename T>
T PeImage::at(std::size_t offset) const {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        throw std::runtime_error("PE file truncated");
    }
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

PeImage::PeImage(std::string fileBytes) : bytes(std::move(fileBytes)) {
    headersOffset = static_cast<std::size_t>(at<IMAGE_DOS_HEADER>(0).e_lfanew);
    headers = at<IMAGE_NT_HEADERS64>(headersOffset);
    if (headers.Signature != IMAGE_NT_SIGNATURE ||
        headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        throw std::runtime_error("not a 64-bit PE file");
    }
}

PeImage PeImage::ofFile(const tstring& path) {
    return PeImage(readFile(path));
}

std::vector<IMAGE_SECTION_HEADER> PeImage::sectionHeaders() const {
    const std::size_t first = headersOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                              headers.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> result;
    for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
        result.push_back(at<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER)));
    }
    return result;
}

std::string PeImage::atAddress(DWORD rva, DWORD size) const {
    for (const IMAGE_SECTION_HEADER& section : sectionHeaders()) {
        if (rva >= section.VirtualAddress &&
            rva + size <= section.VirtualAddress + section.SizeOfRawData) {
            return bytes.substr(section.PointerToRawData + rva - section.VirtualAddress, size);
        }
    }
    return "<outside the sections>";
}

std::size_t PeImage::fileOffset(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER& section : sectionHeaders()) {
        if (rva >= section.VirtualAddress &&
            rva < section.VirtualAddress + section.Misc.VirtualSize) {
            return rva - section.VirtualAddress + section.PointerToRawData;
        }
    }
    throw std::runtime_error("address outside every section");
}

std::string PeImage::textAt(std::size_t offset) const {
    if (offset >= bytes.size()) {
        throw std::runtime_error("PE file truncated");
    }
    return std::string(bytes.data() + offset,
                       strnlen(bytes.data() + offset, bytes.size() - offset));
}

std::vector<std::string> PeImage::importedDlls() const {
    std::vector<std::string> names;
    const DWORD rva =
        headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (std::size_t offset = fileOffset(rva);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(offset);
        if (descriptor.Name == 0) {
            return names;
        }
        names.push_back(textAt(fileOffset(descriptor.Name)));
    }
}

std::vector<std::string> PeImage::exportedNames() const {
    std::vector<std::string> names;
    const DWORD rva =
        headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    if (rva == 0) {
        return names;
    }
    const auto exports = at<IMAGE_EXPORT_DIRECTORY>(fileOffset(rva));
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        const auto name = at<DWORD>(fileOffset(exports.AddressOfNames) + i * sizeof(DWORD));
        names.push_back(textAt(fileOffset(name)));
    }
    return names;
}

std::vector<PeSection> PeImage::sections() const {
    const std::size_t stringTable =
        headers.FileHeader.PointerToSymbolTable + symbolCount() * IMAGE_SIZEOF_SYMBOL;
    std::vector<PeSection> result;
    for (const IMAGE_SECTION_HEADER& section : sectionHeaders()) {
        const char* shortName = reinterpret_cast<const char*>(section.Name);
        std::string name(shortName, strnlen(shortName, IMAGE_SIZEOF_SHORT_NAME));
        if (!name.empty() && name[0] == '/') {
            name = textAt(stringTable + std::stoul(name.substr(1)));
        }
        result.push_back({name, bytes.substr(section.PointerToRawData, section.SizeOfRawData)});
    }
    return result;
}

std::vector<std::string> PeImage::sectionNames() const {
    std::vector<std::string> names;
    for (const PeSection& section : sections()) {
        names.push_back(section.name);
    }
    return names;
}

std::optional<PeSection> PeImage::section(const std::string& name) const {
    for (const PeSection& candidate : sections()) {
        if (candidate.name == name) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> PeImage::layoutFaults() const {
    const IMAGE_OPTIONAL_HEADER64& optional = headers.OptionalHeader;
    const DWORD fileAlignment = optional.FileAlignment;
    const DWORD sectionAlignment = optional.SectionAlignment;
    std::vector<std::string> faults;
    const auto fault = [&faults](const std::string& what) { faults.push_back(what); };

    const bool powerOfTwo = fileAlignment != 0 && (fileAlignment & (fileAlignment - 1)) == 0;
    if (!powerOfTwo || fileAlignment < 512 || fileAlignment > 0x10000) {
        fault("the file alignment " + hex(fileAlignment) +
              " is no power of two from 0x200 to 0x10000");
    }
    if (sectionAlignment < fileAlignment || !isMultiple(sectionAlignment, fileAlignment)) {
        fault("the section alignment " + hex(sectionAlignment) +
              " is no multiple of the file alignment " + hex(fileAlignment));
    }
    const std::size_t sectionTableEnd =
        headersOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
        headers.FileHeader.SizeOfOptionalHeader +
        std::size_t{headers.FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (!isMultiple(optional.SizeOfHeaders, fileAlignment)) {
        fault("SizeOfHeaders " + hex(optional.SizeOfHeaders) +
              " is no multiple of the file alignment " + hex(fileAlignment));
    }
    if (optional.SizeOfHeaders < sectionTableEnd) {
        fault("SizeOfHeaders " + hex(optional.SizeOfHeaders) +
              " ends before the section table, at " + hex(sectionTableEnd));
    }
    if (!isMultiple(optional.SizeOfImage, sectionAlignment)) {
        fault("SizeOfImage " + hex(optional.SizeOfImage) +
              " is no multiple of the section alignment " + hex(sectionAlignment));
    }

    const std::vector<IMAGE_SECTION_HEADER> table = sectionHeaders();
    const std::vector<std::string> names = sectionNames();
    std::uint64_t virtualEnd = alignUp(optional.SizeOfHeaders, sectionAlignment);
    std::uint64_t rawEnd = optional.SizeOfHeaders;
    std::string previous = "the headers";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const IMAGE_SECTION_HEADER& section = table[i];
        const std::string name = "section " + names[i];
        if (!isMultiple(section.VirtualAddress, sectionAlignment)) {
            fault(name + " starts at address " + hex(section.VirtualAddress) +
                  ", no multiple of the section alignment " + hex(sectionAlignment));
        }
        if (section.VirtualAddress < virtualEnd) {
            fault(name + " starts at address " + hex(section.VirtualAddress) +
                  ", before the end of " + previous + " at " + hex(virtualEnd));
        }
        const DWORD virtualSize =
            section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
        virtualEnd = alignUp(std::uint64_t{section.VirtualAddress} + virtualSize, sectionAlignment);
        if (section.SizeOfRawData != 0) {
            if (!isMultiple(section.PointerToRawData, fileAlignment)) {
                fault(name + " starts at file offset " + hex(section.PointerToRawData) +
                      ", no multiple of the file alignment " + hex(fileAlignment));
            }
            if (!isMultiple(section.SizeOfRawData, fileAlignment)) {
                fault(name + " has " + hex(section.SizeOfRawData) +
                      " bytes in the file, no multiple of the file alignment " +
                      hex(fileAlignment));
            }
            if (section.PointerToRawData < rawEnd) {
                fault(name + " starts at file offset " + hex(section.PointerToRawData) +
                      ", before the end of " + previous + " at " + hex(rawEnd));
            }
            rawEnd = std::uint64_t{section.PointerToRawData} + section.SizeOfRawData;
            if (rawEnd > bytes.size()) {
                fault(name + " ends at file offset " + hex(rawEnd) +
                      ", behind the end of the file at " + hex(bytes.size()));
            }
        }
        previous = name;
    }
    if (optional.SizeOfImage != virtualEnd) {
        fault("SizeOfImage " + hex(optional.SizeOfImage) + " is not the end of the last section, " +
              hex(virtualEnd));
    }
    return faults;
}

} // namespace testsupport
