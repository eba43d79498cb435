// The image tool's reader of a version block, on any block: it refuses what is no
// version block with a message; a block read and written again reads back with the
// same bytes and strings, and a string it sets reads back.

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "VersionResource.h"

namespace {

using fuzzsupport::require;

const tstring setName = L"FileDescription";

bool sameIgnoringCase(const tstring& a, const tstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

std::size_t namesLike(const std::map<tstring, tstring>& strings, const tstring& name) {
    return static_cast<std::size_t>(
        std::count_if(strings.begin(), strings.end(),
                      [&](const auto& string) { return sameIgnoringCase(string.first, name); }));
}

} // namespace

// A value for one string, then the block.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const tstring value = fuzzsupport::widened(input.field('\0'));
    VersionResource block;
    try {
        block = VersionResource::parse(input.rest(), L"fuzz.exe");
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()).find("fuzz.exe") != std::string_view::npos,
                "a refusal names the file");
        return 0;
    }
    const std::string written = block.bytes();
    const VersionResource readBack = VersionResource::parse(written, L"written.exe");
    require(readBack.bytes() == written, "a block written again is written alike");
    require(readBack.strings() == block.strings(), "a block written again keeps its strings");

    const std::size_t alike = namesLike(block.strings(), setName);
    block.setString(setName, value);
    const std::map<tstring, tstring> strings =
        VersionResource::parse(block.bytes(), L"set.exe").strings();
    if (alike <= 1) {
        require(namesLike(strings, setName) == 1, "a string set is there once");
        for (const auto& [name, text] : strings) {
            if (sameIgnoringCase(name, setName)) {
                require(text == value, "a string set reads back");
            }
        }
    }
    return 0;
}
