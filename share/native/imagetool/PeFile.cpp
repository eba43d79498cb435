#include "PeFile.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace PeFile {

namespace {

using LittleEndian::alignUp;
using LittleEndian::read16;
using LittleEndian::read32;
using LittleEndian::write32;

// Offsets of the fields the tool reads and writes, in the DOS header, the COFF file
// header, the 64-bit optional header, a section header and a debug directory entry.
constexpr std::size_t dosNewHeaderOffset = 0x3C;
constexpr std::size_t fileHeaderSize = 20;
constexpr std::size_t fileSectionCount = 2;
constexpr std::size_t fileSymbolTable = 8;
constexpr std::size_t fileOptionalHeaderSize = 16;
constexpr std::size_t optionalInitializedDataSize = 8;
constexpr std::size_t optionalSectionAlignment = 32;
constexpr std::size_t optionalFileAlignment = 36;
constexpr std::size_t optionalImageSize = 56;
constexpr std::size_t optionalChecksum = 64;
constexpr std::size_t optionalDirectoryCount = 108;
constexpr std::size_t optionalDirectories = 112;
constexpr std::size_t optionalHeaderSize = 240;
constexpr std::size_t sectionHeaderSize = 40;
constexpr std::size_t sectionVirtualSize = 8;
constexpr std::size_t sectionVirtualAddress = 12;
constexpr std::size_t sectionRawSize = 16;
constexpr std::size_t sectionRawPointer = 20;
constexpr std::size_t sectionCharacteristics = 36;
constexpr std::size_t debugEntrySize = 28;
constexpr std::size_t debugDataAddress = 20;
constexpr std::size_t debugDataPointer = 24;

// An Authenticode signature starts at a multiple of 8 bytes into the file.
constexpr std::size_t signaturePadding = 8;

constexpr std::uint16_t optionalMagic64 = 0x20B;
constexpr std::uint32_t peSignature = 0x00004550; // "PE\0\0"

// The data directories the tool looks at.
constexpr std::size_t resourceDirectory = 2;
constexpr std::size_t securityDirectory = 4;
constexpr std::size_t relocationDirectory = 5;
constexpr std::size_t debugDirectory = 6;

// Section characteristics.
constexpr std::uint32_t sectionHoldsCode = 0x20;
constexpr std::uint32_t sectionHoldsInitializedData = 0x40;
constexpr std::uint32_t sectionHoldsUninitializedData = 0x80;
constexpr std::uint32_t sectionDiscardable = 0x02000000;
constexpr std::uint32_t sectionExecutable = 0x20000000;
constexpr std::uint32_t sectionWritable = 0x80000000;

[[noreturn]] void refuse(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(
        tstrings::TextBuilder() << L"\"" << path << L"\" is no usable executable: " << reason,
        THIS_LOCATION);
}

struct Section {
    std::size_t header; // offset of the section header in the file
    std::string name;
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawPointer;
    std::uint32_t characteristics;

    // Where the image maps the section, from its address up to the next section
    // boundary.
    std::uint32_t virtualEnd(std::uint32_t sectionAlignment) const {
        return static_cast<std::uint32_t>(
            virtualAddress + alignUp(virtualSize != 0 ? virtualSize : rawSize, sectionAlignment));
    }
    bool contains(std::uint32_t rva, std::uint32_t sectionAlignment) const {
        return rva >= virtualAddress && rva < virtualEnd(sectionAlignment);
    }
};

struct DataDirectory {
    std::size_t field; // offset of the directory's address in the file; its size follows
    std::uint32_t rva;
    std::uint32_t size;
};

// Where the headers are and what they say.
struct Layout {
    std::size_t fileHeader;
    std::size_t optionalHeader;
    std::uint32_t sectionAlignment;
    std::uint32_t fileAlignment;
    std::vector<DataDirectory> directories;
    std::vector<Section> sections;

