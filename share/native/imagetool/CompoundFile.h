#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tstrings.h"

// The compound file (structured storage) that holds a Windows Installer package: streams
// under a root, in sectors chained by an allocation table. The reader takes what another
// program wrote (wixl, through libgsf) and checks every offset and chain before it follows
// it; the writer lays streams out in one fixed order with no times, so that the same
// streams give the same bytes.
namespace CompoundFile {

// A stream's name as stored: UTF-16 code units, at most 31.
using Name = std::u16string;
using ClassId = std::array<std::uint8_t, 16>;
// Receives a stream's bytes piece by piece.
using Sink = std::function<void(const char* bytes, std::size_t size)>;

class Reader {
public:
    struct Stream {
        Name name;
        std::uint64_t size;
        // The stream's sectors, in order: mini sectors for a stream below the cutoff.
        std::vector<std::uint32_t> sectors;
        bool mini;
    };

    // Reads the header, the allocation tables and the directory. Raises, naming the
    // file, for anything that is not a compound file of version 3 or 4 whose streams lie
    // directly under the root: a sector or chain outside the file, a chain that loops or
    // is too short for its stream, a directory that is no tree.
    Reader(std::istream& in, const tstring& fileName);

    const ClassId& rootClassId() const { return classId; }
    // The root's streams, in the order of the directory's entries.
    const std::vector<Stream>& streams() const { return found; }

    // Hands the stream's bytes to the sink; raises when the file ends early.
    void read(const Stream& stream, const Sink& sink) const;
    std::string bytes(const Stream& stream) const;

private:
    std::string sectorBytes(std::uint32_t sector) const;
    std::vector<std::uint32_t> chain(std::uint32_t first, const std::vector<std::uint32_t>& table,
                                     const char* what) const;
    [[noreturn]] void malformed(const std::string& why) const;

    std::istream& in;
    tstring fileName;
    std::uint32_t sectorSize = 512;
    std::uint32_t sectorCount = 0;
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> miniFat;
    std::string miniStream;
    ClassId classId{};
    std::vector<Stream> found;
};

// A stream to write: its name, its size and what gives its bytes (exactly size of them).
struct StreamSource {
    Name name;
    std::uint64_t size;
    std::function<void(const Sink&)> content;
};

// Writes a compound file of version 3 (512-byte sectors) holding the streams under a
// root of the class: the directory's entries sorted as its tree orders them, every time
// field zero, then the allocation tables, the directory, the small streams and the others
// in that order. Raises for a name longer than 31 code units, two streams of one name
// and a source that gives another number of bytes than its size.
void write(std::ostream& out, const ClassId& rootClassId, std::vector<StreamSource> streams);

} // namespace CompoundFile
