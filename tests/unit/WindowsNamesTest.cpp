// The names Windows keeps no file under, and the names it takes for one: both builds of
// the image tool check them the same way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WindowsNames.h"
#include "tstrings.h"

using ::testing::HasSubstr;

namespace {

TEST(WindowsNames, RefusesWhatWindowsKeepsNoFileUnder) {
    struct Case {
        const wchar_t* name;
        const char* reason;
    };
    const Case cases[] = {
        {L"", "empty"},
        {L".", "names a directory"},
        {L"..", "names a directory"},
        {L"CON", "device"},
        {L"con.txt", "device"},
        {L"Nul.tar.gz", "device"},
        {L"aux .log", "device"},
        {L"COM1", "device"},
        {L"lpt9.dll", "device"},
        {L"COM\u00B9", "device"},
        {L"A*B", "one of"},
        {L"a\"b", "one of"},
        {L"a:b", "one of"},
        {L"a|b", "one of"},
        {L"a\\b", "one of"},
        {L"a\tb", "control character"},
        {L"App.", "ends with a dot or a space"},
        {L"App ", "ends with a dot or a space"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(tstrings::toUtf8(WindowsNames::fault(c.name)), HasSubstr(c.reason))
            << tstrings::toUtf8(c.name);
    }
}

TEST(WindowsNames, KeepsNamesThatOnlyLookLikeThoseRefused) {
    for (const wchar_t* name : {L"CONSOLE", L"icon.ico", L"COM10", L"LPT", L"nul_", L".package",
                                L"a.b.c", L"Bj\u00F6rk.txt", L"Gr\u00F6\u00DFe.properties"}) {
        EXPECT_EQ(WindowsNames::fault(name), L"") << tstrings::toUtf8(name);
    }
}

TEST(WindowsNames, FoldsTheLettersWindowsTakesForOne) {
    EXPECT_EQ(WindowsNames::folded(L"Lib.jar"), WindowsNames::folded(L"lib.JAR"));
    EXPECT_EQ(WindowsNames::folded(L"\u00C9t\u00E9"), WindowsNames::folded(L"\u00E9T\u00C9"));
    EXPECT_EQ(WindowsNames::folded(L"\u0141\u00F3d\u017A"),
              WindowsNames::folded(L"\u0142\u00D3D\u0179"));
    EXPECT_EQ(WindowsNames::folded(L"\u0416\u0443\u043A"),
              WindowsNames::folded(L"\u0436\u0423\u041A"));
    EXPECT_EQ(WindowsNames::folded(L"\u00FF"), WindowsNames::folded(L"\u0178"));
    EXPECT_NE(WindowsNames::folded(L"a.jar"), WindowsNames::folded(L"\u00E4.jar"));
    EXPECT_NE(WindowsNames::folded(L"\u00F7"), WindowsNames::folded(L"\u00D7"));
}

} // namespace
