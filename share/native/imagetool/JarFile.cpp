/*
 * Reads entries of a jar that is held in memory as a whole. parse indexes the central directory
 * once, recording each entry's sizes, method, checksum and header position; read later looks a
 * name up there, finds the data through the entry's local header, and unpacks and verifies them.
 * Positions in the archive are relative to archiveStart, which readCentralDirectory sets and
 * entryData adds, so the index must be complete before anything is read. mainClass combines this
 * with manifestAttribute, which works on plain manifest text. Damage is reported by raising with
 * the path of the jar.
 */
#include "JarFile.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace {

using LittleEndian::holds;
using LittleEndian::read16;
using LittleEndian::read32;

constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentSize = 0xFFFF;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr std::size_t zip64EndRecordSize = 56;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
// The sizes of the records cover their fixed part only; here the name, the extra field and the
// comment of the entry follow.
constexpr std::size_t centralHeaderSize = 46;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::size_t localHeaderSize = 30;
constexpr std::uint16_t zip64ExtraField = 0x0001;
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflated = 8;
// A field of the classic records that says its value is in the zip64 records.
constexpr std::uint32_t inZip64 = 0xFFFFFFFF;
constexpr std::uint16_t countInZip64 = 0xFFFF;

// The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
// undefined.
std::uint64_t read64(std::string_view bytes, std::size_t offset) {
    return read32(bytes, offset) | (std::uint64_t{read32(bytes, offset + 4)} << 32);
}

// Compares without adding offset and length, whose sum could wrap around for 64-bit values taken
// from the file. The subtraction is reached only when offset is within the bytes.
bool holds64(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The last end record: a comment may follow it, up to 64 KiB.
std::optional<std::size_t> findEndRecord(std::string_view bytes) {
    if (bytes.size() < endRecordSize) {
        return std::nullopt;
    }
    const std::size_t last = bytes.size() - endRecordSize;
    const std::size_t first = last > maxCommentSize ? last - maxCommentSize : 0;
    // Runs from last down to first, both included; the decrement in the condition lets it stop at
    // 0 without an unsigned index wrapping below it. The signature may also occur by chance inside
    // a comment, so a match counts only if its own comment length leads exactly to the end of the
    // bytes.
    for (std::size_t at = last + 1; at-- > first;) {
        if (read32(bytes, at) == endRecordSignature &&
            at + endRecordSize + read16(bytes, at + 20) == bytes.size()) {
            return at;
        }
    }
    return std::nullopt;
}

// Where the manifest's lines end: CR LF, LF or CR.
std::size_t lineEnd(std::string_view text, std::size_t from) {
    const std::size_t end = text.find_first_of("\r\n", from);
    return end == std::string_view::npos ? text.size() : end;
}

// Takes the position lineEnd returned and steps over one line ending. CR LF has to count as one:
// taken as two, it would show an empty line after every line, and manifestAttribute would stop
// after the first. At the end of the text the position stays where it is.
std::size_t nextLine(std::string_view text, std::size_t end) {
    if (end < text.size() && text[end] == '\r') {
        ++end;
        return end < text.size() && text[end] == '\n' ? end + 1 : end;
    }
    return end < text.size() ? end + 1 : end;
}

// The casts matter because std::tolower is undefined for negative values, which a plain char above
// 0x7F can have.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The name of an entry as messages show it; looking entries up uses the raw bytes instead.
tstring entryText(const std::string& name) {
    tstring text = tstrings::fromUtf8(name);
    if (text.empty() && !name.empty()) {
        // Not UTF-8: each byte as the character of its value, so that the name shows.
        for (const char byte : name) {
            text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
        }
    }
    return text;
}

} // namespace

// Returns nothing when the attribute is absent, but an empty string when it is there without a
// value. Names match in any case, and the first of several equal ones wins.
std::optional<std::string> manifestAttribute(std::string_view manifest, std::string_view name) {
    // The main section ends at the first empty line; a line that starts with a space
    // continues the one before it.
    std::optional<std::string> value;
    bool inAttribute = false;
    for (std::size_t at = 0; at < manifest.size();) {
        const std::size_t end = lineEnd(manifest, at);
        const std::string_view line = manifest.substr(at, end - at);
        at = nextLine(manifest, end);
        if (line.empty()) {
            break;
        }
        if (line.front() == ' ') {
            if (inAttribute) {
                // Only the one leading space is dropped: "Main-Class: com.ex" followed by "
                // ample.Main" gives "com.example.Main".
                value->append(line.substr(1));
            }
            continue;
        }
        const std::size_t colon = line.find(": ");
        // Also turns false for a different attribute, so that its continuation lines are not
        // appended to the value found before.
        inAttribute = colon != std::string_view::npos &&
                      sameNameIgnoringCase(line.substr(0, colon), name) && !value;
        if (inAttribute) {
            value = std::string(line.substr(colon + 2));
        }
    }
    if (value) {
        // For a value of blanks only, find_last_not_of gives npos, which plus 1 is 0, and the
        // whole value is erased.
        value->erase(value->find_last_not_of(" \t") + 1);
    }
    return value;
}