    std::optional<DataDirectory> directory(std::size_t index) const {
        if (index >= directories.size() || directories[index].size == 0) {
            return std::nullopt;
        }
        return directories[index];
    }
};

Layout readLayout(const std::string& bytes, const tstring& path) {
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) {
        refuse(path, L"it does not start with an MZ header");
    }
    const std::size_t ntHeaders = read32(bytes, dosNewHeaderOffset);
    Layout layout{};
    layout.fileHeader = ntHeaders + 4;
    layout.optionalHeader = layout.fileHeader + fileHeaderSize;
    if (!LittleEndian::holds(bytes, ntHeaders, 4 + fileHeaderSize + optionalHeaderSize) ||
        read32(bytes, ntHeaders) != peSignature) {
        refuse(path, L"it has no PE header");
    }
    if (read16(bytes, layout.optionalHeader) != optionalMagic64) {
        refuse(path, L"it is no 64-bit executable");
    }
    const std::size_t optionalSize = read16(bytes, layout.fileHeader + fileOptionalHeaderSize);
    const std::size_t sectionTable = layout.optionalHeader + optionalSize;
    const std::size_t sectionCount = read16(bytes, layout.fileHeader + fileSectionCount);
    if (optionalSize < optionalHeaderSize ||
        !LittleEndian::holds(bytes, sectionTable, sectionCount * sectionHeaderSize)) {
        refuse(path, L"its section table lies outside the file");
    }
    layout.sectionAlignment = read32(bytes, layout.optionalHeader + optionalSectionAlignment);
    layout.fileAlignment = read32(bytes, layout.optionalHeader + optionalFileAlignment);
    const auto isPowerOfTwo = [](std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    if (!isPowerOfTwo(layout.sectionAlignment) || !isPowerOfTwo(layout.fileAlignment)) {
        refuse(path, L"its alignments are no powers of two");
    }
    const std::size_t directoryCount =
        std::min<std::size_t>(read32(bytes, layout.optionalHeader + optionalDirectoryCount),
                              (optionalSize - optionalDirectories) / 8);
    for (std::size_t i = 0; i < directoryCount; ++i) {
        const std::size_t field = layout.optionalHeader + optionalDirectories + 8 * i;
        layout.directories.push_back({field, read32(bytes, field), read32(bytes, field + 4)});
    }
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = sectionTable + i * sectionHeaderSize;
        Section section{header,
                        bytes.substr(header, bytes.find('\0', header) - header).substr(0, 8),
                        read32(bytes, header + sectionVirtualSize),
                        read32(bytes, header + sectionVirtualAddress),
                        read32(bytes, header + sectionRawSize),
                        read32(bytes, header + sectionRawPointer),
                        read32(bytes, header + sectionCharacteristics)};
        if (section.rawSize != 0 &&
            !LittleEndian::holds(bytes, section.rawPointer, section.rawSize)) {
            refuse(path, L"a section lies outside the file");
        }
        layout.sections.push_back(section);
    }
    return layout;
}

// The index of the section whose first byte is the resource directory; none when the
// executable has no resources.
std::optional<std::size_t> resourceSectionIndex(const Layout& layout, const tstring& path) {
    const std::optional<DataDirectory> resources = layout.directory(resourceDirectory);
    if (!resources) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        if (layout.sections[i].virtualAddress == resources->rva &&
            layout.sections[i].rawSize != 0) {
            return i;
        }
    }
    refuse(path, L"its resource directory does not start a section of its own");
}

// A section behind the resources may move only when nothing but the headers names its
// place: the base relocations, the debug data, and sections that the image does not
// need once loaded, such as the debug link. Code and data the program uses are
// addressed relative to the code, and their addresses are fixed at link time.
void requireMovable(const Layout& layout, const Section& section, const tstring& path) {
    const auto holds = [&](std::size_t index) {
        const std::optional<DataDirectory> directory = layout.directory(index);
        return directory && section.contains(directory->rva, layout.sectionAlignment);
    };
    bool namedByOtherDirectory = false;
    for (std::size_t i = 0; i < layout.directories.size(); ++i) {
        if (i != relocationDirectory && i != debugDirectory && i != securityDirectory && holds(i)) {
            namedByOtherDirectory = true;
        }
    }
    const bool usedByCode =
        (section.characteristics & (sectionHoldsCode | sectionExecutable | sectionWritable |
                                    sectionHoldsUninitializedData)) != 0;
    const bool onlyForHeaders = (section.characteristics & sectionDiscardable) != 0 ||
                                holds(relocationDirectory) || holds(debugDirectory);
    if (usedByCode || namedByOtherDirectory || !onlyForHeaders) {
        refuse(path,
               L"its section \"" + tstrings::fromUtf8(section.name) +
                   L"\" lies behind the resource section and may be used by the program "
                   L"at its address, so a resource section of another size cannot be written");
    }
}

// A field that names a place at or behind from, moved by delta.
void shiftField(std::string& bytes, std::size_t field, std::uint32_t from, std::int64_t delta) {
    const std::uint32_t value = read32(bytes, field);
    if (value != 0 && value >= from) {
        write32(bytes, field, static_cast<std::uint32_t>(value + delta));
    }
}

void addToField(std::string& bytes, std::size_t field, std::int64_t delta) {
    write32(bytes, field, static_cast<std::uint32_t>(read32(bytes, field) + delta));
}

// The file offset of an address of the image; none when no section holds it in the file.
std::optional<std::size_t> fileOffset(const Layout& layout, std::uint32_t rva) {
    for (const Section& section : layout.sections) {
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
            return section.rawPointer + (rva - section.virtualAddress);
        }
    }
    return std::nullopt;
}

} // namespace

bool isSigned(const std::string& bytes, const tstring& path) {
    return readLayout(bytes, path).directory(securityDirectory).has_value();
}

std::optional<ResourceSection> resourceSection(const std::string& bytes, const tstring& path) {
    const Layout layout = readLayout(bytes, path);
    const std::optional<std::size_t> index = resourceSectionIndex(layout, path);
    if (!index) {
        return std::nullopt;
    }
    const Section& section = layout.sections[*index];
    const std::uint32_t mapped =
        section.virtualSize != 0 ? std::min(section.virtualSize, section.rawSize) : section.rawSize;
    return ResourceSection{std::string_view(bytes).substr(section.rawPointer, mapped),
                           section.virtualAddress};
}

