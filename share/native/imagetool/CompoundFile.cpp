/*
 * Reads the streams of a compound file, the container format of MSI packages, and writes a new one
 * from a list of streams. The reader's constructor checks and loads the allocation tables and the
 * directory, and read later follows the sector lists settled there. The writer works out every
 * sector number first and then puts the file out from front to back without seeking. In both
 * directions streams under 4096 bytes are packed into one shared mini stream, and larger ones have
 * sectors of their own. Both sides also share one order of names, which sorts the streams and
 * reveals duplicates.
 */
#include "CompoundFile.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace CompoundFile {

namespace {

const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// This and the next three values stand in an allocation table where the number of a following
// sector could be. They lie above lastRegularSector, so that none can be mistaken for a real
// sector.
constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
constexpr std::uint32_t freeSector = 0xFFFFFFFF;
constexpr std::uint32_t fatSector = 0xFFFFFFFD;
constexpr std::uint32_t difatSector = 0xFFFFFFFC;
// Equal to freeSector in value, but used for links between directory entries, not for sectors.
constexpr std::uint32_t noStream = 0xFFFFFFFF;
constexpr std::uint32_t lastRegularSector = 0xFFFFFFFA;
constexpr std::size_t headerSize = 512;
constexpr std::size_t entrySize = 128;
constexpr std::uint32_t miniSectorSize = 64;
// The size alone decides where a stream lives: one of 4095 bytes goes into the mini stream, one of
// 4096 gets regular sectors.
constexpr std::uint32_t miniStreamCutoff = 4096;
// The locations start at byte 76 of the header and fill it to its end: 76 + 109 * 4 = 512.
constexpr std::size_t headerDifatEntries = 109;
constexpr std::uint8_t storageEntry = 1;
constexpr std::uint8_t streamEntry = 2;
constexpr std::uint8_t rootEntry = 5;
// An entry has 64 bytes for the name in UTF-16 with its terminator: 31 * 2 + 2 = 64.
constexpr std::size_t longestName = 31;

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    return LittleEndian::read32(bytes, at);
}

// Rounds up: 513 bytes in sectors of 512 take (513 + 511) / 512 = 2, and 0 bytes take none. The
// writer also uses it to count table entries per sector.
std::uint64_t sectorsFor(std::uint64_t size, std::uint32_t sectorSize) {
    return (size + sectorSize - 1) / sectorSize;
}

char16_t upperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Whether a comes before b in a directory's tree: the shorter name first, then by code
// units with the letters a to z read as upper case.
bool precedes(const Name& a, const Name& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return upperAscii(a[i]) < upperAscii(b[i]);
        }
    }
    // Reached by names that are equal but for the case of a to z. Neither precedes the other, and
    // by that the reader and the writer recognise duplicates.
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading

void Reader::malformed(const std::string& why) const {
    // Does not return. The code after each check relies on that, as chain does when it indexes its
    // table with a number from the file.
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                          << L"The package \"" << fileName
                                          << L"\" is no compound file this tool can read: "
                                          << tstrings::fromUtf8(why),
                                      THIS_LOCATION);
}

std::string Reader::sectorBytes(std::uint32_t sector) const {
    if (sector >= sectorCount) {
        malformed("sector " + std::to_string(sector) + " lies outside the file");
    }
    std::string bytes(sectorSize, '\0');
    // An earlier read past the file's end leaves the stream in a failed state, in which seeking
    // and reading would do nothing.
    in.clear();
    // The header takes up the space of one sector, so sector 0 comes after it: with sectors of 512
    // bytes, sector 2 starts at (2 + 1) * 512 = 1536. The product is taken in 64 bits because it
    // can exceed 32.
    in.seekg(static_cast<std::streamoff>((std::uint64_t{sector} + 1) * sectorSize));
    // The last sector may end with the file: what it lacks stays zeros.
    in.read(bytes.data(), sectorSize);
    return bytes;
}