JarFile JarFile::parse(std::string bytes, const tstring& path) {
    JarFile jar(std::move(bytes), path);
    jar.readCentralDirectory();
    return jar;
}

void JarFile::refuse(const tstring& why) const {
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                          << L"The jar \"" << path << L"\" cannot be read: " << why,
                                      THIS_LOCATION);
}

void JarFile::refuseEntry(const std::string& entryName, const tstring& why) const {
    refuse(
        (tstrings::TextBuilder() << L"its entry " << entryText(entryName) << L" " << why).tstr());
}

// Finds the directory by counting back from the end of the bytes, not by trusting its recorded
// offset, because something may stand before the archive. Fills archiveStart and entriesByName.
void JarFile::readCentralDirectory() {
    const std::optional<std::size_t> end = findEndRecord(bytes);
    if (!end) {
        refuse(L"it is no zip archive (there is no end of its central directory)");
    }
    // Held in 64 bits from the start, so that the zip64 record can replace them below.
    std::uint64_t count = read16(bytes, *end + 10);
    std::uint64_t directorySize = read32(bytes, *end + 12);
    std::uint64_t directoryOffset = read32(bytes, *end + 16);
    std::uint64_t directoryEnd = *end;
    const bool zip64 =
        count == countInZip64 || directorySize == inZip64 || directoryOffset == inZip64;
    if (zip64) {
        // The size test comes first because the subtraction would wrap around in a file too short
        // for a locator.
        if (*end < zip64LocatorSize ||
            read32(bytes, *end - zip64LocatorSize) != zip64LocatorSignature) {
            refuse(L"its central directory is in zip64 records it does not hold");
        }
        const std::uint64_t record = read64(bytes, *end - zip64LocatorSize + 8);
        const std::uint64_t located = *end - zip64LocatorSize;
        // The record lies right before its locator; where it says it is gives the shift.
        if (located < zip64EndRecordSize ||
            read32(bytes, located - zip64EndRecordSize) != zip64EndRecordSignature ||
            record > located - zip64EndRecordSize) {
            refuse(L"its zip64 end record is damaged");
        }
        const std::size_t at = located - zip64EndRecordSize;
        count = read64(bytes, at + 32);
        directorySize = read64(bytes, at + 40);
        directoryOffset = read64(bytes, at + 48);
        // With zip64 the directory ends at the zip64 record, not at the classic one.
        directoryEnd = at;
    }
    // The order of the tests keeps both subtractions from going below zero, here and in the two
    // lines after.
    if (directorySize > directoryEnd || directoryEnd - directorySize < directoryOffset) {
        refuse(L"its central directory lies outside the file");
    }
    const std::size_t directory = directoryEnd - directorySize;
    // The bytes in front of the archive. If the directory ends at 2000, is 300 long and gives its
    // offset as 1200, it starts at 1700 and the archive at 500.
    archiveStart = directory - directoryOffset;
    std::size_t at = directory;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!holds(bytes, at, centralHeaderSize) || at + centralHeaderSize > directoryEnd ||
            read32(bytes, at) != centralHeaderSignature) {
            refuse(L"its central directory is damaged");
        }
        Entry entry;
        entry.flags = read16(bytes, at + 8);
        entry.method = read16(bytes, at + 10);
        entry.crc = read32(bytes, at + 16);
        entry.compressedSize = read32(bytes, at + 20);
        entry.size = read32(bytes, at + 24);
        const std::size_t nameSize = read16(bytes, at + 28);
        const std::size_t extraSize = read16(bytes, at + 30);
        const std::size_t commentSize = read16(bytes, at + 32);
        entry.localHeader = read32(bytes, at + 42);
        const std::size_t next = at + centralHeaderSize + nameSize + extraSize + commentSize;
        // Must precede taking the name and the extra field, which are cut out by lengths the file
        // itself gives.
        if (next > directoryEnd) {
            refuse(L"its central directory is damaged");
        }
        std::string name = bytes.substr(at + centralHeaderSize, nameSize);
        // The zip64 extra field holds the 64-bit values of the fields that say so, in order.
        const std::string_view extra(bytes.data() + at + centralHeaderSize + nameSize, extraSize);
        // Each step moves at least 4 bytes, so an empty field cannot stall the loop.
        for (std::size_t field = 0; field + 4 <= extra.size();) {
            const std::size_t fieldSize = read16(extra, field + 2);
            if (read16(extra, field) == zip64ExtraField) {
                std::size_t value = field + 4;
                for (std::uint64_t* wide :
                     {&entry.size, &entry.compressedSize, &entry.localHeader}) {
                    // A value is present only for a field that holds the marker. If just
                    // localHeader does, its value is the first in the extra field, so the position
                    // advances only after a value was taken.
                    if (*wide == inZip64 && value + 8 <= field + 4 + fieldSize &&
                        holds(extra, value, 8)) {
                        *wide = read64(extra, value);
                        value += 8;
                    }
                }
            }
            field += 4 + fieldSize;
        }
        entriesByName.emplace(std::move(name), entry);
        at = next;
    }
}

