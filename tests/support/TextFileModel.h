#pragma once

#include <string_view>

namespace testsupport {

// The text of one of the launcher's text files as its reader reads it, for comparison
// with the reader's: a UTF-8 byte-order mark left out, the input ended at the first
// Ctrl-Z.
inline std::string_view textOfFile(std::string_view file) {
    if (file.substr(0, 3) == "\xEF\xBB\xBF") {
        file.remove_prefix(3);
    }
    return file.substr(0, file.find('\x1A'));
}

} // namespace testsupport