// Follows a table in which the entry of a sector holds the number of the next one. With the table
// {2, endOfChain, 1} and first 0 the result is 0, 2, 1. A first of endOfChain gives an empty list.
// It serves the regular and the mini table alike.
std::vector<std::uint32_t> Reader::chain(std::uint32_t first,
                                         const std::vector<std::uint32_t>& table,
                                         const char* what) const {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t sector = first; sector != endOfChain; sector = table[sector]) {
        // Must come before the loop's step reads table[sector]. It also stops a chain that runs
        // into a mark such as freeSector.
        if (sector >= table.size()) {
            malformed(std::string("the chain of ") + what + " leaves its allocation table");
        }
        // A chain without repeats has at most as many sectors as the table has entries; one more
        // to come proves that it loops.
        if (sectors.size() == table.size()) {
            malformed(std::string("the chain of ") + what + " loops");
        }
        sectors.push_back(sector);
    }
    return sectors;
}

// Each stage is read through the one before it: the header leads to the allocation table, this to
// the directory, the mini table and the mini stream, and these to the streams. Numbers from the
// file are checked before they serve as an index, so that read can rely on the lists in found.
Reader::Reader(std::istream& in, const tstring& fileName) : in(in), fileName(fileName) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    const std::uint64_t fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    std::string header(headerSize, '\0');
    in.seekg(0);
    in.read(header.data(), headerSize);
    // A file shorter than the header leaves the stream in a failed state and is refused here too.
    if (!in || header.compare(0, signature.size(), signature) != 0) {
        malformed("it does not start as one");
    }
    const std::uint16_t majorVersion = LittleEndian::read16(header, 26);
    const std::uint16_t sectorShift = LittleEndian::read16(header, 30);
    const std::uint16_t miniSectorShift = LittleEndian::read16(header, 32);
    // 0xFFFE marks little-endian order. The sector sizes are powers of two: 2^9 = 512 in version
    // 3, 2^12 = 4096 in version 4, and 2^6 = 64 for mini sectors, which the constants above take
    // for granted.
    if (LittleEndian::read16(header, 28) != 0xFFFE ||
        !((majorVersion == 3 && sectorShift == 9) || (majorVersion == 4 && sectorShift == 12)) ||
        miniSectorShift != 6 || u32(header, 56) != miniStreamCutoff) {
        malformed("its version, byte order, sector sizes or cutoff are none of version 3 or 4");
    }
    sectorSize = std::uint32_t{1} << sectorShift;
    // The header fills a whole sector, in version 4 4096 bytes, of which only the first 512 have
    // been read. The test also keeps the subtraction below from going under zero.
    if (fileSize < sectorSize) {
        malformed("it ends within its header");
    }
    // One is taken off for the header. A file of 1300 bytes with sectors of 512 has 3 - 1 = 2, the
    // last of them cut short.
    const std::uint64_t sectors = sectorsFor(fileSize, sectorSize) - 1;
    // The cap makes the count fit 32 bits and keeps the special marks from passing as sector
    // numbers.
    sectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, lastRegularSector));

    // The allocation table's sectors: the first 109 named in the header, the rest in a
    // chain of sectors that each end with the next one's number.
    const std::uint32_t fatSectors = u32(header, 44);
    // Bounds the lists built below by the real size of the file, whatever number the header
    // claims.
    if (fatSectors > sectorCount) {
        malformed("it names more allocation sectors than it has sectors");
    }
    std::vector<std::uint32_t> fatLocations;
    for (std::size_t i = 0; i < headerDifatEntries && fatLocations.size() < fatSectors; ++i) {
        fatLocations.push_back(u32(header, 76 + 4 * i));
    }
    const std::uint32_t perSector = sectorSize / 4;
    std::uint32_t difat = u32(header, 68);
    // Not entered when the header named all locations. A chain that ends too early brings
    // endOfChain to sectorBytes, which refuses it as lying outside the file.
    for (std::uint32_t steps = 0; fatLocations.size() < fatSectors; ++steps) {
        if (steps >= sectorCount) {
            malformed("the chain of its allocation sectors loops");
        }
        const std::string bytes = sectorBytes(difat);
        // The last number of the sector is the link to the next, so a sector of 512 bytes holds
        // 127 locations, not 128.
        for (std::uint32_t i = 0; i + 1 < perSector && fatLocations.size() < fatSectors; ++i) {
            fatLocations.push_back(u32(bytes, 4 * std::size_t{i}));
        }
        difat = u32(bytes, 4 * std::size_t{perSector - 1});
    }
    for (const std::uint32_t location : fatLocations) {
        const std::string bytes = sectorBytes(location);
        for (std::uint32_t i = 0; i < perSector; ++i) {
            fat.push_back(u32(bytes, 4 * std::size_t{i}));
        }
    }
    // The table's last sector can have entries for sectors past the end of the file. Without them,
    // chain's test against the size of the table also keeps its sectors within the file.
    fat.resize(std::min<std::size_t>(fat.size(), sectorCount));

    std::string directory;
    for (const std::uint32_t sector : chain(u32(header, 48), fat, "the directory")) {
        directory += sectorBytes(sector);
    }
    // Makes sure that the root, entry 0, can be read below.
    if (directory.size() < entrySize) {
        malformed("its directory is empty");
    }
    std::string miniFatBytes;
    for (const std::uint32_t sector : chain(u32(header, 60), fat, "the small streams' table")) {
        miniFatBytes += sectorBytes(sector);
    }
    for (std::size_t at = 0; at + 4 <= miniFatBytes.size(); at += 4) {
        miniFat.push_back(u32(miniFatBytes, at));
    }

    struct Entry {
        Name name;
        std::uint8_t type;
        std::uint32_t left, right, child, start;
        std::uint64_t size;
    };
    const std::size_t entryCount = directory.size() / entrySize;
    const auto entry = [&](std::uint32_t id) {
        const std::size_t at = std::size_t{id} * entrySize;
        Entry read;
        const std::uint16_t nameBytes = LittleEndian::read16(directory, at + 64);
        // The count includes the terminator's two bytes: a name of two letters has 6, and the loop
        // below reads 6 / 2 - 1 = 2 units.
        if (nameBytes % 2 != 0 || nameBytes < 2 || nameBytes > 64) {
            malformed("a directory entry's name has " + std::to_string(nameBytes) + " bytes");
        }
        for (std::size_t i = 0; i + 1 < nameBytes / 2u; ++i) {
            read.name += static_cast<char16_t>(LittleEndian::read16(directory, at + 2 * i));
        }
        read.type = static_cast<std::uint8_t>(directory[at + 66]);
        read.left = u32(directory, at + 68);
        read.right = u32(directory, at + 72);
        read.child = u32(directory, at + 76);
        read.start = u32(directory, at + 116);
        read.size = u32(directory, at + 120) | std::uint64_t{u32(directory, at + 124)} << 32;
        // Version 3 keeps the size in its low half; writers leave anything in the other.
        if (majorVersion == 3) {
            read.size &= 0xFFFFFFFF;
        }
        return read;
    };
    const Entry root = entry(0);
    if (root.type != rootEntry) {
        malformed("its first directory entry is no root");
    }
    // The root is the directory's first entry, so its class id stands at bytes 80 to 95 of the
    // directory itself.
    std::copy(directory.begin() + 80, directory.begin() + 96, classId.begin());
    // The root's start and size describe the mini stream, the regular sectors in which all small
    // streams lie.
    if (root.size > 0) {
        const std::vector<std::uint32_t> sectorsOfMiniStream = chain(root.start, fat, "the root");
        if (sectorsOfMiniStream.size() < sectorsFor(root.size, sectorSize)) {
            malformed("the small streams' sectors are fewer than the root's size needs");
        }
        for (const std::uint32_t sector : sectorsOfMiniStream) {
            miniStream += sectorBytes(sector);
        }
        // Cut from whole sectors to the stated size, against which the small streams' sectors are
        // checked below.
        miniStream.resize(static_cast<std::size_t>(root.size));
    }

    // The root's children form a tree through their siblings; each entry is visited once.
    std::vector<bool> visited(entryCount, false);
    // Marked beforehand, so that a link back to the root is refused like any second visit.
    visited[0] = true;
    std::vector<std::uint32_t> pending;
    if (root.child != noStream) {
        pending.push_back(root.child);
    }
    // A list of pending entries takes the place of recursion, so a tree that is one long chain
    // needs no deep call stack. The order of visits does not matter, as the streams are sorted
    // afterwards.
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id >= entryCount || visited[id]) {
            malformed("its directory is no tree");
        }
        visited[id] = true;
        const Entry child = entry(id);
        if (child.type == storageEntry) {
            malformed("it holds a storage, which this tool does not carry over");
        }
        if (child.type != streamEntry) {
            malformed("its tree holds an entry that is no stream");
        }
        for (const std::uint32_t sibling : {child.left, child.right}) {
            if (sibling != noStream) {
                pending.push_back(sibling);
            }
        }
        Stream stream{child.name, child.size, {}, child.size < miniStreamCutoff};
        // An empty stream keeps an empty list, and its start is not looked at.
        if (child.size > 0) {
            stream.sectors = stream.mini ? chain(child.start, miniFat, "a small stream")
                                         : chain(child.start, fat, "a stream");
            const std::uint32_t unit = stream.mini ? miniSectorSize : sectorSize;
            // read takes sectors until the size is reached and would run past the end of a shorter
            // list. A longer chain does no harm.
            if (stream.sectors.size() < sectorsFor(child.size, unit)) {
                malformed("a stream's chain is shorter than its size");
            }
            // The mini table can have entries beyond the mini stream's end. With a mini stream of
            // 640 bytes sector 9 passes, since (9 + 1) * 64 = 640, and sector 10 is refused. read
            // copies from memory without a further check.
            if (stream.mini && std::any_of(stream.sectors.begin(), stream.sectors.end(),
                                           [&](std::uint32_t sector) {
                                               return (std::uint64_t{sector} + 1) * unit >
                                                      miniStream.size();
                                           })) {
                malformed("a small stream lies outside the root's");
            }
        }
        found.push_back(std::move(stream));
    }
    std::sort(found.begin(), found.end(),
              [](const Stream& a, const Stream& b) { return precedes(a.name, b.name); });
    // After sorting, equal names are neighbours, and then the first does not precede the second.
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (!precedes(found[i - 1].name, found[i].name)) {
            malformed("two of its streams have one name");
        }
    }
}

