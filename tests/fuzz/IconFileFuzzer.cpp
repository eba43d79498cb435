// The icon file reader of the image tool, on any file: it refuses what is no usable
// icon file with a message, and the images it reads, written into an icon file again,
// read back the same; the icon group lists them all.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "IconFile.h"
#include "LittleEndian.h"

namespace {

using fuzzsupport::require;

bool sameImage(const IconFile::Image& a, const IconFile::Image& b) {
    return a.width == b.width && a.height == b.height && a.colorCount == b.colorCount &&
           a.planes == b.planes && a.bitCount == b.bitCount && a.bytes == b.bytes;
}

// An icon file of the images, laid out as icon editors write one: the header, the
// directory, the images in order.
std::string iconFileOf(const std::vector<IconFile::Image>& images) {
    std::string file;
    LittleEndian::append16(file, 0);
    LittleEndian::append16(file, 1);
    LittleEndian::append16(file, static_cast<std::uint16_t>(images.size()));
    std::size_t offset = 6 + 16 * images.size();
    for (const IconFile::Image& image : images) {
        file += static_cast<char>(image.width);
        file += static_cast<char>(image.height);
        file += static_cast<char>(image.colorCount);
        file += '\0';
        LittleEndian::append16(file, image.planes);
        LittleEndian::append16(file, image.bitCount);
        LittleEndian::append32(file, static_cast<std::uint32_t>(image.bytes.size()));
        LittleEndian::append32(file, static_cast<std::uint32_t>(offset));
        offset += image.bytes.size();
    }
    for (const IconFile::Image& image : images) {
        file += image.bytes;
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::vector<IconFile::Image> images;
    try {
        images = IconFile::parse(file, L"fuzz.ico");
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()).find("fuzz.ico") != std::string_view::npos,
                "a refusal names the file");
        return 0;
    }
    require(!images.empty() && images.size() == LittleEndian::read16(file, 4),
            "every image the directory lists is read");
    const std::vector<IconFile::Image> again = IconFile::parse(iconFileOf(images), L"again.ico");
    require(std::equal(again.begin(), again.end(), images.begin(), images.end(), sameImage),
            "the images read, written again, read back the same");
    const std::string group = IconFile::groupResource(images, 1);
    require(group.size() == 6 + 14 * images.size() &&
                LittleEndian::read16(group, 4) == images.size(),
            "the icon group lists every image");
    for (std::size_t i = 0; i < images.size(); ++i) {
        require(LittleEndian::read32(group, 6 + 14 * i + 8) == images[i].bytes.size() &&
                    LittleEndian::read16(group, 6 + 14 * i + 12) == 1 + i,
                "each entry of the group gives its image's size and number");
    }
    return 0;
}
