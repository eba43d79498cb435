// The kept end of the runtime's standard error, fed in pieces of any size: it is the
// end of what was fed, and its last lines are whole lines of it within the limits a
// message box shows.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "OutputTail.h"

namespace {

using fuzzsupport::require;

tstring_list linesOf(const tstring& text) {
    tstring_list lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(L'\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

tstring withoutTrailingBlanks(tstring line) {
    line.erase(line.find_last_not_of(L" \t") + 1);
    return line;
}

// The output's lines as they show, when it is UTF-8 without control characters (a CR
// only before an LF), so that each shows as it is written; nothing otherwise.
bool showableLines(std::string_view output, bool startsMidLine, tstring_list& lines) {
    const tstring text = tstrings::fromUtf8(output);
    if (text.empty() && !output.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool lineEnd =
            c == L'\n' || (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n');
        if (((c < L' ' && c != L'\t') || c == 0x7F) && !lineEnd) {
            return false;
        }
    }
    lines.clear();
    for (const tstring& line : linesOf(text)) {
        lines.push_back(withoutTrailingBlanks(
            line.empty() || line.back() != L'\r' ? line : line.substr(0, line.size() - 1)));
    }
    if (startsMidLine && lines.size() > 1) {
        lines.erase(lines.begin());
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return true;
}

std::size_t charactersOf(const tstring_list& lines, std::size_t from, std::size_t to) {
    std::size_t characters = 0;
    for (std::size_t i = from; i < to; ++i) {
        characters += lines[i].size() + (i == from ? 0 : 1);
    }
    return characters;
}

void checkShape(const tstring& shown) {
    if (shown.empty()) {
        return;
    }
    const tstring_list lines = linesOf(shown);
    require(lines.size() <= maxLines, "at most maxLines lines");
    require(shown.size() <= maxCharacters, "at most maxCharacters characters");
    require(!lines.front().empty() && !lines.back().empty(), "no blank line at either end");
    for (const tstring& line : lines) {
        require(line == withoutTrailingBlanks(line), "no blanks at a line's end");
        require(std::none_of(line.begin(), line.end(),
                             [](wchar_t c) { return (c < L' ' && c != L'\t') || c == 0x7F; }),
                "no control characters but tabs");
    }
}

// The lines shown are the last of the output, as many as the limits let in, only a
// single line too long for them cut from the front.
void checkWholeLines(const tstring& shown, const tstring_list& output) {
    if (output.empty()) {
        require(shown.empty(), "nothing shows of an output without a line to show");
        return;
    }
    if (output.back().size() > maxCharacters) {
        require(shown.size() == maxCharacters && shown.front() == L'\u2026' &&
                    output.back().compare(output.back().size() - (maxCharacters - 1), tstring::npos,
                                          shown, 1) == 0,
                "a last line too long shows its end after an ellipsis");
        return;
    }
    const tstring_list lines = linesOf(shown);
    require(lines.size() <= output.size() &&
                std::equal(lines.begin(), lines.end(),
                           output.end() - static_cast<std::ptrdiff_t>(lines.size())),
            "the lines shown are the output's last lines");
    // The line before the first shown, after the blank ones between, would not fit.
    std::size_t before = output.size() - lines.size();
    while (before > 0 && output[before - 1].empty()) {
        --before;
    }
    if (before > 0) {
        require(output.size() - before + 1 > maxLines ||
                    charactersOf(output, before - 1, output.size()) > maxCharacters,
                "every line that fits the limits is shown");
    }
}

} // namespace

// A count of repetitions and a piece size, then the output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const std::size_t repetitions = 1 + input.byte() % 64;
    // 0: all at once, in a single piece longer than what is kept when repeated enough.
    const std::size_t pieceSize = input.byte();
    const std::string_view piece = input.rest();
    std::string output;
    for (std::size_t i = 0; i < repetitions; ++i) {
        output += piece;
    }

    OutputTail tail;
    if (pieceSize == 0) {
        tail.keep(output.data(), output.size());
    } else {
        for (std::size_t at = 0; at < output.size(); at += pieceSize) {
            tail.keep(output.data() + at, std::min(pieceSize, output.size() - at));
        }
    }
    const bool startsMidLine = output.size() > OutputTail::keptBytes;
    const std::string_view kept = std::string_view(output).substr(
        output.size() - std::min(output.size(), OutputTail::keptBytes));
    const tstring shown = tail.lastLines();
    require(shown == lastLinesOf(kept, startsMidLine), "what is kept is the end of the output");
    checkShape(shown);
    tstring_list lines;
    if (showableLines(kept, startsMidLine, lines)) {
        checkWholeLines(shown, lines);
    }
    return 0;
}
