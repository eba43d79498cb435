#pragma once

#include "tstrings.h"

// Where the Java runtime's error output went when the launcher kept it: a runtime
// explains its own failures there ("Error: Could not find or load main class ..."),
// so its last lines belong in the message of a failed launch.
class RuntimeErrorOutput {
public:
    // The last lines that arrived so far, one per line of the text; empty when nothing
    // arrived.
    virtual tstring lastLines() const = 0;

protected:
    RuntimeErrorOutput() = default;
    ~RuntimeErrorOutput() = default;
    RuntimeErrorOutput(const RuntimeErrorOutput&) = delete;
    RuntimeErrorOutput& operator=(const RuntimeErrorOutput&) = delete;
};
