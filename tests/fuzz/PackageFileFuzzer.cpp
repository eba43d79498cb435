// The package file of an installed image, holding anything: its name is its first
// line in text mode, read as UTF-8 where it is valid UTF-8 and in the ANSI code page
// otherwise; a file that holds a NUL byte in its text, or is saved as UTF-16, is
// refused with a message.

#include <stdexcept>
#include <string_view>

#include "FuzzSupport.h"
#include "PackageFile.h"
#include "TextFileModel.h"

namespace {

using fuzzsupport::require;

// The first line as the text file reader gives it.
std::string_view firstLine(std::string_view file) {
    file = testsupport::textOfFile(file);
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
    const bool noText = utf16 || testsupport::textOfFile(file).find('\0') != std::string_view::npos;
    try {
        const PackageFile package = PackageFile::loadFromAppDir(scratch / L"app");
        require(!noText, "a package file saved as UTF-16 or holding a NUL byte is refused");
        require(package.getName() == tstrings::fromUtf8OrAnsiCodePage(firstLine(file)),
                "the package name is the file's first line");
    } catch (const std::runtime_error& e) {
        require(noText, "only a package file saved as UTF-16 or holding a NUL byte is refused");
        const std::string_view message = e.what();
        require(message.find("UTF-16") != std::string_view::npos ||
                    (!utf16 && message.find("holds a NUL byte") != std::string_view::npos),
                "the refusal says why");
    }
    return 0;
}
