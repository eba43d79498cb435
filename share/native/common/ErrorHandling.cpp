#include "ErrorHandling.h"

#include <cerrno>
#include <cstring>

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
    return fileName + "(" + std::to_string(location.line) + ") at " + location.function + "(): " +
           error.what();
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

std::string lastRuntimeErrorText() {
    const int error = errno;
    wchar_t buffer[2048] = {};
    if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], error) != 0) {
        return std::string();
    }
    return tstrings::toUtf8(buffer);
}

namespace {

void logCaughtError(const SourceLocation& location, const tstring& message) {
    const tstring file = tstrings::fromUtf8(FileUtils::basename(location.file));
    const tstring function = tstrings::fromUtf8(location.function);
    Logger::instance().log(LogLevel::Error, file.c_str(), location.line, function.c_str(), message);
}

} // namespace

void reportCaughtError(const SourceLocation& location, const std::runtime_error& error) {
    logCaughtError(location,
                   (tstrings::TextBuilder() << L"Exception with message '" << error.what()
                                            << L"' caught").tstr());
}

void reportCaughtError(const SourceLocation& location) {
    logCaughtError(location, L"Unknown exception caught");
}