bool JarFile::contains(const std::string& entryName) const {
    return entriesByName.count(entryName) != 0;
}

// The view points into the jar's own bytes and is valid only as long as they are.
std::string_view JarFile::entryData(const std::string& entryName, const Entry& entry) const {
    const std::uint64_t header = archiveStart + entry.localHeader;
    if (!holds64(bytes, header, localHeaderSize) || read32(bytes, header) != localHeaderSignature) {
        refuseEntry(entryName, L"has no local header where the central directory says");
    }
    // The lengths of name and extra field are read from the local header because they may differ
    // from those in the central directory; the compressed size comes from the central directory.
    const std::uint64_t data =
        header + localHeaderSize + read16(bytes, header + 26) + read16(bytes, header + 28);
    if (!holds64(bytes, data, entry.compressedSize)) {
        refuseEntry(entryName, L"ends beyond the file");
    }
    return std::string_view(bytes).substr(data, entry.compressedSize);
}

std::string JarFile::read(const std::string& entryName, std::size_t maxSize) const {
    const auto found = entriesByName.find(entryName);
    if (found == entriesByName.end()) {
        refuseEntry(entryName, L"is missing");
    }
    const Entry& entry = found->second;
    if (entry.flags & encryptedFlag) {
        refuseEntry(entryName, L"is encrypted");
    }
    // Has to come before the content is allocated, as the size is only what the directory claims.
    if (entry.size > maxSize) {
        refuseEntry(entryName, L"is too large");
    }
    const std::string_view data = entryData(entryName, entry);
    std::string content;
    if (entry.method == methodStored) {
        content = data;
    } else if (entry.method == methodDeflated) {
        content.resize(static_cast<std::size_t>(entry.size));
        z_stream stream{};
        // Negative window bits make zlib expect raw deflate data, without the zlib header and
        // checksum, which is how zip stores them.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            refuseEntry(entryName, L"cannot be inflated: zlib did not start");
        }
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(
            std::min<std::uint64_t>(data.size(), std::numeric_limits<uInt>::max()));
        stream.next_out = reinterpret_cast<Bytef*>(content.data());
        stream.avail_out = static_cast<uInt>(content.size());
        // The output buffer has the full declared size, so one call with Z_FINISH is enough. Data
        // that would give more do not reach Z_STREAM_END, and data that give less fail the
        // comparison of produced.
        const int status = inflate(&stream, Z_FINISH);
        const std::size_t produced = content.size() - stream.avail_out;
        // Comes before the check because refuseEntry raises, and the state of the stream would
        // leak.
        inflateEnd(&stream);
        if (status != Z_STREAM_END || produced != content.size()) {
            refuseEntry(entryName, L"is damaged: its deflated data do not give its size");
        }
    } else {
        refuseEntry(entryName,
                    (tstrings::TextBuilder() << L"is compressed by method " << entry.method
                                             << L", which a Java runtime does not read")
                        .tstr());
    }
    // For a stored entry this is also the first comparison of the declared size with the data.
    if (content.size() != entry.size || crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                              static_cast<uInt>(content.size())) != entry.crc) {
        refuseEntry(entryName, L"is damaged: its checksum does not match");
    }
    return content;
}

// Gives nothing both without a manifest and without the attribute; a manifest that is there but
// cannot be read raises.
std::optional<std::string> JarFile::mainClass() const {
    static const std::string manifestName = "META-INF/MANIFEST.MF";
    constexpr std::size_t maxManifestSize = std::size_t{16} * 1024 * 1024;
    if (!contains(manifestName)) {
        return std::nullopt;
    }
    return manifestAttribute(read(manifestName, maxManifestSize), "Main-Class");
}
