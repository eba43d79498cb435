#include "ImageHeaders.h"

#include <optional>

namespace {

// The few fields read, at their offsets in the headers.
constexpr std::uint64_t dosHeaderSize = 0x40;
constexpr std::uint64_t newHeaderOffsetField = 0x3C;
constexpr std::uint64_t signatureSize = 4;
constexpr std::uint64_t fileHeaderSize = 20;
constexpr std::uint64_t machineField = 0;
constexpr std::uint64_t sectionCountField = 2;
constexpr std::uint64_t optionalHeaderSizeField = 16;
constexpr std::uint64_t optionalMagicField = 0;
constexpr std::uint64_t sizeOfHeadersField = 60;
constexpr std::uint64_t sectionHeaderSize = 40;
constexpr std::uint64_t sectionRawSizeField = 16;
constexpr std::uint64_t sectionRawOffsetField = 20;

constexpr std::uint16_t machineAmd64 = 0x8664;
constexpr std::uint16_t magicPe32 = 0x10B;
constexpr std::uint16_t magicPe32Plus = 0x20B;

// Little-endian fields of the bytes at hand. A field beyond them has no value.
class HeaderBytes {
public:
    explicit HeaderBytes(std::string_view bytes) : bytes(bytes) {}

    bool holds(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    }

    std::optional<std::uint32_t> field(std::uint64_t offset, std::uint64_t size) const {
        if (!holds(offset, size)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::uint64_t i = size; i > 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[offset + i - 1]);
        }
        return value;
    }

private:
    std::string_view bytes;
};

} // namespace

ImageVerdict examineImageHeaders(std::string_view start, std::uint64_t fileSize) {
    const HeaderBytes header(start.substr(0, fileSize));
    if (!header.holds(0, 2) || start.substr(0, 2) != "MZ") {
        return ImageVerdict::NoWindowsImage;
    }
    // From here on the file claims to be an image: a header it ends inside was cut
    // off. One that lies beyond the bytes at hand is not judged.
    if (fileSize < dosHeaderSize) {
        return ImageVerdict::Damaged;
    }
    if (!header.holds(0, dosHeaderSize)) {
        return ImageVerdict::NothingWrongSeen;
    }
    const std::uint64_t newHeader = *header.field(newHeaderOffsetField, 4);
    const std::uint64_t fileHeader = newHeader + signatureSize;
    if (fileHeader + fileHeaderSize > fileSize) {
        return ImageVerdict::Damaged;
    }
    if (!header.holds(newHeader, signatureSize + fileHeaderSize)) {
        return ImageVerdict::NothingWrongSeen;
    }
    if (start.substr(newHeader, signatureSize) != std::string_view("PE\0\0", 4)) {
        // An MS-DOS program, or something else that starts with its two letters.
        return ImageVerdict::NoWindowsImage;
    }
    const std::uint64_t optionalHeader = fileHeader + fileHeaderSize;
    const std::uint64_t optionalHeaderSize = *header.field(fileHeader + optionalHeaderSizeField, 2);
    const std::uint64_t sectionTable = optionalHeader + optionalHeaderSize;
    const std::uint64_t sectionCount = *header.field(fileHeader + sectionCountField, 2);
    const std::uint64_t headersEnd = sectionTable + sectionCount * sectionHeaderSize;
    if (headersEnd > fileSize) {
        return ImageVerdict::Damaged;
    }
    if (!header.holds(optionalHeader, headersEnd - optionalHeader)) {
        return ImageVerdict::NothingWrongSeen;
    }
    if (optionalHeaderSize < sizeOfHeadersField + 4) {
        return ImageVerdict::Damaged;
    }
    const std::uint32_t magic = *header.field(optionalHeader + optionalMagicField, 2);
    const std::uint32_t sizeOfHeaders = *header.field(optionalHeader + sizeOfHeadersField, 4);
    if ((magic != magicPe32 && magic != magicPe32Plus) || sizeOfHeaders > fileSize) {
        return ImageVerdict::Damaged;
    }
    for (std::uint64_t section = 0; section < sectionCount; ++section) {
        const std::uint64_t at = sectionTable + section * sectionHeaderSize;
        const std::uint64_t rawSize = *header.field(at + sectionRawSizeField, 4);
        const std::uint64_t rawOffset = *header.field(at + sectionRawOffsetField, 4);
        // A section without bytes in the file (uninitialised data) has no offset to check.
        if (rawSize != 0 && rawOffset + rawSize > fileSize) {
            return ImageVerdict::Damaged;
        }
    }
    if (*header.field(fileHeader + machineField, 2) != machineAmd64) {
        return ImageVerdict::ForAnotherMachine;
    }
    return ImageVerdict::NothingWrongSeen;
}
