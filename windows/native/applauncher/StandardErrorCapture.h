#pragma once

// A GUI program started from the desktop has no standard error, and that is where a
// Java runtime explains why it cannot start. The capture gives such a process a pipe
// as its standard error and keeps the end of what arrives there, so that the message
// of a failed launch can quote the runtime's own words.

#include <windows.h>

#include <memory>

#include "OutputTail.h"
#include "RuntimeErrorOutput.h"
#include "UniqueHandle.h"
#include "UniqueResource.h"
#include "tstrings.h"

// Whether the process has a standard error to write to: a handle that is neither null
// nor invalid (a console, a file, a pipe its starter gave it).
bool hasUsableStandardError();

class StandardErrorCapture final : public RuntimeErrorOutput {
public:
    // Makes a pipe the process's standard error: the system's standard error handle,
    // and descriptor 2 and the standard error stream of every C runtime already loaded
    // (msvcrt, ucrtbase); a C runtime loaded later takes the handle at its start. The
    // launcher's own lines (its trace, its last error) keep going where they went
    // before. A thread empties the pipe from then on. The capture lasts for the life
    // of the process: the runtime may write until the process ends, exit handlers
    // included, and a pipe nobody reads would stop it once full. A second call gives
    // the first capture. Null when the pipe or the thread cannot be made: the launch
    // goes on as without (a WARNING in the trace says so).
    static const StandardErrorCapture* start();

    // The end of what arrived up to this call, as OutputTail gives it.
    tstring lastLines() const override;

private:
    StandardErrorCapture(OwnedHandle readEnd, OwnedHandle writeEnd);
    static StandardErrorCapture* create();
    void redirect();

    // Moves whatever the pipe holds into the kept text. Called with the lock held.
    void takeAvailable() const;
    void drain() const;
    static DWORD WINAPI drainThread(void* capture);

    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    // Where the launcher's own lines go now: a copy of what its standard error stream
    // was before the switch; empty when that was nothing.
    UniqueStream ownLines;

    // Taken by the thread that empties the pipe and by lastLines().
    mutable SRWLOCK lock = SRWLOCK_INIT;
    const std::unique_ptr<char[]> chunk;
    mutable OutputTail tail;
};