// Hands the content to the sink in order, in one or more pieces, and not at all for an empty
// stream. The buffer is reused for the next piece of a large stream, so the sink must use or copy
// the bytes before it returns.
void Reader::read(const Stream& stream, const Sink& sink) const {
    std::uint64_t left = stream.size;
    if (stream.mini) {
        for (std::size_t i = 0; left > 0; ++i) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, miniSectorSize));
            sink(miniStream.data() + std::size_t{stream.sectors[i]} * miniSectorSize, piece);
            left -= piece;
        }
        return;
    }
    // Sectors that follow each other in the file are read at once, a megabyte at most.
    constexpr std::size_t longestRun = 2048;
    std::string bytes;
    for (std::size_t i = 0; left > 0;) {
        std::size_t run = 1;
        // Sectors 7, 8, 9 and 20 are read as a run of three and a run of one.
        while (i + run < stream.sectors.size() && run < longestRun &&
               stream.sectors[i + run] == stream.sectors[i] + run) {
            ++run;
        }
        const auto piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, std::uint64_t{run} * sectorSize));
        bytes.assign(piece, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>((std::uint64_t{stream.sectors[i]} + 1) * sectorSize));
        in.read(bytes.data(), static_cast<std::streamsize>(piece));
        // Unlike in sectorBytes, a short read is an error here, because piece counts only bytes
        // that belong to the stream and no padding.
        if (static_cast<std::size_t>(in.gcount()) != piece) {
            malformed("a stream ends beyond the file");
        }
        sink(bytes.data(), piece);
        left -= piece;
        i += run;
    }
}

