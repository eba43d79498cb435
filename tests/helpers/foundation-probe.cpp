// Runs one piece of the foundation in a process of its own, for tests that look at
// what a process writes to its standard streams, its exit code and what it knows
// about itself.
//
//   foundation-probe log                     one logging statement, before any sink is set
//   foundation-probe launch ROUTINE [custom] app::launch of the routine; "custom" gives it
//                                            a last-error sink of its own
//   foundation-probe module-path             SysInfo::getCurrentModulePath on a line
//
// ROUTINE is "return", "lxerror" (an LxError with the message "Missing file"),
// "utf8" (an LxError whose message holds a non-ASCII character), "runtime" (a plain
// std::runtime_error, raised with errno set to ENOENT) or "int" (throw 42).
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "Log.h"
#include "SysInfo.h"
#include "app.h"
#include "tstrings.h"

namespace {

// Shows that the frame hands the last error to the sink it was given.
class CustomLastErrorSink : public LogAppender {
public:
    void append(const LogRecord&) override {
        std::cerr << "custom sink: " << app::lastErrorMessage() << std::endl;
    }
};

void raiseMissingFile() {
    throw LxError<std::runtime_error>("Missing file", THIS_LOCATION);
}

void raiseNonAsciiMessage() {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Caf\u00E9 missing",
                                      THIS_LOCATION);
}

void raisePlainRuntimeError() {
    errno = ENOENT;
    throw std::runtime_error("plain runtime error");
}

app::LaunchRoutine routineNamed(const tstring& name) {
    if (name == L"return") {
        return [] {};
    }
    if (name == L"lxerror") {
        return raiseMissingFile;
    }
    if (name == L"utf8") {
        return raiseNonAsciiMessage;
    }
    if (name == L"runtime") {
        return raisePlainRuntimeError;
    }
    if (name == L"int") {
        return [] { throw 42; };
    }
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const tstring command = argc > 1 ? argv[1] : L"";
    if (command == L"log" && argc == 2) {
        logTrace(THIS_LOCATION, L"before the frame");
        return 0;
    }
    if (command == L"launch" && (argc == 3 || argc == 4)) {
        const app::LaunchRoutine routine = routineNamed(argv[2]);
        if (!routine) {
            return 2;
        }
        CustomLastErrorSink customSink;
        const bool custom = argc == 4 && tstring(argv[3]) == L"custom";
        return app::launch(std::nothrow, routine, custom ? &customSink : nullptr);
    }
    if (command == L"module-path" && argc == 2) {
        std::cout << tstrings::toUtf8(SysInfo::getCurrentModulePath()) << std::endl;
        return 0;
    }
    return 2;
}
