// The one parser of version strings, for the executable's version block and the
// installer's product version, on any text: what either accepts is three or four
// decimal numbers within its limits, and the numbers it reads are the text's; what
// the installer accepts the executable accepts too.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "VersionString.h"

namespace {

using fuzzsupport::require;

template <typename Number>
tstring joined(const std::vector<Number>& numbers, std::size_t count) {
    tstring text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? L"" : L".") + std::to_wstring(numbers[i]);
    }
    return text;
}

// The text's numbers without their leading zeros: what the numbers read must give.
tstring withoutLeadingZeros(const tstring& text) {
    tstring plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A zero at a field's start goes when a digit follows it.
        if (i == 0 || text[i - 1] == L'.') {
            while (text[i] == L'0' && i + 1 < text.size() && text[i + 1] != L'.') {
                ++i;
            }
        }
        plain += text[i];
    }
    return plain;
}

template <typename Parse>
bool accepts(const Parse& parse, const tstring& text) {
    try {
        parse(text);
        return true;
    } catch (const std::runtime_error& e) {
        // A message is a C string: a NUL of the text quoted in it ends it there.
        require(text.find(L'\0') != tstring::npos ||
                    std::string_view(e.what()).find("X.Y.Z") != std::string_view::npos,
                "a refusal names the form");
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tstring text =
        fuzzsupport::widened(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::size_t fields =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), L'.')) + 1;
    if (accepts(VersionString::parseExecutableVersion, text)) {
        const std::vector<unsigned short> numbers = VersionString::parseExecutableVersion(text);
        require(text.find_first_not_of(L"0123456789.") == tstring::npos &&
                    (fields == 3 || fields == 4),
                "an executable's version is three or four numbers");
        require(numbers.size() == 4 && (fields == 4 || numbers[3] == 0),
                "a fourth number left out is 0");
        require(joined(numbers, fields) == withoutLeadingZeros(text), "the numbers are the text's");
    }
    if (accepts(VersionString::parseInstallerVersion, text)) {
        const std::vector<unsigned> numbers = VersionString::parseInstallerVersion(text);
        require(numbers.size() == fields && numbers[0] <= 255 && numbers[1] <= 255,
                "an installer's version has its fields, the first two at most 255");
        require(joined(numbers, fields) == withoutLeadingZeros(text), "the numbers are the text's");
        const std::vector<unsigned short> executable = VersionString::parseExecutableVersion(text);
        require(std::equal(numbers.begin(), numbers.end(), executable.begin()),
                "what the installer accepts the executable accepts, with the same numbers");
    }
    return 0;
}