std::string Reader::bytes(const Stream& stream) const {
    std::string all;
    read(stream, [&all](const char* bytes, std::size_t size) { all.append(bytes, size); });
    return all;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// The writer makes version 3 files whatever the version of the file read. Inside Reader the same
// name means the sector size of the file being read.
constexpr std::uint32_t sectorSize = 512;
constexpr std::uint32_t perSector = sectorSize / 4;

// The links to the siblings, indexed by directory entry. Slot 0 belongs to the root entry, which
// has no siblings, and keeps noStream.
struct Tree {
    std::vector<std::uint32_t> left, right;
};

// A balanced tree over the entries 1..count in their sorted order, every node black
// (which a tree of black nodes alone may be); returns the id of its root.
std::uint32_t balance(Tree& tree, std::uint32_t first, std::uint32_t last) {
    if (first > last) {
        return noStream;
    }
    // Entries 1 to 6 give 1 + 5 / 2 = 3 as the root, with 1 and 2 to its left and 4 to 6 to its
    // right. Halving keeps the recursion shallow.
    const std::uint32_t middle = first + (last - first) / 2;
    tree.left[middle] = middle > first ? balance(tree, first, middle - 1) : noStream;
    tree.right[middle] = balance(tree, middle + 1, last);
    return middle;
}

void putU16(std::string& out, std::uint16_t value) {
    LittleEndian::append16(out, value);
}
void putU32(std::string& out, std::uint32_t value) {
    LittleEndian::append32(out, value);
}

std::string directoryEntry(const Name& name, std::uint8_t type, std::uint32_t left,
                           std::uint32_t right, std::uint32_t child, const ClassId& classId,
                           std::uint32_t start, std::uint64_t size) {
    // The fields are appended in their fixed order and add up to 128 bytes: 64 + 2 + 1 + 1 + 12 +
    // 16 + 20 + 4 + 8. One left out would shift all that follow.
    std::string entry;
    LittleEndian::appendUtf16(entry, name);
    entry.resize(64, '\0');
    // Counted in bytes with the terminator: "Root Entry" gives 2 * (10 + 1) = 22. An empty name
    // stands for an unused entry and gives 0.
    putU16(entry, name.empty() ? 0 : static_cast<std::uint16_t>(2 * (name.size() + 1)));
    entry += static_cast<char>(type);
    entry += static_cast<char>(name.empty() ? 0 : 1); // black
    putU32(entry, left);
    putU32(entry, right);
    putU32(entry, child);
    entry.append(reinterpret_cast<const char*>(classId.data()), classId.size());
    entry.append(4 + 8 + 8, '\0'); // state bits, creation and modification times
    putU32(entry, start);
    putU32(entry, static_cast<std::uint32_t>(size));
    putU32(entry, 0);
    return entry;
}

} // namespace

