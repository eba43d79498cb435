#include "ResourceTree.h"

#include <map>
#include <set>
#include <stdexcept>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace ResourceTree {

namespace {

using LittleEndian::holds;
using LittleEndian::read16;
using LittleEndian::read32;

// A directory: characteristics, time stamp, major and minor version, the counts of its
// named and of its numbered entries, then the entries: the name or number (high bit:
// offset of a name) and the offset of a subdirectory (high bit) or of a data entry.
// A data entry: the data's address in the image, its size, its code page, a reserved
// field. Every offset counts from the start of the section.
constexpr std::size_t directoryHeaderSize = 16;
constexpr std::size_t directoryEntrySize = 8;
constexpr std::size_t dataEntrySize = 16;
constexpr std::uint32_t highBit = 0x80000000;
constexpr std::size_t languageLevel = 2;
constexpr std::size_t dataAlignment = 8;

[[noreturn]] void refuse(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"The resources of \"" << path
                                                              << L"\" cannot be read: " << reason,
                                      THIS_LOCATION);
}

class SectionReader {
public:
    SectionReader(std::string_view section, std::uint32_t sectionRva, const tstring& path)
        : section(section), sectionRva(sectionRva), path(path) {}

    std::vector<Resource> resources() {
        readDirectory(0, {});
        return found;
    }

private:
    void readDirectory(std::uint32_t offset, const std::vector<Id>& ids) {
        // A directory listed twice would make a tree of any size out of a few bytes.
        if (!visitedDirectories.insert(offset).second) {
            refuse(path, L"a resource directory is listed twice");
        }
        if (!holds(section, offset, directoryHeaderSize)) {
            refuse(path, L"a resource directory lies outside the resource section");
        }
        const std::size_t count =
            std::size_t(read16(section, offset + 12)) + read16(section, offset + 14);
        if (!holds(section, offset + directoryHeaderSize, count * directoryEntrySize)) {
            refuse(path, L"a resource directory ends outside the resource section");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = offset + directoryHeaderSize + i * directoryEntrySize;
            std::vector<Id> entryPath = ids;
            entryPath.push_back(id(read32(section, entry)));
            const std::uint32_t target = read32(section, entry + 4);
            const bool isDirectory = (target & highBit) != 0;
            if (isDirectory != (ids.size() < languageLevel)) {
                refuse(path, L"its resource directory is not one of types, names and languages");
            }
            if (isDirectory) {
                readDirectory(target & ~highBit, entryPath);
            } else {
                readData(target, entryPath);
            }
        }
    }

    Id id(std::uint32_t field) const {
        if ((field & highBit) == 0) {
            return Id::of(field);
        }
        const std::uint32_t offset = field & ~highBit;
        if (!holds(section, offset, 2) ||
            !holds(section, offset + 2, std::size_t(read16(section, offset)) * 2)) {
            refuse(path, L"a resource name lies outside the resource section");
        }
        Id named{true, 0, {}};
        for (std::size_t i = 0; i < read16(section, offset); ++i) {
            named.text += static_cast<char16_t>(read16(section, offset + 2 + 2 * i));
        }
        return named;
    }

    void readData(std::uint32_t entry, const std::vector<Id>& ids) {
        if (!holds(section, entry, dataEntrySize)) {
            refuse(path, L"a resource's data entry lies outside the resource section");
        }
        const std::uint32_t rva = read32(section, entry);
        const std::uint32_t size = read32(section, entry + 4);
        if (rva < sectionRva || !holds(section, rva - sectionRva, size)) {
            refuse(path, L"the data of a resource lies outside the resource section");
        }
        found.push_back({ids[0], ids[1], ids[2].number, read32(section, entry + 8),
                         std::string(section.substr(rva - sectionRva, size))});
    }

    const std::string_view section;
    const std::uint32_t sectionRva;
    const tstring& path;
    std::set<std::uint32_t> visitedDirectories;
    std::vector<Resource> found;
};

// The order of the entries of a directory: names in the order of their code units,
// then numbers in ascending order; the system finds entries by binary search.
struct IdOrder {
    bool operator()(const Id& a, const Id& b) const {
        if (a.named != b.named) {
            return a.named;
        }
        return a.named ? a.text < b.text : a.number < b.number;
    }
};

using Languages = std::map<std::uint32_t, const Resource*>;
using Names = std::map<Id, Languages, IdOrder>;
using Types = std::map<Id, Names, IdOrder>;

std::size_t directorySize(std::size_t entries) {
    return directoryHeaderSize + entries * directoryEntrySize;
}

