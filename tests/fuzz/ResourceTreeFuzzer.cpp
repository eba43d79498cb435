// The image tool's reader of a launcher's resource section, on any section: it refuses
// a section whose directories or data lie outside it, and what it reads, written again,
// reads back the same, in the order the system's lookup expects.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "LittleEndian.h"
#include "ResourceTree.h"

namespace {

using fuzzsupport::require;
using ResourceTree::Id;
using ResourceTree::Resource;

// Texts before numbers, as the writer orders the entries of a directory.
bool before(const Id& a, const Id& b) {
    if (a.named != b.named) {
        return a.named;
    }
    return a.named ? a.text < b.text : a.number < b.number;
}

bool sameEntry(const Resource& a, const Resource& b) {
    return a.type == b.type && a.name == b.name && a.language == b.language;
}

bool sameResource(const Resource& a, const Resource& b) {
    return sameEntry(a, b) && a.codePage == b.codePage && a.bytes == b.bytes;
}

// The resources as a written section holds them: sorted by type, name and language,
// and of two with the same three the last one given.
std::vector<Resource> asWritten(std::vector<Resource> resources) {
    std::vector<Resource> written;
    for (auto resource = resources.rbegin(); resource != resources.rend(); ++resource) {
        if (std::none_of(written.begin(), written.end(),
                         [&](const Resource& kept) { return sameEntry(kept, *resource); })) {
            written.push_back(*resource);
        }
    }
    std::sort(written.begin(), written.end(), [](const Resource& a, const Resource& b) {
        if (!(a.type == b.type)) {
            return before(a.type, b.type);
        }
        if (!(a.name == b.name)) {
            return before(a.name, b.name);
        }
        return a.language < b.language;
    });
    return written;
}

} // namespace

// The page of the section's address in the image, then the section.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const std::uint32_t sectionRva = std::uint32_t(input.byte()) * 0x1000;
    const std::string_view section = input.rest();
    std::vector<Resource> resources;
    try {
        resources = ResourceTree::read(section, sectionRva, L"fuzz.exe");
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()).find("fuzz.exe") != std::string_view::npos,
                "a refusal names the file");
        return 0;
    }
    const std::string written = ResourceTree::write(resources, sectionRva);
    const std::vector<Resource> readBack = ResourceTree::read(written, sectionRva, L"written.exe");
    const std::vector<Resource> expected = asWritten(resources);
    require(std::equal(readBack.begin(), readBack.end(), expected.begin(), expected.end(),
                       sameResource),
            "what is read, written again, reads back the same");
    require(ResourceTree::write(readBack, sectionRva) == written,
            "a written section is written alike again");
    return 0;
}
