#include "ConsoleControl.h"

#include "ErrorHandling.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace {

// Written by leaveConsoleEventsToApplication before the handler is installed, read by
// the handler on the thread the system creates for the event.
OwnedHandle& waitedForApplication() {
    static OwnedHandle process;
    return process;
}

} // namespace

ConsoleEventAction consoleEventAction(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return ConsoleEventAction::Ignore;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return ConsoleEventAction::WaitForApplication;
    default:
        return ConsoleEventAction::PassOn;
    }
}

BOOL WINAPI handleConsoleEvent(DWORD event) {
    switch (consoleEventAction(event)) {
    case ConsoleEventAction::Ignore:
        return TRUE;
    case ConsoleEventAction::WaitForApplication:
        WaitForSingleObject(waitedForApplication().get(), INFINITE);
        return TRUE;
    case ConsoleEventAction::PassOn:
        break;
    }
    return FALSE;
}

void enableConsoleCtrlHandler() {
    if (!SetConsoleCtrlHandler(nullptr, TRUE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetConsoleCtrlHandler),
                           L"SetConsoleCtrlHandler(NULL, ", L"TRUE", L") failed");
    }
}

// Unlike the flag of enableConsoleCtrlHandler, which covers Ctrl+C only, a handler
// routine sees every event and is not passed on to processes created later.
void leaveConsoleEventsToApplication(HANDLE applicationProcess) {
    if (!DuplicateHandle(GetCurrentProcess(), applicationProcess, GetCurrentProcess(),
                         waitedForApplication().put(), SYNCHRONIZE, FALSE, 0)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&DuplicateHandle),
                           L"DuplicateHandle(application process) failed");
    }
    if (!SetConsoleCtrlHandler(handleConsoleEvent, TRUE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetConsoleCtrlHandler),
                           L"SetConsoleCtrlHandler(handleConsoleEvent, TRUE) failed");
    }
}
