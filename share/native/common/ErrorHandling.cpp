#include "ErrorHandling.h"

#include <cstring>
#include <string_view>

#include "FileUtils.h"
#include "Log.h"

namespace {

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr const char* whitespace = " \t\n\v\f\r";
constexpr const char* punctuation = ";.,:!?";

} // namespace

std::string makeLocatedMessage(const std::exception& error, const SourceLocation& location) {
    const std::string fileName =
        tstrings::toUtf8(tstrings::fromUtf8(FileUtils::basename(location.file)));
    return fileName + "(" + std::to_string(location.line) + ") at " + location.function +
           "(): " + error.what();
}

std::string chainMessages(const std::string& a, const std::string& b) {
    std::string chained = a;
    while (!chained.empty() && isWhitespace(chained.back())) {
        chained.pop_back();
    }

    const std::size_t first = b.find_first_not_of(whitespace);
    if (first == std::string::npos) {
        return chained;
    }
    if (!chained.empty()) {
        chained += std::strchr(punctuation, chained.back()) ? " " : ". ";
    }
    const std::size_t last = b.find_last_not_of(whitespace);
    return chained.append(b, first, last - first + 1);
}

namespace {

// The number of bytes of the UTF-8 sequence a byte starts: 1 for ASCII, 2 to 4 for a
// lead byte, 0 for a byte that starts none (a continuation byte, or one that no
// well-formed sequence holds).
std::size_t utf8SequenceLength(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
        return 1;
    }
    if (value >= 0xC2 && value <= 0xDF) {
        return 2;
    }
    if (value >= 0xE0 && value <= 0xEF) {
        return 3;
    }
    if (value >= 0xF0 && value <= 0xF4) {
        return 4;
    }
    return 0;
}

// An error's text as the trace shows it: UTF-8 decoded where it is well-formed, and
// any other byte as the code unit of its value, so that a text in some other
// encoding still shows every byte. ASCII stays byte for byte either way.
tstring errorTextOf(std::string_view bytes) {
    tstring text = tstrings::fromUtf8(bytes);
    if (!text.empty() || bytes.empty()) {
        return text;
    }
    // fromUtf8 refuses the whole text for one bad byte: decode it sequence by sequence
    // (a sequence cut off by the end of the text is refused too).
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes[i]);
        if (length > 1) {
            const tstring character = tstrings::fromUtf8(bytes.substr(i, length));
            if (!character.empty()) {
                text += character;
                i += length;
                continue;
            }
        }
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        ++i;
    }
    return text;
}

void logCaughtError(const SourceLocation& location, const tstring& message) {
    const tstring file = tstrings::fromUtf8(FileUtils::basename(location.file));
    const tstring function = tstrings::fromUtf8(location.function);
    Logger::instance().log(LogLevel::Error, file.c_str(), location.line, function.c_str(), message);
}

} // namespace

void reportCaughtError(const SourceLocation& location, const std::runtime_error& error) {
    logCaughtError(location, L"Exception with message '" + errorTextOf(error.what()) + L"' caught");
}

void reportCaughtError(const SourceLocation& location) {
    logCaughtError(location, L"Unknown exception caught");
}
