/*
 * Checks how errors get their text and reach the log: joining message parts, putting file, line
 * and function before a message, the function names that a recorded location shows, the two
 * messages of LxError, and the guard that runs an action when its scope ends. The functions in
 * errortest and inUnnamedNamespace() only return or store their own location, which one test then
 * compares as text. The logging tests put a RecordingLogAppender behind a ScopedLogAppender, let
 * the code under test log, and read the records. The reportCaughtError tests read them after the
 * scoped appender has ended, the AtEndOfScope tests while it is still in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "TestSupport.h"
#include "Toolbox.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// Functions whose recorded location is under test: a namespace, a class and a
// template, each outside the test's own unnamed namespace.
namespace errortest {

SourceLocation inNamespace() {
    return THIS_LOCATION;
}

struct Holder {
    static SourceLocation member() { return THIS_LOCATION; }
    // The return type holds "::", a comma and angle brackets of its own, and none of it may show
    // in the recorded name. As the return value is taken, the location leaves through the member.
    const std::vector<std::pair<int, int>>& withTemplateResult() {
        location = THIS_LOCATION;
        return pairs;
    }
    template <typename T>
    static std::pair<T, SourceLocation> templated() {
        // T() needs a default-constructible T. The name expected for the instantiation ends at
        // "templated", without template arguments.
        return {T(), THIS_LOCATION};
    }
    SourceLocation location{};
    std::vector<std::pair<int, int>> pairs;
};

// These names hold the very characters that delimit a signature: parentheses in operator(), angle
// brackets in operator<< and operator>, a space in the conversion operator.
struct Operators {
    SourceLocation operator()(int) const { return THIS_LOCATION; }
    SourceLocation operator<<(const std::vector<int>&) const { return THIS_LOCATION; }
    SourceLocation operator>(int) const { return THIS_LOCATION; }
    operator SourceLocation() const { return THIS_LOCATION; }
};

} // namespace errortest

namespace {

SourceLocation inUnnamedNamespace() {
    return THIS_LOCATION;
}

// One row: the two parts given to chainMessages() and the exact text expected back.
struct ChainCase {
    std::string a;
    std::string b;
    std::string chained;
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter.
// PrintToString quotes and escapes, so rows that differ only in white space can be told apart.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.a) << " and " << testing::PrintToString(c.b);
}

class ChainMessages : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainMessages, JoinsWithTheSeparatorThatFitsTheFirstPart) {
    EXPECT_EQ(chainMessages(GetParam().a, GetParam().b), GetParam().chained);
}

// The rows fix the rule: white space goes from the end of the first part and from both ends of the
// second, then the first part's last character decides. After a letter or ")" comes ". ", after
// one of : . ? , ! a single space, so "Done.  " and " x " give "Done. x". When one part is blank,
// the other stands without a separator. White space that leads a non-blank first part stays, as
// does that inside the second.
INSTANTIATE_TEST_SUITE_P(
    ErrorHandling, ChainMessages,
    testing::Values(ChainCase{"Cannot do it", "System error [5]", "Cannot do it. System error [5]"},
                    ChainCase{"Failed:", "x", "Failed: x"}, ChainCase{"Done.  ", " x ", "Done. x"},
                    ChainCase{"", "x", "x"}, ChainCase{"x", "  ", "x"},
                    ChainCase{"a?", "b", "a? b"}, ChainCase{"a)", "b", "a). b"},
                    ChainCase{"a;", "", "a;"}, ChainCase{"a,", "b", "a, b"},
                    ChainCase{"a!", "b", "a! b"}, ChainCase{"", "", ""},
                    ChainCase{" \t\r\n", "x", "x"}, ChainCase{"  lead", "x", "  lead. x"},
                    ChainCase{"a\v\f", "\tb  c\r\n", "a. b  c"},
                    ChainCase{"a", "\n\t\v\f\r ", "a"}));

TEST(ErrorHandling, LocatedMessageStartsWithFileLineAndFunction) {
    const std::runtime_error error("_tgetcwd() returned empty string");
    // The path mixes both separators. The backslash comes first, so cutting at it alone would
    // leave "native/common/" before the name.
    EXPECT_EQ(
        makeLocatedMessage(
            error, {"share\\native/common/WinFileUtils.cpp", "FileUtils::toAbsolutePath", 31}),
        "WinFileUtils.cpp(31) at FileUtils::toAbsolutePath(): _tgetcwd() returned empty string");
    // Without a separator the whole name stays, and the line number is printed with its sign.
    EXPECT_EQ(makeLocatedMessage(error, {"plain.cpp", "f", -2}),
              "plain.cpp(-2) at f(): _tgetcwd() returned empty string");
    EXPECT_EQ(makeLocatedMessage(std::runtime_error("x"), {"d/Caf\xC3\xA9.cpp", "g", 1}),
              "Caf\xC3\xA9.cpp(1) at g(): x");
}

TEST(SourceLocation, RecordsFileLineAndQualifiedFunctionName) {
    // The number is that of the next line, so the two statements must stay adjacent.
    const int line = __LINE__ + 1;
    const SourceLocation here = THIS_LOCATION;
    EXPECT_STREQ(here.file, "tests/unit/ErrorHandlingTest.cpp");
    EXPECT_EQ(here.line, line);
    // GoogleTest puts the body into TestBody() of a class named after suite and test, so renaming
    // this test changes the expected text.
    EXPECT_STREQ(
        here.function,
        "{anonymous}::SourceLocation_RecordsFileLineAndQualifiedFunctionName_Test::TestBody");

    EXPECT_STREQ(errortest::inNamespace().function, "errortest::inNamespace");
    EXPECT_STREQ(inUnnamedNamespace().function, "{anonymous}::inUnnamedNamespace");
    EXPECT_STREQ(errortest::Holder::member().function, "errortest::Holder::member");
    errortest::Holder holder;
    holder.withTemplateResult();
    EXPECT_STREQ(holder.location.function, "errortest::Holder::withTemplateResult");
    const errortest::Operators operators;
    EXPECT_STREQ(operators(1).function, "errortest::Operators::operator()");
    EXPECT_STREQ((operators << std::vector<int>()).function, "errortest::Operators::operator<<");
    EXPECT_STREQ((operators > 1).function, "errortest::Operators::operator>");
    EXPECT_STREQ(static_cast<SourceLocation>(operators).function,
                 "errortest::Operators::operator SourceLocation");
    using Pairs = std::vector<std::pair<int, int>>;
    // The alias keeps the comma of std::pair<int, int> out of the macro call, where the
    // preprocessor would take it for the end of an argument.
    EXPECT_STREQ(errortest::Holder::templated<Pairs>().second.function,
                 "errortest::Holder::templated");
}

TEST(LxError, ComposesTheLocatedMessageOnceAndKeepsThePlainOne) {
    const SourceLocation location{"src/Launcher.cpp", "AppLauncher::createJvmLauncher", 116};
    const LxError<std::runtime_error> error("Missing file", location);
    EXPECT_STREQ(error.what(),
                 "Launcher.cpp(116) at AppLauncher::createJvmLauncher(): Missing file");
    EXPECT_STREQ(error.plainMessage(), "Missing file");

    const LxError<std::runtime_error> copy = error;
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_STREQ(copy.plainMessage(), "Missing file");

    try {
        // Throwing a named object copies it, so the handler gets another copy, which must still
        // carry both texts.
        throw error;
    } catch (const std::runtime_error& caught) {
        EXPECT_STREQ(caught.what(), error.what());
        // The handler knows only std::runtime_error. The plain text is reached by a cast across to
        // LxErrorBase, which works because the thrown object derives from both.
        const auto* base = dynamic_cast<const LxErrorBase*>(&caught);
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->plainMessage(), "Missing file");
    }
}

TEST(LxError, TakesItsMessageFromATextBuilderAsUtf8) {
    // The builder takes wide text while the error returns narrow characters: U+00E9 has to arrive
    // as the two bytes C3 A9.
    const LxError<std::runtime_error> error(
        tstrings::TextBuilder() << L"_tfullpath(" << tstring(L"C:\\caf\u00E9") << L") failed",
        {"a.cpp", "f", 1});
    EXPECT_STREQ(error.plainMessage(), "_tfullpath(C:\\caf\xC3\xA9) failed");
    EXPECT_STREQ(error.what(), "a.cpp(1) at f(): _tfullpath(C:\\caf\xC3\xA9) failed");
}

TEST(ErrorHandling, LastRuntimeErrorTextDescribesTheCurrentErrno) {
    errno = ENOENT;
    EXPECT_EQ(lastRuntimeErrorText(), std::strerror(ENOENT));
    // Fetching the text must leave errno as it was, so that a caller can still look at the code.
    EXPECT_EQ(errno, ENOENT);
    errno = EACCES;
    EXPECT_EQ(lastRuntimeErrorText(), std::strerror(EACCES));
}

TEST(ReportCaughtError, LogsTheErrorsTextAtErrorWithTheCatchersLocation) {
    testsupport::RecordingLogAppender sink;
    {
        const testsupport::ScopedLogAppender current(sink);
        reportCaughtError({"some/dir\\Catcher.cpp", "app::caf\xC3\xA9", 77},
                          std::runtime_error("bad \xC3\xA9 value"));
    }
    // Stops here when nothing was logged, since indexing an empty vector is undefined.
    ASSERT_EQ(sink.records.size(), 1u);
    const LogRecord& report = sink.records[0];
    EXPECT_EQ(report.levelName, L"ERROR");
    EXPECT_EQ(report.message, L"Exception with message 'bad \u00E9 value' caught");
    EXPECT_EQ(report.fileName, L"Catcher.cpp");
    EXPECT_EQ(report.line, 77);
    EXPECT_EQ(report.function, L"app::caf\u00E9");
}

// Well-formed UTF-8 is decoded; every byte that is not part of a well-formed
// sequence shows as the code unit of its value, and the rest of the text is still
// decoded.
TEST(ReportCaughtError, ShowsBytesThatAreNoUtf8OneByOne) {
    // In C3 28 the first byte announces a pair, but 28 cannot continue it, so C3 shows alone and
    // 28 is decoded as "(". E2 82 lacks its third byte, so both show. C0 AF is an overlong
    // spelling of "/", which UTF-8 forbids, and must not turn into a slash.
    const std::vector<std::pair<std::string, tstring>> cases = {
        {"plain ASCII: \t~", L"plain ASCII: \t~"},
        {"\xF0\x9F\x98\x80 and \xE2\x82\xAC", L"\U0001F600 and \u20AC"},
        {"caf\xE9 in Latin-1", L"caf\u00E9 in Latin-1"},
        {"\xC3\xA9 then \xFF", L"\u00E9 then \u00FF"},
        {"stray \x80\xBF", L"stray \u0080\u00BF"},
        {"cut off \xE2\x82", L"cut off \u00E2\u0082"},
        {"\xC3\x28", L"\u00C3("},
        {"overlong \xC0\xAF", L"overlong \u00C0\u00AF"},
        {"\xE2\x82\xAC\xC3", L"\u20AC\u00C3"},
    };
    for (const auto& [bytes, shown] : cases) {
        testsupport::RecordingLogAppender sink;
        {
            const testsupport::ScopedLogAppender current(sink);
            reportCaughtError({"Catcher.cpp", "f", 1}, std::runtime_error(bytes));
        }
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0].message, L"Exception with message '" + shown + L"' caught")
            << testing::PrintToString(bytes);
    }
}

TEST(ReportCaughtError, LogsAnUnknownExceptionAtError) {
    testsupport::RecordingLogAppender sink;
    {
        const testsupport::ScopedLogAppender current(sink);
        // Without an exception object there is no text to quote; the message is a fixed one, but
        // level and location are recorded as usual.
        reportCaughtError({"Catcher.cpp", "app::launch", 5});
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].levelName, L"ERROR");
    EXPECT_EQ(sink.records[0].message, L"Unknown exception caught");
    EXPECT_EQ(sink.records[0].fileName, L"Catcher.cpp");
    EXPECT_EQ(sink.records[0].line, 5);
    EXPECT_EQ(sink.records[0].function, L"app::launch");
}

TEST(AtEndOfScope, RunsItsActionOnEveryWayOut) {
    int runs = 0;
    {
        AtEndOfScope guard([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    try {
        AtEndOfScope guard([&] { ++runs; });
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
        // Unwinding has destroyed the guard before the handler runs, so its action already counts
        // here: one run from the plain exit, one from the throw.
        EXPECT_EQ(runs, 2);
    }
}

TEST(AtEndOfScope, ReportsAFailingActionAndDoesNotLetItOut) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    // The inner braces end the guard's scope inside the macro, so its destructor runs where a
    // throw would be noticed.
    EXPECT_NO_THROW({ AtEndOfScope guard([] { throw std::runtime_error("restore failed"); }); });
    // An int is no std::exception and has no text, so this one is reported as unknown.
    EXPECT_NO_THROW({ AtEndOfScope guard([] { throw 42; }); });
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].levelName, L"ERROR");
    EXPECT_EQ(sink.records[0].message, L"Exception with message 'restore failed' caught");
    EXPECT_EQ(sink.records[0].fileName, L"Toolbox.h");
    // The class is a template over the action's type, and the compiler chooses how a lambda's type
    // is spelled, so only the start and the end are compared.
    EXPECT_THAT(sink.records[0].function, StartsWith(L"AtEndOfScope<"));
    EXPECT_THAT(sink.records[0].function, EndsWith(L">::~AtEndOfScope"));
    EXPECT_EQ(sink.records[1].message, L"Unknown exception caught");
}

TEST(AtEndOfScope, FailingWhileAnotherErrorLeavesTheScopeKeepsThatError) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    try {
        // This action fails during the unwinding for the second throw. An exception that left the
        // destructor then would end the process through std::terminate.
        AtEndOfScope guard([] { throw std::runtime_error("restore failed"); });
        throw std::runtime_error("the real failure");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the real failure");
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, L"Exception with message 'restore failed' caught");
}

} // namespace
