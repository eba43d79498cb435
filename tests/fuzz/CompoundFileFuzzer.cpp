// The compound file reader of the image tool, which reads the package wixl wrote, on any
// file: it refuses what it cannot read with a message that names the file, and what it
// reads, written again, reads back as the same streams; written once more it gives the
// same bytes (the writer's layout depends on the streams alone).

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CompoundFile.h"
#include "FuzzSupport.h"

namespace {

using fuzzsupport::require;

struct ReadStream {
    CompoundFile::Name name;
    std::string bytes;
};

// Every stream of the file; unset when the reader refuses it, which it must do with a
// message naming the file.
bool readAll(const std::string& file, std::vector<ReadStream>& streams,
             CompoundFile::ClassId& classId) {
    try {
        std::istringstream in(file);
        const CompoundFile::Reader reader(in, L"fuzz.msi");
        classId = reader.rootClassId();
        for (const auto& stream : reader.streams()) {
            streams.push_back({stream.name, reader.bytes(stream)});
        }
        return true;
    } catch (const std::runtime_error& e) {
        require(std::string(e.what()).find("fuzz.msi") != std::string::npos,
                "a refusal names the file");
        return false;
    }
}

std::string writeAll(const std::vector<ReadStream>& streams, const CompoundFile::ClassId& classId) {
    std::vector<CompoundFile::StreamSource> sources;
    for (const ReadStream& stream : streams) {
        sources.push_back(
            {stream.name, stream.bytes.size(), [&stream](const CompoundFile::Sink& sink) {
                 sink(stream.bytes.data(), stream.bytes.size());
             }});
    }
    std::ostringstream out;
    CompoundFile::write(out, classId, sources);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ReadStream> streams;
    CompoundFile::ClassId classId{};
    if (!readAll(std::string(reinterpret_cast<const char*>(data), size), streams, classId)) {
        return 0;
    }
    // A directory may hold names the writer does not take (empty, or two alike in case).
    std::string written;
    try {
        written = writeAll(streams, classId);
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::vector<ReadStream> again;
    CompoundFile::ClassId classIdAgain{};
    require(readAll(written, again, classIdAgain), "what the writer wrote reads back");
    require(classIdAgain == classId && again.size() == streams.size(),
            "the streams read back are those written");
    for (std::size_t i = 0; i < streams.size(); ++i) {
        require(again[i].name == streams[i].name && again[i].bytes == streams[i].bytes,
                "each stream reads back as written");
    }
    require(writeAll(again, classIdAgain) == written, "the same streams give the same bytes");
    return 0;
}
