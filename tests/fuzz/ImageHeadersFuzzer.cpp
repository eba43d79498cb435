// The verdict on a runtime library's first bytes, for any file: fewer of its bytes at
// hand can only leave a fault unjudged, never name another one.

#include <string_view>

#include "FuzzSupport.h"
#include "ImageHeaders.h"

// A share of the file at hand, then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const std::uint8_t share = input.byte();
    const std::string_view file = input.rest();
    const ImageVerdict whole = examineImageHeaders(file, file.size());
    // The two letters every image starts with are always at hand.
    const std::size_t atHand =
        std::max<std::size_t>(std::min<std::size_t>(2, file.size()), file.size() * share / 255);
    const ImageVerdict start = examineImageHeaders(file.substr(0, atHand), file.size());
    fuzzsupport::require(
        start == whole || start == ImageVerdict::NothingWrongSeen,
        "the first bytes of a file judge it as the whole file does, or not at all");
    return 0;
}
