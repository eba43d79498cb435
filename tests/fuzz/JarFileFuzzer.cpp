// The jar reader of the image tool, on any file: it refuses what is no zip archive, or
// an entry it cannot read, with a message that names the jar; an entry it reads has the
// size and checksum its central directory gives, and the manifest's main class reads
// without a fault.

#include <zlib.h>

#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "JarFile.h"

namespace {

using fuzzsupport::require;

constexpr std::size_t maxEntrySize = std::size_t{1} << 20;

bool namesTheJar(const std::runtime_error& e) {
    return std::string_view(e.what()).find("fuzz.jar") != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::optional<JarFile> jar;
    try {
        jar = JarFile::parse(bytes, L"fuzz.jar");
    } catch (const std::runtime_error& e) {
        require(namesTheJar(e), "a refused archive is named");
        return 0;
    }
    for (const auto& [name, entry] : jar->entries()) {
        require(jar->contains(name), "every entry listed is found by its name");
        try {
            const std::string content = jar->read(name, maxEntrySize);
            require(content.size() == entry.size, "an entry read has its size");
            require(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                          static_cast<uInt>(content.size())) == entry.crc,
                    "an entry read has its checksum");
        } catch (const std::runtime_error& e) {
            require(namesTheJar(e), "a refused entry names the jar");
        }
    }
    try {
        jar->mainClass();
    } catch (const std::runtime_error& e) {
        require(namesTheJar(e), "a manifest that cannot be read names the jar");
    }
    return 0;
}
