#include "OutputTail.h"

#include <algorithm>
#include <vector>

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One line of the output as the message shows it.
tstring decodeLine(std::string_view line) {
    tstring text = tstrings::fromUtf8OrAnsiCodePage(line);
    for (wchar_t& c : text) {
        if ((c < L' ' && c != L'\t') || c == 0x7F) {
            c = 0xFFFD;
        }
    }
    text.erase(text.find_last_not_of(L" \t") + 1);
    return text;
}

// The end of a line too long for the message, "…" in front.
tstring endOfLine(const tstring& line, std::size_t characters) {
    std::size_t from = line.size() - (characters - 1);
    if (isLowSurrogate(line[from])) {
        ++from;
    }
    return L"\u2026" + line.substr(from);
}

} // namespace

tstring lastLinesOf(std::string_view bytes, bool startsMidLine) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    if (startsMidLine && lines.size() > 1) {
        lines.erase(lines.begin());
    }
    while (!lines.empty() && isBlank(lines.back())) {
        lines.pop_back();
    }

    tstring_list shown;
    std::size_t characters = 0;
    for (auto line = lines.rbegin(); line != lines.rend() && shown.size() < maxLines; ++line) {
        const tstring text = decodeLine(*line);
        const std::size_t separator = shown.empty() ? 0 : 1;
        if (characters + separator + text.size() > maxCharacters) {
            if (shown.empty()) {
                shown.push_back(endOfLine(text, maxCharacters));
            }
            break;
        }
        characters += separator + text.size();
        shown.push_back(text);
    }
    while (!shown.empty() && shown.back().empty()) {
        shown.pop_back();
    }
    std::reverse(shown.begin(), shown.end());
    return tstrings::join(shown, L"\n");
}

OutputTail::OutputTail() {
    kept.reserve(2 * keptBytes);
}

void OutputTail::keep(const char* bytes, std::size_t count) noexcept {
    if (count > keptBytes) {
        kept.assign(bytes + count - keptBytes, keptBytes);
        keptFromMidLine = true;
        return;
    }
    if (kept.size() + count > kept.capacity()) {
        kept.erase(0, kept.size() + count - keptBytes);
        keptFromMidLine = true;
    }
    kept.append(bytes, count);
}

tstring OutputTail::lastLines() const {
    const std::size_t length = std::min(kept.size(), keptBytes);
    const std::string_view end = std::string_view(kept).substr(kept.size() - length);
    return lastLinesOf(end, keptFromMidLine || length < kept.size());
}
