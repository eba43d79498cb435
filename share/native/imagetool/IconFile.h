#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tstrings.h"

// The images of an .ico file and the icon group resource that lists them.
namespace IconFile {

struct Image {
    std::uint8_t width; // 0 for 256 pixels
    std::uint8_t height;
    std::uint8_t colorCount;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::string bytes; // a PNG file or a bitmap with its header, as an icon resource holds it
};

// The images of the file's bytes, in the file's order. Raises with a message that
// names the file and the fault when the bytes are no usable icon file.
std::vector<Image> parse(std::string_view file, const tstring& path);

// The icon group resource (RT_GROUP_ICON) of the images, whose icon resources
// (RT_ICON) are numbered from firstId in the same order.
std::string groupResource(const std::vector<Image>& images, std::uint16_t firstId);

} // namespace IconFile
