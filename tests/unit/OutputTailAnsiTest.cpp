#include "OutputTail.h"

#include <gtest/gtest.h>

#include "tstrings.h"

namespace {

// A line that is no UTF-8 reads in the ANSI code page, each line on its own.
TEST(OutputTail, LinesThatAreNoUtf8ReadInTheAnsiCodePage) {
    ASSERT_EQ(tstrings::activeAnsiCodePage(), 1252u)
        << "the ANSI cases are written for code page 1252";
    EXPECT_EQ(lastLinesOf("J\xF6rg \x80\n", false), L"J\u00f6rg \u20ac");
    EXPECT_EQ(lastLinesOf("J\xC3\xB6rg\nJ\xF6rg\n", false), L"J\u00f6rg\nJ\u00f6rg");
}

} // namespace
