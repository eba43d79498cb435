#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "tstrings.h"

namespace {

using namespace std::string_literals;

struct Utf8Case {
    std::string bytes;
    tstring text;
};

// Bytes outside printable ASCII as \xHH.
void PrintTo(const Utf8Case& c, std::ostream* os) {
    static const char digits[] = "0123456789ABCDEF";
    *os << '"';
    for (const char byte : c.bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F) {
            *os << byte;
        } else {
            *os << "\\x" << digits[value >> 4] << digits[value & 0xF];
        }
    }
    *os << '"';
}

class FromUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(FromUtf8, DecodesValidInputAndGivesEmptyTextForInvalidInput) {
    EXPECT_EQ(tstrings::fromUtf8(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Tstrings, FromUtf8,
    testing::Values(Utf8Case{"", L""}, Utf8Case{"plain", L"plain"},
                    Utf8Case{"caf\xC3\xA9", L"caf\u00E9"},
                    Utf8Case{"\xF0\x9F\x98\x80", L"\U0001F600"},  // a pair on Windows
                    Utf8Case{"a\0b"s, L"a\0b"s},                  // counted, not zero-terminated
                    Utf8Case{"\xC3\x28", L""},                    // malformed continuation
                    Utf8Case{"ok \xE2\x82", L""},                 // last sequence cut off
                    Utf8Case{"\xC3", L""},                        // lead byte alone
                    Utf8Case{"x\x80y", L""},                      // stray continuation byte
                    Utf8Case{"\xC3\xA9 valid, then \xFF", L""})); // invalid anywhere

TEST(Tstrings, ToUtf8EncodesEveryCodeUnit) {
    EXPECT_EQ(tstrings::toUtf8(L""), "");
    EXPECT_EQ(tstrings::toUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(tstrings::toUtf8(L"a\0b"s), "a\0b"s);
    EXPECT_EQ(tstrings::toUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Tstrings, ToUtf8ReplacesAnUnpairedSurrogate) {
    EXPECT_EQ(tstrings::toUtf8(L"a\xD800z"), "a\xEF\xBF\xBDz");
}

TEST(Tstrings, ToAnsiCodePageKeepsAscii) {
    EXPECT_EQ(tstrings::toAnsiCodePage(L"-Dkey=C:\\x y"), "-Dkey=C:\\x y");
    EXPECT_EQ(tstrings::toAnsiCodePage(L""), "");
}

TEST(Tstrings, ToLowerLowersOnlyAsciiCapitals) {
    EXPECT_EQ(tstrings::toLower(L"\u00C4BC"), L"\u00C4bc");
    EXPECT_EQ(tstrings::toLower(L"C:\\Program Files"), L"c:\\program files");
    EXPECT_EQ(tstrings::toLower(L"@AZ[`az{"), L"@az[`az{");
    // Code units whose low byte is an ASCII capital stay as they are.
    EXPECT_EQ(tstrings::toLower(L"\u0141\u0441"), L"\u0141\u0441");
    EXPECT_EQ(tstrings::toLower(L""), L"");
}

struct AffixCase {
    tstring s;
    tstring affix;
    bool starts;
    bool ends;
};

void PrintTo(const AffixCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.s) << " with " << testing::PrintToString(c.affix);
}

class Affixes : public testing::TestWithParam<AffixCase> {};

TEST_P(Affixes, ComparesCodeUnitByCodeUnit) {
    const AffixCase& c = GetParam();
    EXPECT_EQ(tstrings::startsWith(c.s, c.affix), c.starts);
    EXPECT_EQ(tstrings::endsWith(c.s, c.affix), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Tstrings, Affixes,
    testing::Values(AffixCase{L"-splash:x", L"-splash:", true, false},
                    AffixCase{L"-splash:x", L"-Splash:", false, false},
                    AffixCase{L".", L"/.", false, false}, AffixCase{L"a/.", L"/.", false, true},
                    AffixCase{L"abc", L"", true, true}, AffixCase{L"", L"", true, true},
                    AffixCase{L"", L"a", false, false}, AffixCase{L"abab", L"ab", true, true},
                    AffixCase{L"app.CFG", L".cfg", false, false}));

struct SplitCase {
    tstring s;
    tstring delimiter;
    tstring_list pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.s) << " at " << testing::PrintToString(c.delimiter);
}

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, KeepsEmptyPieces) {
    EXPECT_EQ(tstrings::split(GetParam().s, GetParam().delimiter), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Tstrings, Split,
                         testing::Values(SplitCase{L"", L";", {}}, SplitCase{L"a", L"", {}},
                                         SplitCase{L"abc", L";", {L"abc"}},
                                         SplitCase{L"a;;b;", L";", {L"a", L"", L"b", L""}},
                                         SplitCase{L";", L";", {L"", L""}},
                                         SplitCase{L";a", L";", {L"", L"a"}},
                                         SplitCase{L"a::b:c", L"::", {L"a", L"b:c"}},
                                         SplitCase{L":::", L"::", {L"", L":"}},
                                         SplitCase{L"x", L"xyz", {L"x"}}));

struct JoinCase {
    tstring_list elements;
    tstring delimiter;
    tstring joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.elements) << " with " << testing::PrintToString(c.delimiter);
}

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, PutsTheDelimiterBetweenNeighboursOnly) {
    EXPECT_EQ(tstrings::join(GetParam().elements, GetParam().delimiter), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Tstrings, Join,
                         testing::Values(JoinCase{{}, L";", L""}, JoinCase{{L"a"}, L";", L"a"},
                                         JoinCase{{L"a", L"", L"b"}, L";", L"a;;b"},
                                         JoinCase{{L"", L""}, L";", L";"},
                                         JoinCase{{L"a", L"b"}, L"", L"ab"},
                                         JoinCase{{L"x", L"y", L"z"}, L", ", L"x, y, z"}));

struct ReplaceCase {
    tstring s;
    tstring search;
    tstring replacement;
    tstring result;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.s) << ", " << testing::PrintToString(c.search) << " by "
        << testing::PrintToString(c.replacement);
}

class Replace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, ReplacesEveryOccurrenceLeftToRight) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(tstrings::replace(c.s, c.search, c.replacement), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Tstrings, Replace,
    testing::Values(ReplaceCase{L"$APPDIR\\lib", L"$APPDIR", L"C:\\x", L"C:\\x\\lib"},
                    ReplaceCase{L"abc", L"", L"x", L"abc"},
                    ReplaceCase{L"aaa", L"a", L"aa", L"aaaaaa"}, // inserted text is not searched
                    ReplaceCase{L"aaaa", L"aa", L"b", L"bb"},    // matches do not overlap
                    ReplaceCase{L"a-b-c", L"-", L"", L"abc"},
                    ReplaceCase{L"$X$X", L"$X", L"[$X]", L"[$X][$X]"},
                    ReplaceCase{L"", L"a", L"b", L""}, ReplaceCase{L"abc", L"abcd", L"x", L"abc"}));

