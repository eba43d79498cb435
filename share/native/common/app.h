#pragma once

#include <functional>
#include <new>
#include <string>

class LogAppender;

namespace app {

using LaunchRoutine = std::function<void()>;

// Runs the launch routine and turns whatever it raises into an ERROR report, the
// last error text for the last-error sink and the result 1; 0 when it returned.
// Raises nothing. Without a last-error sink, lastErrorLogAppender() is used.
int launch(const std::nothrow_t&, const LaunchRoutine& routine,
           LogAppender* lastErrorSink = nullptr);

// True exactly when STOVEL_DEBUG is "true".
bool isLoggingEnabled();

// The default last-error sink: writes the last error message to standard error.
LogAppender& lastErrorLogAppender();

// The error text of the failure being reported, or empty outside a report.
std::string lastErrorMessage();

} // namespace app
