#pragma once

// The end of an output that may be far longer than what is worth keeping: the Java
// runtime's standard error, of which a failed launch quotes the last lines.

#include <cstddef>
#include <string>
#include <string_view>

#include "tstrings.h"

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

// Keeps at least the last keptBytes of the bytes fed to it, in pieces of any size.
class OutputTail {
public:
    static constexpr std::size_t keptBytes = std::size_t{64} * 1024;

    // Takes all the room it will ever need: keeping allocates nothing and cannot fail,
    // so a writer that must not stop (the thread that empties a pipe) can feed it.
    OutputTail();

    void keep(const char* bytes, std::size_t count) noexcept;

    // The end of what was kept so far, as lastLinesOf() gives it.
    tstring lastLines() const;

private:
    // Never longer than twice keptBytes, the room reserved for it.
    std::string kept;
    // Whether bytes before the first kept one were dropped.
    bool keptFromMidLine = false;
};
