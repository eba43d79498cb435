#include <gtest/gtest.h>

#include "tstrings.h"

// The launcher's log prefix passes its process name with "%s", which the Windows C
// runtime's wide printf reads as wide text.
TEST(WinTstrings, FormatPrintfReadsPlainSAsWideText) {
    EXPECT_EQ(tstrings::formatPrintf(L"%04u/%02u/%02u, %s (PID: %u), ", 2024u, 3u, 1u,
                                     L"MyApp.exe", 1234u),
              L"2024/03/01, MyApp.exe (PID: 1234), ");
}