// Fixes all sector numbers from the sizes the sources name, before the first byte goes out. Small
// streams are fetched during the layout, large ones only while writing, so that they need not be
// held in memory. A large source that fails or gives the wrong number of bytes therefore raises
// when out already holds part of the file.
void write(std::ostream& out, const ClassId& rootClassId, std::vector<StreamSource> streams) {
    std::sort(streams.begin(), streams.end(), [](const StreamSource& a, const StreamSource& b) {
        return precedes(a.name, b.name);
    });
    // Sorting has brought duplicates together, including names that differ only in the case of a
    // to z. The size limit is needed because a directory entry is written with 32 bits of size.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].name.empty() || streams[i].name.size() > longestName ||
            (i > 0 && !precedes(streams[i - 1].name, streams[i].name)) ||
            streams[i].size > 0xFFFFFFFF) {
            throw LxRuntimeError(
                "A package stream has no name, a name longer than 31 characters or the name of "
                "another, or is larger than 4 GiB",
                THIS_LOCATION);
        }
    }
    // What a source gives, checked against the size it named.
    const auto contentOf = [](const StreamSource& stream, const Sink& sink) {
        std::uint64_t given = 0;
        stream.content([&](const char* bytes, std::size_t size) {
            given += size;
            // Tested before the bytes are passed on. A surplus, like a shortage, would shift
            // everything after it away from the sector numbers already fixed.
            if (given > stream.size) {
                throw LxRuntimeError("A package stream gives more bytes than its size",
                                     THIS_LOCATION);
            }
            sink(bytes, size);
        });
        if (given != stream.size) {
            throw LxRuntimeError("A package stream gives fewer bytes than its size", THIS_LOCATION);
        }
    };

    // The small streams, one after the other in the mini stream, and the mini table.
    std::string miniStream;
    std::vector<std::uint32_t> miniFat;
    // An empty stream keeps endOfChain. A small one gets the number of a mini sector below, a
    // large one that of a regular sector once the table is laid out.
    std::vector<std::uint32_t> starts(streams.size(), endOfChain);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].size == 0 || streams[i].size >= miniStreamCutoff) {
            continue;
        }
        const auto first = static_cast<std::uint32_t>(miniStream.size() / miniSectorSize);
        contentOf(streams[i],
                  [&](const char* bytes, std::size_t size) { miniStream.append(bytes, size); });
        // Lets the next stream begin on a mini sector of its own. A first stream of 100 bytes is
        // padded to 128 and takes sectors 0 and 1, for which the mini table gets 1 and endOfChain.
        LittleEndian::padTo(miniStream, miniSectorSize);
        const auto end = static_cast<std::uint32_t>(miniStream.size() / miniSectorSize);
        for (std::uint32_t sector = first; sector < end; ++sector) {
            miniFat.push_back(sector + 1 == end ? endOfChain : sector + 1);
        }
        starts[i] = first;
    }

    // The regular sectors after the allocation tables: the directory, the mini table, the
    // mini stream, then each large stream.
    std::vector<std::uint64_t> runs;
    const std::uint64_t directorySectors = sectorsFor((streams.size() + 1) * entrySize, sectorSize);
    // The places in runs are fixed: 0 is the directory, 1 the mini table, 2 the mini stream, and
    // from 3 on the large streams in sorted order. The code below refers to them by these numbers.
    runs.push_back(directorySectors);
    runs.push_back(sectorsFor(miniFat.size() * 4, sectorSize));
    runs.push_back(sectorsFor(miniStream.size(), sectorSize));
    for (const StreamSource& stream : streams) {
        if (stream.size >= miniStreamCutoff) {
            runs.push_back(sectorsFor(stream.size, sectorSize));
        }
    }
    std::uint64_t dataSectors = 0;
    for (const std::uint64_t run : runs) {
        dataSectors += run;
    }
    std::uint64_t fatSectors = 0;
    std::uint64_t difatSectors = 0;
    // The allocation table also covers its own sectors and those of the DIFAT, so the counts are
    // worked out again until they stay the same. 1000 data sectors need 8 table sectors of 128
    // entries; 1008 sectors still need 8, and the loop ends. The counts can only grow from round
    // to round.
    for (;;) {
        const std::uint64_t fatNeeded =
            sectorsFor(dataSectors + fatSectors + difatSectors, perSector);
        const std::uint64_t difatNeeded =
            fatNeeded > headerDifatEntries
                ? sectorsFor(fatNeeded - headerDifatEntries, perSector - 1)
                : 0;
        if (fatNeeded == fatSectors && difatNeeded == difatSectors) {
            break;
        }
        fatSectors = fatNeeded;
        difatSectors = difatNeeded;
    }
    const std::uint64_t total = fatSectors + difatSectors + dataSectors;
    if (total >= lastRegularSector) {
        throw LxRuntimeError("The package is too large for a compound file", THIS_LOCATION);
    }

    std::vector<std::uint32_t> fat;
    fat.reserve(static_cast<std::size_t>(fatSectors * perSector));
    // The table's own sectors come first in the file, so its sector i has the number i. The header
    // and the DIFAT sectors below rely on this when they name them by counting.
    fat.insert(fat.end(), static_cast<std::size_t>(fatSectors), fatSector);
    fat.insert(fat.end(), static_cast<std::size_t>(difatSectors), difatSector);
    std::vector<std::uint32_t> runStarts;
    for (const std::uint64_t run : runs) {
        // Entries are appended in the order of the sectors, so the size of the table is the number
        // of the next sector to be given out.
        runStarts.push_back(run == 0 ? endOfChain : static_cast<std::uint32_t>(fat.size()));
        for (std::uint64_t i = 0; i < run; ++i) {
            fat.push_back(i + 1 == run ? endOfChain : static_cast<std::uint32_t>(fat.size() + 1));
        }
    }
    fat.resize(static_cast<std::size_t>(fatSectors * perSector), freeSector);
    // Goes through the large streams in the order in which they were added to runs; any other
    // order would give streams each other's sectors.
    for (std::size_t i = 0, large = 3; i < streams.size(); ++i) {
        if (streams[i].size >= miniStreamCutoff) {
            starts[i] = runStarts[large++];
        }
    }

    Tree tree{std::vector<std::uint32_t>(streams.size() + 1, noStream),
              std::vector<std::uint32_t>(streams.size() + 1, noStream)};
    const std::uint32_t treeRoot =
        streams.empty() ? noStream : balance(tree, 1, static_cast<std::uint32_t>(streams.size()));
    // The root's start and size name the mini stream, as the constructor of Reader expects.
    std::string directory = directoryEntry(u"Root Entry", rootEntry, noStream, noStream, treeRoot,
                                           rootClassId, runStarts[2], miniStream.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // Stream i is directory entry i + 1, since the root is entry 0; the tree's ids count in
        // the same way.
        directory +=
            directoryEntry(streams[i].name, streamEntry, tree.left[i + 1], tree.right[i + 1],
                           noStream, ClassId{}, starts[i], streams[i].size);
    }
    // Fills the last sector, which holds four entries: six streams and the root make seven, so one
    // unused entry is added.
    while (directory.size() < directorySectors * sectorSize) {
        directory += directoryEntry(Name(), 0, noStream, noStream, noStream, ClassId{}, 0, 0);
    }

    // The fields follow in their fixed order. Those before the list of 109 locations come to 76
    // bytes, and the list brings the header to exactly one sector of 512.
    std::string header = signature;
    header.append(16, '\0');
    putU16(header, 0x003E);
    putU16(header, 3);
    putU16(header, 0xFFFE);
    putU16(header, 9);
    putU16(header, 6);
    header.append(6, '\0');
    putU32(header, 0); // directory sectors: none counted in version 3
    putU32(header, static_cast<std::uint32_t>(fatSectors));
    putU32(header, runStarts[0]);
    putU32(header, 0);
    putU32(header, miniStreamCutoff);
    putU32(header, runStarts[1]);
    putU32(header, static_cast<std::uint32_t>(runs[1]));
    // The DIFAT sectors follow the allocation table's, whose numbers run from 0, so the first has
    // the number fatSectors.
    putU32(header, difatSectors > 0 ? static_cast<std::uint32_t>(fatSectors) : endOfChain);
    putU32(header, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t i = 0; i < headerDifatEntries; ++i) {
        putU32(header, i < fatSectors ? static_cast<std::uint32_t>(i) : freeSector);
    }

    std::string tables;
    for (const std::uint32_t entry : fat) {
        putU32(tables, entry);
    }
    // The DIFAT sectors follow the allocation table's and name its sectors past the 109th.
    for (std::uint64_t d = 0; d < difatSectors; ++d) {
        for (std::uint32_t i = 0; i + 1 < perSector; ++i) {
            // Each DIFAT sector names 127 table sectors: the first starts at number 109, the
            // second at 109 + 127 = 236.
            const std::uint64_t named = headerDifatEntries + d * (perSector - 1) + i;
            putU32(tables, named < fatSectors ? static_cast<std::uint32_t>(named) : freeSector);
        }
        putU32(tables,
               d + 1 < difatSectors ? static_cast<std::uint32_t>(fatSectors + d + 1) : endOfChain);
    }
    std::string miniTable;
    for (const std::uint32_t entry : miniFat) {
        putU32(miniTable, entry);
    }
    LittleEndian::padTo(miniTable, sectorSize);
    LittleEndian::padTo(miniStream, sectorSize);

    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // The order must be the one in which the sector numbers were given out. Each part fills whole
    // sectors, so the next starts where the table says.
    for (const std::string* part : {&tables, &directory, &miniTable, &miniStream}) {
        out.write(part->data(), static_cast<std::streamsize>(part->size()));
    }
    for (const StreamSource& stream : streams) {
        if (stream.size < miniStreamCutoff) {
            continue;
        }
        contentOf(stream, [&out](const char* bytes, std::size_t size) {
            out.write(bytes, static_cast<std::streamsize>(size));
        });
        // The size modulo 512 is what lies in the last sector: 5000 bytes leave 392 there, and 120
        // zeros follow. An exact multiple needs none.
        const std::uint64_t tail = stream.size % sectorSize;
        if (tail != 0) {
            const std::string zeros(sectorSize - tail, '\0');
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
    }
}

} // namespace CompoundFile
