#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tstrings.h"

// The resources of a PE executable as its resource section holds them: a directory
// of types, a directory of names per type, a directory of languages per name, and the
// data each language entry points at.
namespace ResourceTree {

// A type or a name: a number, or a text when named is set.
struct Id {
    bool named = false;
    std::uint32_t number = 0;
    std::u16string text;

    static Id of(std::uint32_t number) { return {false, number, {}}; }
    bool operator==(const Id& other) const {
        return named == other.named && (named ? text == other.text : number == other.number);
    }
};

// The standard types the image tool writes.
constexpr std::uint32_t iconType = 3;       // RT_ICON
constexpr std::uint32_t iconGroupType = 14; // RT_GROUP_ICON
constexpr std::uint32_t versionType = 16;   // RT_VERSION

struct Resource {
    Id type;
    Id name;
    std::uint32_t language = 0;
    std::uint32_t codePage = 0;
    std::string bytes;
};

// Every resource of a resource section whose first byte is at sectionRva in the
// image, in the order of its directories. Raises with a message that names the file
// when the directories or the data they point at do not lie inside the section.
std::vector<Resource> read(std::string_view section, std::uint32_t sectionRva, const tstring& path);

// A resource section, to be placed at sectionRva, that holds the resources and nothing
// else: the directories, their entries sorted as the system's lookup expects them
// (texts before numbers), the data entries, the names, the data, each item aligned as
// resource compilers align it. Two resources of the same type, name and language are
// one resource too many: the last one given is kept.
std::string write(const std::vector<Resource>& resources, std::uint32_t sectionRva);

} // namespace ResourceTree
