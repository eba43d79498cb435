#include "Log.h"

#include <iostream>

#include "FileUtils.h"

namespace {

tstring fileNameOf(const wchar_t* sourceFile) {
    return FileUtils::basename(sourceFile);
}

} // namespace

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
        static StreamLogAppender standardOutput(std::cout);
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

void Logger::log(LogLevel level, const wchar_t* sourceFile, int line, const wchar_t* function,
                 const std::wostringstream& message) const {
    log(level, sourceFile, line, function, message.str());
}

void StreamLogAppender::append(const LogRecord& record) {
    const tstring text = L"[" + logplatform::formatPrefix(record) + record.fileName + L":" +
                         std::to_wstring(record.line) + L" (" + record.function + L")]\n\t" +
                         record.levelName + L": " + record.message;
    const std::string bytes = tstrings::toUtf8(text);
    stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    *stream << std::endl;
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

FunctionTracer::FunctionTracer(Logger& logger, LogLevel level, const tstring& sourceFile,
                               int line, const tstring& function, const tstring& scopeName)
    : logger(logger),
      level(level),
      file(sourceFile),
      line(line),
      function(function),
      scopeName(scopeName),
      enabled(logger.accepts(level)) {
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
                   L"Exiting " + scopeName + L" (entered at " + fileNameOf(file.c_str()) + L":" +
                       std::to_wstring(line) + L")");
    }
}