// Lays the section out in the order resource compilers do: every directory (types,
// then the names of each type, then the languages of each name), the data entries, the
// names, the data.
class SectionWriter {
public:
    SectionWriter(const Types& types, std::size_t resourceCount, std::uint32_t sectionRva)
        : types(types), sectionRva(sectionRva) {
        std::size_t directories = directorySize(types.size());
        std::size_t namesSize = 0;
        std::set<std::u16string> texts;
        for (const auto& [type, names] : types) {
            directories += directorySize(names.size());
            for (const auto& [name, languages] : names) {
                directories += directorySize(languages.size());
                for (const Id* id : {&type, &name}) {
                    if (id->named && texts.insert(id->text).second) {
                        namesSize += 2 + 2 * id->text.size();
                    }
                }
            }
        }
        nextDataEntry = directories;
        nextName = nextDataEntry + resourceCount * dataEntrySize;
        bytes.assign(LittleEndian::alignUp(nextName + namesSize, dataAlignment), '\0');
    }

    std::string section() && {
        const std::uint32_t root = allocateDirectory(types.size());
        std::vector<std::uint32_t> nameDirectories;
        for (const auto& [type, names] : types) {
            nameDirectories.push_back(allocateDirectory(names.size()));
        }
        std::uint32_t rootEntry = root + directoryHeaderSize;
        auto nameDirectory = nameDirectories.begin();
        for (const auto& [type, names] : types) {
            writeEntry(rootEntry, type, *nameDirectory | highBit, root);
            rootEntry += directoryEntrySize;
            const std::uint32_t namesOfType = *nameDirectory++;
            std::uint32_t nameEntry = namesOfType + directoryHeaderSize;
            for (const auto& [name, languages] : names) {
                const std::uint32_t languageDirectory = allocateDirectory(languages.size());
                writeEntry(nameEntry, name, languageDirectory | highBit, namesOfType);
                nameEntry += directoryEntrySize;
                std::uint32_t languageEntry = languageDirectory + directoryHeaderSize;
                for (const auto& [language, resource] : languages) {
                    writeEntry(languageEntry, Id::of(language), dataEntry(*resource),
                               languageDirectory);
                    languageEntry += directoryEntrySize;
                }
            }
        }
        return std::move(bytes);
    }

private:
    std::uint32_t allocateDirectory(std::size_t entries) {
        const auto offset = static_cast<std::uint32_t>(nextDirectory);
        nextDirectory += directorySize(entries);
        return offset;
    }

    // Counts the entry as named or numbered in the header of its directory.
    void writeEntry(std::uint32_t entry, const Id& id, std::uint32_t target,
                    std::uint32_t directory) {
        const std::size_t count = directory + (id.named ? 12 : 14);
        LittleEndian::write16(bytes, count, static_cast<std::uint16_t>(read16(bytes, count) + 1));
        LittleEndian::write32(bytes, entry, id.named ? nameOffset(id.text) | highBit : id.number);
        LittleEndian::write32(bytes, entry + 4, target);
    }

    std::uint32_t nameOffset(const std::u16string& text) {
        const auto known = nameOffsets.find(text);
        if (known != nameOffsets.end()) {
            return known->second;
        }
        const auto offset = static_cast<std::uint32_t>(nextName);
        LittleEndian::write16(bytes, nextName, static_cast<std::uint16_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) {
            LittleEndian::write16(bytes, nextName + 2 + 2 * i, text[i]);
        }
        nextName += 2 + 2 * text.size();
        nameOffsets.emplace(text, offset);
        return offset;
    }

    std::uint32_t dataEntry(const Resource& resource) {
        const auto entry = static_cast<std::uint32_t>(nextDataEntry);
        nextDataEntry += dataEntrySize;
        LittleEndian::padTo(bytes, dataAlignment);
        LittleEndian::write32(bytes, entry, static_cast<std::uint32_t>(sectionRva + bytes.size()));
        LittleEndian::write32(bytes, entry + 4, static_cast<std::uint32_t>(resource.bytes.size()));
        LittleEndian::write32(bytes, entry + 8, resource.codePage);
        bytes += resource.bytes;
        return entry;
    }

    const Types& types;
    const std::uint32_t sectionRva;
    std::string bytes;
    std::size_t nextDirectory = 0;
    std::size_t nextDataEntry = 0;
    std::size_t nextName = 0;
    std::map<std::u16string, std::uint32_t> nameOffsets;
};

} // namespace

std::vector<Resource> read(std::string_view section, std::uint32_t sectionRva,
                           const tstring& path) {
    return SectionReader(section, sectionRva, path).resources();
}

std::string write(const std::vector<Resource>& resources, std::uint32_t sectionRva) {
    Types types;
    for (const Resource& resource : resources) {
        types[resource.type][resource.name][resource.language] = &resource;
    }
    std::size_t count = 0;
    for (const auto& [type, names] : types) {
        for (const auto& [name, languages] : names) {
            count += languages.size();
        }
    }
    return SectionWriter(types, count, sectionRva).section();
}

} // namespace ResourceTree
