#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "StandardErrorCapture.h"
#include "WinTestSupport.h"

namespace {

struct TailCase {
    const char* name;
    std::string bytes;
    bool startsMidLine;
    tstring expected;
};

// "line 01" and so on, each with the padding after it.
std::string numberedLine(int number, const std::string& padding) {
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

TEST(StandardErrorCapture, LastLinesOfTheOutput) {
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI cases are written for code page 1252";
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
        {"at most 4000 characters, whole lines", numberedLines(1, 20, padding) +
             numberedLines(21, 21, padding + "x"), false,
         numberedWideLines(2, 20, padding) + L"\n" + numberedWideLines(21, 21, padding + "x")},
        {"a last line longer than that keeps its end", "before\n" + longLine + "\n", false,
         L"\u2026" + tstring(3999, L'x')},
        {"a first piece cut off is left out", "ne 1\nline 2\n", true, L"line 2"},
        {"unless it is all there is", "ne 1 without end", true, L"ne 1 without end"},
        {"UTF-8", "J\xC3\xB6rg \xE2\x82\xAC\n", false, L"J\u00f6rg \u20ac"},
        {"ANSI where a line is no UTF-8", "J\xF6rg \x80\n", false, L"J\u00f6rg \u20ac"},
        {"each line on its own", "J\xC3\xB6rg\nJ\xF6rg\n", false, L"J\u00f6rg\nJ\u00f6rg"},
        {"control characters but tabs", std::string("a\tb\x1b[0m\0c\n", 10), false,
         L"a\tb\ufffd[0m\ufffdc"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastLinesOf(c.bytes, c.startsMidLine), c.expected);
    }
}

// Every C runtime already in the process, ucrtbase included, writes into the capture
// as the system's handle does; a process with a standard error of its own keeps it.
TEST(StandardErrorCapture, TakesEveryWayToStandardErrorOfAProcessWithoutOne) {
    const testsupport::TempDir dir;
    const tstring kept = dir / L"kept.txt";
    const tstring helper = testsupport::builtFile(L"capture-standard-error.exe");
    const HANDLE none = nullptr;
    for (const HANDLE standardError : {none, GetStdHandle(STD_ERROR_HANDLE)}) {
        const OwnedHandle process = testsupport::startProcess(
            helper, {kept}, std::nullopt,
            {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), standardError});
        ASSERT_EQ(testsupport::waitForExit(process), 0u);
        EXPECT_EQ(testsupport::readFile(kept),
                  standardError ? "usable"
                                : "through the handle\n"
                                  "through msvcrt's stream\n"
                                  "through msvcrt's descriptor 2\n"
                                  "through ucrtbase's descriptor 2");
    }
}

} // namespace
