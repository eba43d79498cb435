#include "Interruption.h"

#include <stdexcept>

#include "ErrorHandling.h"
#include "tstrings.h"

namespace Interruption {

namespace {

// The numbers are the same on Linux and on Windows, where the console's events are
// given the number of the signal that a terminal sends.
const wchar_t* signalName(int signal) {
    switch (signal) {
    case 1:
        return L"SIGHUP";
    case 2:
        return L"SIGINT";
    case 15:
        return L"SIGTERM";
    default:
        return L"a signal";
    }
}

} // namespace

void checkpoint() {
    const int signal = stopSignal();
    if (signal != 0) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"Stopped by " << signalName(signal) << L" (" << signal
                                    << L"): what was made on the way is removed",
            THIS_LOCATION);
    }
}

int stoppedExitStatus(int signal) noexcept {
    return 128 + signal;
}

} // namespace Interruption
