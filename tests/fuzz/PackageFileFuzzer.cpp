// The package file of an installed image, holding anything: its name is its first
// line in text mode, decoded from UTF-8; a file saved as UTF-16 is refused with a
// message.

#include <stdexcept>
#include <string_view>

#include "FuzzSupport.h"
#include "PackageFile.h"

namespace {

using fuzzsupport::require;

// The first line as the text file reader gives it.
std::string_view firstLine(std::string_view file) {
    if (file.substr(0, 3) == "\xEF\xBB\xBF") {
        file.remove_prefix(3);
    }
    file = file.substr(0, file.find('\x1A'));
    const std::size_t lf = file.find('\n');
    std::string_view line = file.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

const fuzzsupport::ScratchDir scratch;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    scratch.writeFile(L"app\\.package", file);
    const bool utf16 = file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF";
    try {
        const PackageFile package = PackageFile::loadFromAppDir(scratch / L"app");
        require(!utf16, "a package file saved as UTF-16 is refused");
        require(package.getName() == tstrings::fromUtf8(firstLine(file)),
                "the package name is the file's first line");
    } catch (const std::runtime_error& e) {
        require(utf16, "only a package file saved as UTF-16 is refused");
        require(std::string_view(e.what()).find("UTF-16") != std::string_view::npos,
                "the refusal says why");
    }
    return 0;
}