// "%ls" takes wide text on every platform; the launcher's own "%s" is Windows' reading.
TEST(Tstrings, FormatPrintfReturnsTheWholeTextWhateverItsLength) {
    for (const std::size_t length : {0u, 1u, 255u, 256u, 257u, 300u, 511u, 512u, 1000u}) {
        const tstring text(length, L'x');
        EXPECT_EQ(tstrings::formatPrintf(L"%ls", text.c_str()), text) << length;
    }
}

TEST(Tstrings, FormatPrintfFormatsTheLogPrefixDirectives) {
    EXPECT_EQ(
        tstrings::formatPrintf(L"%04u/%02u/%02u %02u:%02u:%02u.%03u, %ls (PID: %u, TID: %u), ",
                               2024u, 3u, 1u, 14u, 5u, 9u, 42u, L"MyApp.exe", 1234u, 4294967295u),
        L"2024/03/01 14:05:09.042, MyApp.exe (PID: 1234, TID: 4294967295), ");
    const tstring longName(300, L'n');
    EXPECT_EQ(tstrings::formatPrintf(L"[%ls] %u", longName.c_str(), 7u), L"[" + longName + L"] 7");
}

// A format the C runtime refuses fails whatever the buffer's size: growing the buffer
// until it fits would never end. The second fails only once the buffer holds its text.
TEST(Tstrings, FormatPrintfEndsWithAnErrorOnAFormatTheRuntimeRefuses) {
    const tstring longText(1000, L'x');
    for (const wchar_t* format : {L"abc%", L"%ls%"}) {
        try {
            tstrings::formatPrintf(format, longText.c_str());
            ADD_FAILURE() << "no error for " << tstrings::toUtf8(format);
        } catch (const LxError<std::runtime_error>& e) {
            EXPECT_NE(std::string(e.plainMessage()).find("() cannot format the text: "),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(Tstrings, FormatPrintfRejectsANullFormat) {
    try {
        tstrings::formatPrintf(nullptr);
        FAIL() << "no error raised";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Destination buffer can't be NULL");
    }
}

TEST(TextBuilder, AppendsNarrowTextByteByByteButDecodesItWhenConstructed) {
    EXPECT_EQ((tstrings::TextBuilder() << "\xC3\xA9").tstr(), L"\u00C3\u00A9");
    EXPECT_EQ(tstrings::TextBuilder("\xC3\xA9").tstr(), L"\u00E9");
    EXPECT_EQ(tstrings::TextBuilder("\xC3\x28").tstr(), L"");
    EXPECT_EQ(tstrings::TextBuilder(std::string("caf\xC3\xA9")).tstr(), L"caf\u00E9");
}

TEST(TextBuilder, AppendsInOrderAndGivesUtf8) {
    tstrings::TextBuilder text;
    text << L"GetEnvironmentVariable(" << tstring(L"N\u00C4ME") << L") failed";
    EXPECT_EQ(text.tstr(), L"GetEnvironmentVariable(N\u00C4ME) failed");
    EXPECT_EQ(text.str(), "GetEnvironmentVariable(N\xC3\x84ME) failed");

    std::ostringstream stream;
    stream << text;
    EXPECT_EQ(stream.str(), text.str());

    const wchar_t* missing = nullptr;
    EXPECT_EQ((tstrings::TextBuilder() << L"a" << missing << L"b").tstr(), L"ab");
}

TEST(TextBuilder, AppendsIntegersInDecimal) {
    const unsigned long errorCode = 0x80070005;
    const std::uint32_t processId = 4294967295u;
    EXPECT_EQ((tstrings::TextBuilder()
               << errorCode << L" " << processId << L" " << -5 << L" " << 0 << L" "
               << static_cast<short>(-32768) << L" " << static_cast<long long>(-9000000000))
                  .tstr(),
              L"2147942405 4294967295 -5 0 -32768 -9000000000");
}

TEST(TextBuilder, AppendsAddressesAsSixteenUpperCaseHexDigits) {
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF12});
    EXPECT_EQ((tstrings::TextBuilder() << address).tstr(), L"00000000ABCDEF12");
    EXPECT_EQ((tstrings::TextBuilder() << static_cast<const void*>(nullptr)).tstr(),
              L"0000000000000000");
    // The hexadecimal layout ends with the address.
    EXPECT_EQ((tstrings::TextBuilder() << address << L" " << 255 << L" " << 7u).tstr(),
              L"00000000ABCDEF12 255 7");
}

} // namespace
