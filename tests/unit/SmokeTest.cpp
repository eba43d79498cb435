/*
 * Proves with one string conversion that the test program builds and runs.
 */
#include <gtest/gtest.h>
#include "tstrings.h"
TEST(Smoke, Builds) { EXPECT_EQ(tstrings::toUtf8(L"a"), "a"); }
