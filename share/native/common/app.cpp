#include "app.h"

#include <cstdio>
#include <memory>

#include "ErrorHandling.h"
#include "Log.h"
#include "SysInfo.h"

namespace {

// The stream of the launcher's own lines: standard error until a frame moves them.
std::FILE* ownLines = stderr;

// Writes the text, a line end and a flush to the stream of the launcher's own lines.
void writeErrorLine(const std::string& text) {
    std::FILE* const stream = app::ownErrorStream();
    if (!stream) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// "[LEVEL] file:line: message" on standard error: the trace of a launch with logging on.
class StandardLogAppender : public LogAppender {
public:
    void append(const LogRecord& record) override {
        writeErrorLine("[" + tstrings::toUtf8(record.levelName) + "] " +
                       tstrings::toUtf8(record.fileName) + ":" + std::to_string(record.line) +
                       ": " + tstrings::toUtf8(record.message));
    }
};

class LastErrorLogAppender : public LogAppender {
public:
    void append(const LogRecord&) override { writeErrorLine(app::lastErrorMessage()); }
};

NopLogAppender nopLogAppender;
StandardLogAppender standardLogAppender;
LastErrorLogAppender defaultLastErrorLogAppender;

// The error text of the failure being reported, owned by the running launch().
const std::string* lastErrorMsg = nullptr;

class ResetLastErrorMsgAtEndOfScope {
public:
    ResetLastErrorMsgAtEndOfScope() = default;
    ResetLastErrorMsgAtEndOfScope(const ResetLastErrorMsgAtEndOfScope&) = delete;
    ResetLastErrorMsgAtEndOfScope& operator=(const ResetLastErrorMsgAtEndOfScope&) = delete;
    ~ResetLastErrorMsgAtEndOfScope() {
        try {
            lastErrorMsg = nullptr;
        } catch (const std::runtime_error& e) {
            reportCaughtError(THIS_LOCATION, e);
        } catch (...) {
            reportCaughtError(THIS_LOCATION);
        }
    }
};

// When the routine ends, normally or not, the last-error sink joins the current
// sink, so that the report of a failure reaches it.
class SetLoggerAtEndOfScope {
public:
    SetLoggerAtEndOfScope(std::unique_ptr<WithExtraLogAppender>& slot, LogAppender& lastErrorSink)
        : slot(slot), lastErrorSink(lastErrorSink) {}
    SetLoggerAtEndOfScope(const SetLoggerAtEndOfScope&) = delete;
    SetLoggerAtEndOfScope& operator=(const SetLoggerAtEndOfScope&) = delete;
    ~SetLoggerAtEndOfScope() {
        try {
            slot = std::make_unique<WithExtraLogAppender>(lastErrorSink);
        } catch (const std::runtime_error& e) {
            reportCaughtError(THIS_LOCATION, e);
        } catch (...) {
            reportCaughtError(THIS_LOCATION);
        }
    }

private:
    std::unique_ptr<WithExtraLogAppender>& slot;
    LogAppender& lastErrorSink;
};

// Every launcher error is a runtime error too; anything else is reported as unknown.
void reportLauncherError(const SourceLocation& location, const LxErrorBase& error) {
    if (const auto* runtimeError = dynamic_cast<const std::runtime_error*>(&error)) {
        reportCaughtError(location, *runtimeError);
    } else {
        reportCaughtError(location);
    }
}

} // namespace

namespace app {

bool isLoggingEnabled() {
    return SysInfo::getEnvVariable(std::nothrow, L"STOVEL_DEBUG", tstring()) == L"true";
}

LogAppender& lastErrorLogAppender() {
    return defaultLastErrorLogAppender;
}

std::string lastErrorMessage() {
    return lastErrorMsg ? *lastErrorMsg : std::string();
}

std::FILE* ownErrorStream() {
    return ownLines;
}

void setOwnErrorStream(std::FILE* stream) {
    ownLines = stream;
}

int launch(const std::nothrow_t&, const LaunchRoutine& routine, LogAppender* lastErrorSink) {
    if (isLoggingEnabled()) {
        Logger::instance().setAppender(standardLogAppender);
    } else {
        Logger::instance().setAppender(nopLogAppender);
    }
    const FunctionTracer tracer(THIS_LOCATION, L"app::launch");

    std::unique_ptr<WithExtraLogAppender> extraLogAppender;
    std::string errorText;
    const ResetLastErrorMsgAtEndOfScope resetLastErrorMsg;

    int result = 1;
    try {
        const SetLoggerAtEndOfScope setLogger(
            extraLogAppender, lastErrorSink ? *lastErrorSink : lastErrorLogAppender());
        routine();
        result = 0;
    } catch (const LxErrorBase& e) {
        // The message is UTF-8 already; it is shown as it is, so that non-ASCII
        // text (a user's directory name, say) reaches the message box intact.
        errorText = e.plainMessage();
        lastErrorMsg = &errorText;
        reportLauncherError(THIS_LOCATION, e);
    } catch (const std::runtime_error& e) {
        errorText = lastRuntimeErrorText();
        lastErrorMsg = &errorText;
        reportCaughtError(THIS_LOCATION, e);
    } catch (...) {
        errorText = "Unknown error";
        lastErrorMsg = &errorText;
        reportCaughtError(THIS_LOCATION);
    }
    return result;
}

} // namespace app
