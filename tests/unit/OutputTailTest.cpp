#include "OutputTail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct TailCase {
    const char* name;
    std::string bytes;
    bool startsMidLine;
    tstring expected;
};

// "line 01" and so on, each with the padding after it.
std::string numberedLine(int number, const std::string& padding = "") {
    return std::string(number < 10 ? "line 0" : "line ") + std::to_string(number) + padding;
}

std::string numberedLines(int first, int last, const std::string& padding = "") {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += numberedLine(i, padding) + "\n";
    }
    return text;
}

tstring numberedWideLines(int first, int last, const std::string& padding = "") {
    tstring text;
    for (int i = first; i <= last; ++i) {
        text += (i == first ? L"" : L"\n") + tstrings::fromUtf8(numberedLine(i, padding));
    }
    return text;
}

void feed(OutputTail& tail, const std::string& bytes) {
    tail.keep(bytes.data(), bytes.size());
}

TEST(OutputTail, LastLinesOfTheOutput) {
    // 199 characters a line, 200 with the line end between two: 20 lines, one of them
    // a character longer, make 4 000.
    const std::string padding(199 - 7, '.');
    const std::string longLine(5000, 'x');
    const TailCase cases[] = {
        {"nothing", "", false, L""},
        {"only line ends and blanks", "\n \r\n\t\n", false, L""},
        {"a line without line end", "Error: x", false, L"Error: x"},
        {"CR LF and blanks at line ends", "first  \r\nsecond\t\r\n\r\n", false, L"first\nsecond"},
        {"blank lines inside stay", "a\n\nb\n", false, L"a\n\nb"},
        {"at most 25 lines, the last ones", numberedLines(1, 30), false, numberedWideLines(6, 30)},
        {"at most 4000 characters, whole lines",
         numberedLines(1, 20, padding) + numberedLines(21, 21, padding + "x"), false,
         numberedWideLines(2, 20, padding) + L"\n" + numberedWideLines(21, 21, padding + "x")},
        {"a last line longer than that keeps its end", "before\n" + longLine + "\n", false,
         L"\u2026" + tstring(3999, L'x')},
        {"a first piece cut off is left out", "ne 1\nline 2\n", true, L"line 2"},
        {"unless it is all there is", "ne 1 without end", true, L"ne 1 without end"},
        {"UTF-8", "J\xC3\xB6rg \xE2\x82\xAC\n", false, L"J\u00f6rg \u20ac"},
        {"control characters but tabs", std::string("a\tb\x1b[0m\0c\n", 10), false,
         L"a\tb\ufffd[0m\ufffdc"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastLinesOf(c.bytes, c.startsMidLine), c.expected);
    }
}

// A runtime that logs a lot before it fails writes line by line, or in pieces that
// end anywhere; whenever it stops, its last lines are what the message needs.
const int loggedLines = 3000;
// About 100 bytes a line: the log is more than four times what is kept.
const std::string linePadding(90, '.');

TEST(OutputTail, KeepsTheLastLinesWhereverALongOutputStops) {
    ASSERT_GT(numberedLines(1, loggedLines, linePadding).size(), 4 * OutputTail::keptBytes);
    OutputTail tail;
    for (int i = 1; i <= loggedLines; ++i) {
        feed(tail, numberedLine(i, linePadding) + "\n");
        const int first = std::max(1, i - static_cast<int>(maxLines) + 1);
        ASSERT_EQ(tail.lastLines(), numberedWideLines(first, i, linePadding)) << "after line " << i;
    }
}

TEST(OutputTail, KeepsTheLastLinesOfALongOutputFedInPiecesOfAnySize) {
    const std::string output = numberedLines(1, loggedLines, linePadding);
    for (const std::size_t piece :
         {std::size_t{7}, std::size_t{4096}, OutputTail::keptBytes - 1, output.size()}) {
        SCOPED_TRACE(piece);
        OutputTail tail;
        for (std::size_t at = 0; at < output.size(); at += piece) {
            feed(tail, output.substr(at, piece));
        }
        EXPECT_EQ(tail.lastLines(), numberedWideLines(loggedLines - static_cast<int>(maxLines) + 1,
                                                      loggedLines, linePadding));
    }
}

// What is kept starts in the middle of a line: that piece is no line to quote. (Blank
// lines at the end are no lines to quote either, so a few short lines stay in sight.)
TEST(OutputTail, LeavesOutTheLineItKeptOnlyTheEndOf) {
    const std::string lines = "first line\nlast line\n";
    const std::string cutInFirstLine =
        lines + std::string(OutputTail::keptBytes - lines.size() + 3, '\n');
    const std::string allKept = lines + std::string(OutputTail::keptBytes - lines.size(), '\n');
    for (const auto& [output, expected] :
         {std::pair{cutInFirstLine, L"last line"}, std::pair{allKept, L"first line\nlast line"}}) {
        OutputTail tail;
        feed(tail, output);
        EXPECT_EQ(tail.lastLines(), expected) << output.size() << " bytes";
    }
}

} // namespace
