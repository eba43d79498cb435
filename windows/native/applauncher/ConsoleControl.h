#pragma once

#include <windows.h>

// Console control events while the launcher waits for the application it restarted:
// the application is the one to handle them.

// What the waiting launcher does with a console control event.
enum class ConsoleEventAction {
    // Ctrl+C and Ctrl+Break reach every process on the console: the application decides
    // what they mean, and the launcher goes on waiting for it.
    Ignore,
    // Closing the console, logging off and shutting down end the launcher once its
    // handlers return. Ending at once would close the job and kill the application
    // before its own handlers (Java's shutdown hooks) are done: the launcher waits for
    // the application to end, as long as the system lets it.
    WaitForApplication,
    // Any other event goes on to the next handler.
    PassOn,
};

ConsoleEventAction consoleEventAction(DWORD event);

// The handler routine the console launcher installs: acts on consoleEventAction.
BOOL WINAPI handleConsoleEvent(DWORD event);

// The GUI launcher's child: Ctrl+C is ignored through the flag that processes created
// later inherit.
void enableConsoleCtrlHandler();

// The console launcher: installs handleConsoleEvent for the application in this
// process, whose handle is duplicated so that the handler can wait on it whatever
// becomes of the caller's.
void leaveConsoleEventsToApplication(HANDLE applicationProcess);
