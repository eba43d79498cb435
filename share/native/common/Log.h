#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>

#include "SourceLocation.h"
#include "tstrings.h"

enum class LogLevel : int { Trace = 0, Info = 1, Warning = 2, Error = 3 };

// "TRACE", "INFO", "WARNING", "ERROR"; "UNKNOWN" for any other value.
tstring logLevelName(LogLevel level);

// Local time of an event, laid out like the system's SYSTEMTIME.
struct LogTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// One event, built on the stack and handed to the current sink.
struct LogRecord {
    LogTime time;
    std::uint32_t threadId;
    std::uint32_t processId;
    const wchar_t* processName;
    tstring levelName;
    tstring fileName;
    int line;
    tstring function;
    tstring message;
};

class LogAppender {
public:
    virtual ~LogAppender() = default;
    virtual void append(const LogRecord& record) = 0;
};

class NopLogAppender : public LogAppender {
public:
    void append(const LogRecord&) override {}
};

// Writes the full log line: "[<prefix><file>:<line> (<function>)]", LF, tab,
// "<LEVEL>: <message>", each line in one write, then a line end and a flush.
class StreamLogAppender : public LogAppender {
public:
    explicit StreamLogAppender(std::FILE* stream) : stream(stream) {}
    void append(const LogRecord& record) override;

private:
    std::FILE* stream;
};

// Passes each event to the first sink, then to the second; either may be empty.
class TeeLogAppender : public LogAppender {
public:
    TeeLogAppender(LogAppender* first, LogAppender* second) : first(first), second(second) {}
    void append(const LogRecord& record) override;

private:
    LogAppender* first;
    LogAppender* second;
};

// The process-wide logger. It never owns its sink.
class Logger {
public:
    static Logger& instance();

    bool accepts(LogLevel level) const { return level >= minimumLevel; }

    void log(LogLevel level, const wchar_t* sourceFile, int line, const wchar_t* function,
             const tstring& message) const;
    // Inline, so that only a program that composes a message in a stream links the
    // streams.
    void log(LogLevel level, const wchar_t* sourceFile, int line, const wchar_t* function,
             const std::wostringstream& message) const {
        log(level, sourceFile, line, function, message.str());
    }

    void setAppender(LogAppender& sink) { appender = &sink; }
    LogAppender& getAppender() const { return *appender; }

private:
    Logger() = default;

    LogLevel minimumLevel = LogLevel::Trace;
    LogAppender* appender = nullptr;
};

// Makes a tee of the current sink and an extra one current, for its lifetime.
// Instances nest in stack order only and must not outlive the extra sink.
class WithExtraLogAppender {
public:
    explicit WithExtraLogAppender(LogAppender& extra);
    virtual ~WithExtraLogAppender();
    WithExtraLogAppender(const WithExtraLogAppender&) = delete;
    WithExtraLogAppender& operator=(const WithExtraLogAppender&) = delete;

private:
    LogAppender& previous;
    TeeLogAppender tee;
};

// Logs "Entering <scope>" now and "Exiting <scope> (entered at <file>:<line>)" at
// the end of its scope.
class FunctionTracer {
public:
    FunctionTracer(Logger& logger, LogLevel level, const tstring& sourceFile, int line,
                   const tstring& function, const tstring& scopeName);
    // Traces at TRACE level through the default logger.
    FunctionTracer(const SourceLocation& location, const tstring& scopeName);
    ~FunctionTracer();
    FunctionTracer(const FunctionTracer&) = delete;
    FunctionTracer& operator=(const FunctionTracer&) = delete;

private:
    Logger& logger;
    LogLevel level;
    tstring file;
    int line;
    tstring function;
    tstring scopeName;
    bool enabled;
};

// How a wide stream with the default flags shows an address: "0x" and lower-case
// hexadecimal digits, "0" for the null pointer.
tstring streamedAddress(const void* address);

// Appends one part of a log message as a wide stream with the default flags would
// show it: text as it is, a character as itself, integers in decimal, bool as 1 or 0,
// any other pointer as its address.
template <typename Part>
void appendLogPart(tstrings::TextBuilder& message, const Part& part) {
    if constexpr (std::is_same_v<Part, wchar_t>) {
        message << tstring(1, part);
    } else if constexpr (std::is_same_v<Part, char>) {
        message << tstring(1, static_cast<wchar_t>(static_cast<unsigned char>(part)));
    } else if constexpr (std::is_pointer_v<Part> &&
                         !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Part>>, wchar_t> &&
                         !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Part>>, char>) {
        message << streamedAddress(part);
    } else {
        message << part;
    }
}

// A logging statement: when the logger accepts the level, the parts are composed
// into one message and logged with the statement's location.
template <typename... Parts>
void logMessage(LogLevel level, const SourceLocation& location, const Parts&... parts) {
    const Logger& logger = Logger::instance();
    if (!logger.accepts(level)) {
        return;
    }
    tstrings::TextBuilder message;
    (appendLogPart(message, parts), ...);
    const tstring file = tstrings::fromUtf8(location.file);
    const tstring function = tstrings::fromUtf8(location.function);
    logger.log(level, file.c_str(), location.line, function.c_str(), message.tstr());
}

template <typename... Parts>
void logTrace(const SourceLocation& location, const Parts&... parts) {
    logMessage(LogLevel::Trace, location, parts...);
}

template <typename... Parts>
void logWarning(const SourceLocation& location, const Parts&... parts) {
    logMessage(LogLevel::Warning, location, parts...);
}

// Platform part of the logger (the Windows implementation lives with WinApp).
namespace logplatform {
// Fills time, process and thread ids and the process name of a new event.
void stampRecord(LogRecord& record);
// Runs the one-time computation of the process name.
void initProcessName();
} // namespace logplatform
