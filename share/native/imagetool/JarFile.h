#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tstrings.h"

// A jar (a zip archive) as far as the image tool needs it: the names of its entries,
// from the central directory, and the bytes of an entry, stored or deflated. Entries
// are found by their names as the archive writes them: UTF-8, "/" between the parts.
class JarFile {
public:
    // Raises, naming the path, for bytes that are no zip archive or whose central
    // directory is damaged.
    static JarFile parse(std::string bytes, const tstring& path);

    bool contains(const std::string& entryName) const;

    // The entry's bytes; raises, naming the jar and the entry, for one that is missing,
    // damaged, compressed by a method other than deflate, or inflates beyond maxSize.
    std::string read(const std::string& entryName, std::size_t maxSize) const;

    // The value of the Main-Class attribute of the main section of META-INF/MANIFEST.MF;
    // none without a manifest or without the attribute.
    std::optional<std::string> mainClass() const;

    // The entries, in name order.
    struct Entry {
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
    };
    const std::map<std::string, Entry>& entries() const { return entriesByName; }

private:
    JarFile(std::string bytes, const tstring& path) : bytes(std::move(bytes)), path(path) {}
    [[noreturn]] void refuse(const tstring& why) const;
    [[noreturn]] void refuseEntry(const std::string& entryName, const tstring& why) const;
    void readCentralDirectory();
    std::string_view entryData(const std::string& entryName, const Entry& entry) const;

    std::string bytes;
    tstring path;
    // Where the archive starts in the file: bytes put before it (a script that starts
    // it) move every offset the archive gives.
    std::uint64_t archiveStart = 0;
    std::map<std::string, Entry> entriesByName;
};

// The value of a main attribute of a manifest's text (names compared without regard
// to case, continuation lines joined); none when the main section lacks it.
std::optional<std::string> manifestAttribute(std::string_view manifest, std::string_view name);
