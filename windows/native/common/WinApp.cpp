#include "WinApp.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "SysInfo.h"
#include "UniqueResource.h"
#include "app.h"

namespace {

constexpr std::size_t processNameCapacity = 260;

enum class ProcessNameState { NotStarted, InProgress, Done };

wchar_t processName[processNameCapacity] = L"Unknown";
ProcessNameState processNameState = ProcessNameState::NotStarted;

// The executable's file name, or "Unknown" when the module query fails.
tstring queryProcessName() {
    try {
        return FileUtils::basename(SysInfo::getCurrentModulePath());
    } catch (const std::runtime_error&) {
        return L"Unknown";
    }
}

// Binds a standard stream to the console for the lifetime of the channel.
class Console {
public:
    class Channel {
    public:
        explicit Channel(FILE* stream) { freopen_s(reopenedStream.put(), "CONOUT$", "w", stream); }

    private:
        UniqueStream reopenedStream;
    };

    // Attaches to the parent's console, else opens one; stays without channels
    // when neither works.
    void connect() {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && !AllocConsole()) {
            return;
        }
        standardOutput = std::make_unique<Channel>(stdout);
        standardError = std::make_unique<Channel>(stderr);
    }

    ~Console() {
        standardError.reset();
        standardOutput.reset();
    }

private:
    std::unique_ptr<Channel> standardOutput;
    std::unique_ptr<Channel> standardError;
};

// Shows the last error of a failed launch in a message box captioned with the
// executable's file name.
class LastErrorGuiLogAppender : public LogAppender {
public:
    void append(const LogRecord&) override {
        try {
            const tstring text = tstrings::fromUtf8(app::lastErrorMessage());
            const tstring caption = FileUtils::basename(SysInfo::getExecutablePath());
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
        } catch (const std::exception& e) {
            failWithoutLogging(e.what());
        } catch (...) {
            failWithoutLogging("Unknown error");
        }
    }

private:
    // This sink is part of the logger's current sink: a report through the logger
    // would come back here, fail the same way and report again, without end. The
    // failure goes once to standard error, and the launcher ends as a failed launch.
    [[noreturn]] static void failWithoutLogging(const char* what) {
        std::fprintf(stderr, "The error message box failed: %s\n", what);
        std::fflush(stderr);
        std::exit(1);
    }
};

std::unique_ptr<Console> connectConsoleWhenLogging() {
    std::unique_ptr<Console> console;
    try {
        if (app::isLoggingEnabled()) {
            console = std::make_unique<Console>();
            console->connect();
        }
    } catch (const std::runtime_error& e) {
        console.reset();
        reportCaughtError(THIS_LOCATION, e);
    } catch (...) {
        console.reset();
        reportCaughtError(THIS_LOCATION);
    }
    return console;
}

} // namespace

namespace logplatform {

void stampRecord(LogRecord& record) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    record.time = LogTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                          now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    record.processId = GetCurrentProcessId();
    record.threadId = GetCurrentThreadId();
    record.processName = processName;
}

void initProcessName() {
    switch (processNameState) {
    case ProcessNameState::Done:
        return;
    case ProcessNameState::InProgress:
        // A log request made while the name is computed shows an empty name.
        processName[0] = L'\0';
        return;
    case ProcessNameState::NotStarted:
        break;
    }
    processNameState = ProcessNameState::InProgress;
    const tstring name = queryProcessName().substr(0, processNameCapacity - 1);
    name.copy(processName, name.size());
    processName[name.size()] = L'\0';
    processNameState = ProcessNameState::Done;
}

} // namespace logplatform

namespace app {

int wlaunch(const std::nothrow_t&, const LaunchRoutine& routine) {
    const std::unique_ptr<Console> console = connectConsoleWhenLogging();
    LastErrorGuiLogAppender messageBox;
    TeeLogAppender lastErrorSinks(&lastErrorLogAppender(), &messageBox);
    return launch(std::nothrow, routine, &lastErrorSinks);
}

} // namespace app
