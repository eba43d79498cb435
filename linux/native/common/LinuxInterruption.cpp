#include <signal.h>

#include <initializer_list>

#include "Interruption.h"
#include "StopForwarding.h"

namespace {

volatile sig_atomic_t stopSignalNumber = 0;
// The process group the stop is passed on to; 0 while no child runs.
volatile sig_atomic_t forwardedGroup = 0;

void passOn(int signal) noexcept {
    const pid_t group = forwardedGroup;
    if (group > 0) {
        ::kill(-group, signal);
    }
}

// Only what is safe in a signal handler: note the signal, pass it on.
void onStopSignal(int signal) {
    const bool again = stopSignalNumber != 0;
    stopSignalNumber = signal;
    passOn(again ? SIGKILL : SIGTERM);
}

} // namespace

namespace Interruption {

void stopOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a wait for a child's output returns, and the work reaches its
        // checkpoint.
        action.sa_flags = 0;
        ::sigaction(signal, &action, nullptr);
    }
}

int stopSignal() noexcept {
    return stopSignalNumber;
}

} // namespace Interruption

StopForwarding::StopForwarding(pid_t processGroup) noexcept {
    forwardedGroup = processGroup;
    if (stopSignalNumber != 0) {
        passOn(SIGTERM);
    }
}

StopForwarding::~StopForwarding() {
    forwardedGroup = 0;
}
