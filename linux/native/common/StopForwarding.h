#pragma once

#include <sys/types.h>

// While it lives, a signal that asks the tool to stop is passed on to the process
// group of a child (which runs in a session of its own and so hears nothing of the
// terminal or of a signal to the tool's group): the child ends with the tool. A signal
// that came before is passed on at once; a second one ends the group for good.
class StopForwarding {
public:
    explicit StopForwarding(pid_t processGroup) noexcept;
    ~StopForwarding();
    StopForwarding(const StopForwarding&) = delete;
    StopForwarding& operator=(const StopForwarding&) = delete;
};
