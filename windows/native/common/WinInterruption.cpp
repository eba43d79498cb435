#include <windows.h>

#include <atomic>

#include "Interruption.h"

namespace {

// The console's events under the numbers of the signals a terminal sends for them.
constexpr int interruptSignal = 2;
constexpr int hangUpSignal = 1;

std::atomic<int> stopSignalNumber{0};

// Runs on a thread of its own that the system starts: it notes the stop and tells the
// system that the event is handled, so the work can reach its checkpoint. A closing
// console ends the process as soon as the handler returns: that handler waits instead,
// until the work has removed what it made and the process ends (or the system's grace
// time runs out).
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stopSignalNumber = interruptSignal;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        stopSignalNumber = hangUpSignal;
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

namespace Interruption {

void stopOnSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int stopSignal() noexcept {
    return stopSignalNumber;
}

} // namespace Interruption
