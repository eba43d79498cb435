/*
 * Turns the bytes of an .ico file into a list of images and that list into an icon group resource.
 * parse checks the header, then the size of the directory, then each entry's range and image
 * format, and raises at the first fault, so that a returned list holds only images that passed.
 * groupResource makes no checks of its own and writes the images in list order. Both walk the same
 * entry layout, which is why their field order has to stay in step.
 */
#include "IconFile.h"

#include <stdexcept>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace IconFile {

namespace {

using LittleEndian::read16;
using LittleEndian::read32;
using LittleEndian::read8;

// An .ico file is a header (reserved, type, count), a directory entry per image and the
// images. The icon group resource has the same header and entries, each ending in the
// resource id of the image where the file has the image's offset.
constexpr std::size_t headerSize = 6;
// A group entry is two bytes shorter, 14 instead of 16, because it ends in a 16-bit id and not in
// a 32-bit offset.
constexpr std::size_t fileEntrySize = 16;
constexpr std::uint16_t iconType = 1;
constexpr std::uint32_t bitmapInfoHeaderSize = 40;

[[noreturn]] void refuse(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"The icon file \"" << path
                                                              << L"\" cannot be used: " << reason,
                                      THIS_LOCATION);
}

// Looks only at how the image starts. A view shorter than the signature compares unequal, and the
// size test keeps read32 inside the bytes.
bool isIconImage(std::string_view bytes) {
    static constexpr std::string_view pngSignature("\x89PNG\r\n\x1a\n", 8);
    return bytes.substr(0, pngSignature.size()) == pngSignature ||
           (bytes.size() >= bitmapInfoHeaderSize && read32(bytes, 0) == bitmapInfoHeaderSize);
}

} // namespace

std::vector<Image> parse(std::string_view file, const tstring& path) {
    if (file.size() < headerSize) {
        refuse(path, L"it is shorter than the header of an icon file");
    }
    if (read16(file, 0) != 0 || read16(file, 2) != iconType) {
        refuse(path, L"it does not start like an icon file");
    }
    const std::size_t count = read16(file, 4);
    if (count == 0) {
        refuse(path, L"it holds no images");
    }
    // Three images give 6 + 3 * 16 = 54. The largest 16-bit count stays near one megabyte, so this
    // cannot overflow.
    const std::size_t directoryEnd = headerSize + count * fileEntrySize;
    if (file.size() < directoryEnd) {
        refuse(path, L"it ends inside its list of images");
    }

    std::vector<Image> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = headerSize + i * fileEntrySize;
        const std::uint32_t size = read32(file, entry + 8);
        const std::uint32_t offset = read32(file, entry + 12);
        // An offset below directoryEnd would make the header or the directory itself part of an
        // image.
        if (size == 0 || offset < directoryEnd || !LittleEndian::holds(file, offset, size)) {
            refuse(path, L"image " + std::to_wstring(i + 1) + L" lies outside the file");
        }
        const std::string_view bytes = file.substr(offset, size);
        if (!isIconImage(bytes)) {
            refuse(path,
                   L"image " + std::to_wstring(i + 1) + L" is neither a PNG image nor a bitmap");
        }
        // The bytes are copied, so the images outlive the view they were parsed from.
        images.push_back({read8(file, entry), read8(file, entry + 1), read8(file, entry + 2),
                          read16(file, entry + 4), read16(file, entry + 6), std::string(bytes)});
    }
    return images;
}

std::string groupResource(const std::vector<Image>& images, std::uint16_t firstId) {
    std::string group;
    LittleEndian::append16(group, 0);
    LittleEndian::append16(group, iconType);
    LittleEndian::append16(group, static_cast<std::uint16_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        group += static_cast<char>(image.width);
        group += static_cast<char>(image.height);
        group += static_cast<char>(image.colorCount);
        group += '\0';
        LittleEndian::append16(group, image.planes);
        LittleEndian::append16(group, image.bitCount);
        LittleEndian::append32(group, static_cast<std::uint32_t>(image.bytes.size()));
        // With firstId 10, three images get the ids 10, 11 and 12; the icon resources must be
        // stored under the same ones.
        LittleEndian::append16(group, static_cast<std::uint16_t>(firstId + i));
    }
    return group;
}

} // namespace IconFile
