// The launcher's text file reader on any file, read in blocks of any size: its lines
// are those of the file read in text mode, whatever the blocks, and a file saved as
// UTF-16 is refused.

#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TextFileReader.h"

namespace {

using fuzzsupport::require;

bool startsWith(std::string_view bytes, std::string_view start) {
    return bytes.substr(0, start.size()) == start;
}

// The file's lines in text mode, said the plain way: a UTF-8 byte-order mark left
// out, the input ended at the first Ctrl-Z, lines ended by LF, the CR of a CR LF
// dropped; a last line without LF counts when it holds a byte.
std::vector<std::string> textModeLines(std::string_view file) {
    if (startsWith(file, "\xEF\xBB\xBF")) {
        file.remove_prefix(3);
    }
    file = file.substr(0, file.find('\x1A'));
    std::vector<std::string> lines;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        if (lf == std::string_view::npos) {
            lines.emplace_back(file);
            break;
        }
        std::string_view line = file.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        file.remove_prefix(lf + 1);
    }
    return lines;
}

const fuzzsupport::ScratchDir scratch;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    // Small blocks, so that lines, CR LF pairs and byte-order marks span them.
    const std::size_t blockSize = 1 + input.byte() % 32;
    const std::string_view file = input.rest();
    const tstring path = scratch.writeFile(L"text.cfg", file);

    TextFileReader reader(path, blockSize);
    tstrings::TextBuilder why;
    const bool utf16 = startsWith(file, "\xFF\xFE") || startsWith(file, "\xFE\xFF");
    require(reader.describeWhyUnreadable(why, path) == utf16,
            "a file is refused as UTF-16 exactly when it starts with a UTF-16 byte-order mark");
    if (utf16) {
        return 0;
    }
    std::vector<std::string> lines;
    for (std::string_view line; reader.readLine(line);) {
        lines.emplace_back(line);
    }
    require(reader.reachedEnd(), "the reader reaches the end of a file it can read");
    require(lines == textModeLines(file), "the lines are those of the file in text mode");
    return 0;
}
