// The launcher's text file reader on any file, read in blocks of any size: its lines
// are those of the file read in text mode, whatever the blocks, up to the first that
// holds a NUL byte, which ends the reading with its number; a file saved as UTF-16 is
// refused before any line.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ErrorHandling.h"
#include "FuzzSupport.h"
#include "TextFileModel.h"
#include "TextFileReader.h"

namespace {

using fuzzsupport::require;

bool startsWith(std::string_view bytes, std::string_view start) {
    return bytes.substr(0, start.size()) == start;
}

bool holdsNul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

// The text's lines, said the plain way: lines ended by LF, the CR of a CR LF dropped;
// a last line without LF counts when it holds a byte.
std::vector<std::string> textModeLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::optional<std::string> refusal(const TextFileReader& reader, const tstring& path) {
    try {
        reader.requireReadable(path, THIS_LOCATION);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

const fuzzsupport::ScratchDir scratch;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    // Small blocks, so that lines, CR LF pairs and byte-order marks span them.
    const std::size_t blockSize = 1 + input.byte() % 32;
    const std::string_view file = input.rest();
    const tstring path = scratch.writeFile(L"text.cfg", file);
    const std::string_view text = testsupport::textOfFile(file);

    TextFileReader reader(path, blockSize);
    const bool utf16Mark = startsWith(file, "\xFF\xFE") || startsWith(file, "\xFE\xFF");
    std::string_view line;
    if (const std::optional<std::string> refused = refusal(reader, path)) {
        require(utf16Mark || holdsNul(text),
                "a file is refused before reading only for a UTF-16 mark or NUL bytes");
        require(refused->find("UTF-16") != std::string::npos, "the refusal says why");
        require(!reader.readLine(line), "a file refused gives no line");
        return 0;
    }
    require(!utf16Mark, "a file that starts with a UTF-16 byte-order mark is refused");

    std::vector<std::string> lines;
    while (reader.readLine(line)) {
        lines.emplace_back(line);
    }
    std::vector<std::string> expected = textModeLines(text);
    const auto withNul = std::find_if(expected.begin(), expected.end(),
                                      [](const std::string& each) { return holdsNul(each); });
    const bool nulRead = withNul != expected.end();
    const std::string nulLine = std::to_string(withNul - expected.begin() + 1);
    expected.erase(withNul, expected.end());
    require(lines == expected, "the lines are those of the file in text mode up to a NUL byte");
    require(reader.reachedEnd() == !nulRead, "the reader reaches the end of a text without NULs");
    const std::optional<std::string> refused = refusal(reader, path);
    require(refused.has_value() == nulRead, "a text is refused when a line holds a NUL byte");
    require(!nulRead ||
                refused->find("file: line " + nulLine + " holds a NUL byte") != std::string::npos,
            "the refusal names the first line that holds a NUL byte");
    return 0;
}