std::string withResourceSection(const std::string& bytes, const std::string& section,
                                const tstring& path) {
    const Layout layout = readLayout(bytes, path);
    const std::optional<std::size_t> index = resourceSectionIndex(layout, path);
    if (!index) {
        refuse(path, L"it has no resource section");
    }
    if (layout.directory(securityDirectory)) {
        refuse(path, L"it carries a signature, which a change of its resources would break");
    }
    const Section& old = layout.sections[*index];
    for (std::size_t i = 0; i < layout.directories.size(); ++i) {
        const std::optional<DataDirectory> directory = layout.directory(i);
        if (i != resourceDirectory && i != securityDirectory && directory &&
            old.contains(directory->rva, layout.sectionAlignment)) {
            refuse(path, L"its resource section holds more than the resources");
        }
    }
    const std::uint32_t oldRawEnd = old.rawPointer + old.rawSize;
    const std::uint32_t oldVirtualEnd = old.virtualEnd(layout.sectionAlignment);
    const std::size_t newRawSize = alignUp(section.size(), layout.fileAlignment);
    const std::int64_t fileDelta = std::int64_t(newRawSize) - old.rawSize;
    const std::int64_t virtualDelta =
        std::int64_t(old.virtualAddress + alignUp(section.size(), layout.sectionAlignment)) -
        oldVirtualEnd;
    for (std::size_t i = *index + 1; i < layout.sections.size(); ++i) {
        const Section& behind = layout.sections[i];
        if (behind.virtualAddress < oldVirtualEnd ||
            (behind.rawSize != 0 && behind.rawPointer < oldRawEnd)) {
            refuse(path, L"its sections are not in the order of their addresses");
        }
        requireMovable(layout, behind, path);
    }

    std::string result = bytes.substr(0, old.rawPointer) + section;
    result.resize(old.rawPointer + newRawSize, '\0');
    result.append(bytes, oldRawEnd);

    write32(result, old.header + sectionVirtualSize, static_cast<std::uint32_t>(section.size()));
    write32(result, old.header + sectionRawSize, static_cast<std::uint32_t>(newRawSize));
    write32(result, layout.directories[resourceDirectory].field + 4,
            static_cast<std::uint32_t>(section.size()));
    for (std::size_t i = *index + 1; i < layout.sections.size(); ++i) {
        shiftField(result, layout.sections[i].header + sectionVirtualAddress, oldVirtualEnd,
                   virtualDelta);
        shiftField(result, layout.sections[i].header + sectionRawPointer, oldRawEnd, fileDelta);
    }
    for (const std::size_t moved : {relocationDirectory, debugDirectory}) {
        if (layout.directory(moved)) {
            shiftField(result, layout.directories[moved].field, oldVirtualEnd, virtualDelta);
        }
    }
    shiftField(result, layout.fileHeader + fileSymbolTable, oldRawEnd, fileDelta);
    addToField(result, layout.optionalHeader + optionalImageSize, virtualDelta);
    if (old.characteristics & sectionHoldsInitializedData) {
        addToField(result, layout.optionalHeader + optionalInitializedDataSize, fileDelta);
    }

    // The debug data the debug directory points at moves with the sections that hold it.
    const Layout moved = readLayout(result, path);
    if (const std::optional<DataDirectory> debug = moved.directory(debugDirectory)) {
        const std::optional<std::size_t> entries = fileOffset(moved, debug->rva);
        if (!entries || !LittleEndian::holds(result, *entries, debug->size)) {
            refuse(path, L"its debug directory lies outside its sections");
        }
        for (std::size_t entry = *entries; entry + debugEntrySize <= *entries + debug->size;
             entry += debugEntrySize) {
            shiftField(result, entry + debugDataAddress, oldVirtualEnd, virtualDelta);
            shiftField(result, entry + debugDataPointer, oldRawEnd, fileDelta);
        }
    }
    // The length a signature pads the file to before it appends itself: removing a
    // signature then gives back this copy byte for byte, and the length is even, which
    // every reader of the checksum needs to compute the same one.
    result.resize(alignUp(result.size(), signaturePadding), '\0');
    write32(result, layout.optionalHeader + optionalChecksum, checksum(result, path));
    return result;
}

std::uint32_t checksum(const std::string& bytes, const tstring& path) {
    const std::size_t checksumField = readLayout(bytes, path).optionalHeader + optionalChecksum;
    // The 16-bit one's-complement sum of the file, the checksum field counted as zero,
    // plus the file's length.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (i == checksumField || i == checksumField + 2) {
            continue;
        }
        const auto low = static_cast<unsigned char>(bytes[i]);
        const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        sum += low | (high << 8);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + bytes.size());
}

} // namespace PeFile
