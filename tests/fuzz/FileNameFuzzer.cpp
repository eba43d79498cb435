// A name as a source tree hands it to the image tool, any bytes: whether it is text and
// how a message shows it, and the Windows rules for it. Text shows as itself; anything
// else shows escaped and never as a name that is text. A name Windows keeps holds none
// of the characters it refuses; folding is stable and keeps the length.

#include <string>

#include "FuzzSupport.h"
#include "ToolPath.h"
#include "WindowsNames.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const tstring shown = shownText(name);
    const tstring decoded = tstrings::fromUtf8(name);
    if (isText(name)) {
        require(shown == decoded, "a name that is text shows as itself");
    } else {
        require(shown.find(L"\\x") != tstring::npos, "what is not text shows escaped");
        require(!name.empty() && decoded.empty(), "what is not text does not decode");
    }
    const tstring fault = WindowsNames::fault(shown);
    if (fault.empty()) {
        require(!shown.empty() && shown.find_first_of(L"<>:\"/\\|?*") == tstring::npos &&
                    shown.back() != L'.' && shown.back() != L' ',
                "a name Windows keeps holds none of what it refuses");
    }
    const tstring folded = WindowsNames::folded(shown);
    require(folded.size() == shown.size() && WindowsNames::folded(folded) == folded,
            "folding keeps the length and is stable");
    return 0;
}
