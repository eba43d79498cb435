#pragma once

#include <stdexcept>
#include <utility>

#include "ErrorHandling.h"

// Runs an action when the scope ends, normally or by an exception. A failure of the
// action is reported and does not leave the guard.
template <typename Action>
class AtEndOfScope {
public:
    explicit AtEndOfScope(Action action) : action(std::move(action)) {}
    ~AtEndOfScope() {
        try {
            action();
        } catch (const std::runtime_error& e) {
            reportCaughtError(THIS_LOCATION, e);
        } catch (...) {
            reportCaughtError(THIS_LOCATION);
        }
    }
    AtEndOfScope(const AtEndOfScope&) = delete;
    AtEndOfScope& operator=(const AtEndOfScope&) = delete;

private:
    Action action;
};
