#include "Log.h"

#include <iterator>

#include "FileUtils.h"
#include "TextFormat.h"

namespace {

tstring fileNameOf(const wchar_t* sourceFile) {
    return FileUtils::basename(sourceFile);
}

// "YYYY/MM/DD hh:mm:ss.mmm, <process> (PID: <pid>, TID: <tid>), "
tstring linePrefix(const LogRecord& record) {
    return tstrings::formatPrintf(L"%04u/%02u/%02u %02u:%02u:%02u.%03u, %ls (PID: %u, TID: %u), ",
                                  record.time.year, record.time.month, record.time.day,
                                  record.time.hour, record.time.minute, record.time.second,
                                  record.time.milliseconds, record.processName, record.processId,
                                  record.threadId);
}

} // namespace

tstring streamedAddress(const void* address) {
    if (!address) {
        return L"0";
    }
    tstring text;
    fmt::format_to(std::back_inserter(text), FMT_COMPILE(L"{:#x}"),
                   reinterpret_cast<std::uintptr_t>(address));
    return text;
}

tstring logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Trace:
        return L"TRACE";
    case LogLevel::Info:
        return L"INFO";
    case LogLevel::Warning:
        return L"WARNING";
    case LogLevel::Error:
        return L"ERROR";
    }
    return L"UNKNOWN";
}

Logger& Logger::instance() {
    static Logger logger;
    if (!logger.appender) {
        // Anything logged before the application frame sets its own sink is shown
        // as full log lines on standard output.
        static StreamLogAppender standardOutput(stdout);
        logger.appender = &standardOutput;
    }
    logplatform::initProcessName();
    return logger;
}

void Logger::log(LogLevel level, const wchar_t* sourceFile, int line, const wchar_t* function,
                 const tstring& message) const {
    LogRecord record{};
    logplatform::stampRecord(record);
    record.levelName = logLevelName(level);
    record.fileName = fileNameOf(sourceFile);
    record.line = line;
    record.function = function;
    record.message = message;
    appender->append(record);
}

void StreamLogAppender::append(const LogRecord& record) {
    const std::string bytes =
        (tstrings::TextBuilder() << L"[" << linePrefix(record) << record.fileName << L":"
                                 << record.line << L" (" << record.function << L")]\n\t"
                                 << record.levelName << L": " << record.message)
            .str();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void TeeLogAppender::append(const LogRecord& record) {
    if (first) {
        first->append(record);
    }
    if (second) {
        second->append(record);
    }
}

WithExtraLogAppender::WithExtraLogAppender(LogAppender& extra)
    : previous(Logger::instance().getAppender()), tee(&previous, &extra) {
    Logger::instance().setAppender(tee);
}

WithExtraLogAppender::~WithExtraLogAppender() {
    Logger::instance().setAppender(previous);
}

FunctionTracer::FunctionTracer(Logger& logger, LogLevel level, const tstring& sourceFile, int line,
                               const tstring& function, const tstring& scopeName)
    : logger(logger), level(level), file(sourceFile), line(line), function(function),
      scopeName(scopeName), enabled(logger.accepts(level)) {
    if (enabled) {
        logger.log(level, file.c_str(), line, function.c_str(), L"Entering " + scopeName);
    }
}

FunctionTracer::FunctionTracer(const SourceLocation& location, const tstring& scopeName)
    : FunctionTracer(Logger::instance(), LogLevel::Trace, tstrings::fromUtf8(location.file),
                     location.line, tstrings::fromUtf8(location.function), scopeName) {}

FunctionTracer::~FunctionTracer() {
    if (enabled) {
        logger.log(level, file.c_str(), 0, function.c_str(),
                   (tstrings::TextBuilder() << L"Exiting " << scopeName << L" (entered at "
                                            << fileNameOf(file.c_str()) << L":" << line << L")")
                       .tstr());
    }
}
