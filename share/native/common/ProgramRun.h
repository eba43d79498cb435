#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tstrings.h"

// What a program left behind when it ended: its exit code and what it wrote.
struct ProgramRun {
    tstring program;
    int exitCode = 0;
    std::string output;
    std::string errors;
    // Set when the program was stopped because it ran past its time limit.
    bool stoppedAtTimeLimit = false;

    // Raises an error that names the program, its exit code and what it printed,
    // after the given text (what the program was asked to do), unless it ended with
    // exit code 0 and, when quietness is required, wrote nothing on standard error. A
    // program stopped at its time limit never succeeds.
    enum class Errors { Allowed, Fail };
    void requireSuccess(const tstring& task, Errors errorsPolicy = Errors::Allowed) const;
};

// Runs a program (a path, or a name looked up in PATH) with the arguments, each given
// to it as one argument, as written: no shell reads them. The program's standard input
// reads nothing and it runs in a session of its own, without a controlling terminal,
// so that a program that would ask for a password on the terminal fails instead of
// waiting. Waits for it to end. A stop of the tool (Interruption) is passed on to the
// program's process group, and the run then raises as a checkpoint does. Raises,
// naming the program, when it cannot be started or is ended by a signal. With a time
// limit, a program still running when it is reached is stopped (with everything it
// started in its session) and the run says so: for programs that wait on other
// machines, which may never answer.
ProgramRun runProgram(const tstring& program, const tstring_list& arguments,
                      std::optional<std::chrono::seconds> timeLimit = std::nullopt);

// The file that runProgram would start for the name: the first executable file of
// that name in PATH; empty when there is none.
tstring findProgram(const tstring& name);
