#pragma once

// A GUI program started from the desktop has no standard error, and that is where a
// Java runtime explains why it cannot start. The capture gives such a process a pipe
// as its standard error and keeps the end of what arrives there, so that the message
// of a failed launch can quote the runtime's own words.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "RuntimeErrorOutput.h"
#include "UniqueHandle.h"
#include "UniqueResource.h"
#include "tstrings.h"

// Whether the process has a standard error to write to: a handle that is neither null
// nor invalid (a console, a file, a pipe its starter gave it).
bool hasUsableStandardError();

class StandardErrorCapture final : public RuntimeErrorOutput {
public:
    // How much of the end of the output is kept, at least.
    static constexpr std::size_t keptBytes = 64 * 1024;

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

    // The end of what arrived up to this call, as lastLinesOf() gives it.
    tstring lastLines() const override;

private:
    StandardErrorCapture(OwnedHandle readEnd, OwnedHandle writeEnd);
    static StandardErrorCapture* create();
    void redirect();

    // Moves whatever the pipe holds into the kept text. Called with the lock held.
    void takeAvailable() const;
    void keep(const char* bytes, std::size_t count) const;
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
    mutable std::string kept;
    mutable bool keptFromMidLine = false;
};

// The end of an output as a failure message quotes it: its last lines, at most
// maxLines of them and maxCharacters in all, whole lines (only a last line longer than
// that is cut, from the front, with "…" in place of what was cut); line ends (LF or
// CR LF), blank lines at the end and blanks at each line's end left out. Each line is
// read as UTF-8 when it is valid UTF-8, else in the ANSI code page; control characters
// other than tabs show as U+FFFD. When the bytes start in the middle of a line (the
// output before them was not kept), that piece is left out.
constexpr std::size_t maxLines = 25;
constexpr std::size_t maxCharacters = 4000;
tstring lastLinesOf(std::string_view bytes, bool startsMidLine);
