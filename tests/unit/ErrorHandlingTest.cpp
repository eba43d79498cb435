#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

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
#include "WinErrorHandling.h"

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
    const std::vector<std::pair<int, int>>& withTemplateResult() {
        location = THIS_LOCATION;
        return pairs;
    }
    template <typename T>
    static std::pair<T, SourceLocation> templated() {
        return {T(), THIS_LOCATION};
    }
    SourceLocation location{};
    std::vector<std::pair<int, int>> pairs;
};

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

struct ChainCase {
    std::string a;
    std::string b;
    std::string chained;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.a) << " and " << testing::PrintToString(c.b);
}

class ChainMessages : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainMessages, JoinsWithTheSeparatorThatFitsTheFirstPart) {
    EXPECT_EQ(chainMessages(GetParam().a, GetParam().b), GetParam().chained);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorHandling, ChainMessages,
    testing::Values(ChainCase{"Cannot do it", "System error [5]", "Cannot do it. System error [5]"},
                    ChainCase{"Failed:", "x", "Failed: x"},
                    ChainCase{"Done.  ", " x ", "Done. x"}, ChainCase{"", "x", "x"},
                    ChainCase{"x", "  ", "x"}, ChainCase{"a?", "b", "a? b"},
                    ChainCase{"a)", "b", "a). b"}, ChainCase{"a;", "", "a;"},
                    ChainCase{"a,", "b", "a, b"}, ChainCase{"a!", "b", "a! b"},
                    ChainCase{"", "", ""}, ChainCase{" \t\r\n", "x", "x"},
                    ChainCase{"  lead", "x", "  lead. x"},
                    ChainCase{"a\v\f", "\tb  c\r\n", "a. b  c"},
                    ChainCase{"a", "\n\t\v\f\r ", "a"}));

TEST(ErrorHandling, LocatedMessageStartsWithFileLineAndFunction) {
    const std::runtime_error error("_tgetcwd() returned empty string");
    EXPECT_EQ(makeLocatedMessage(error, {"share\\native/common/WinFileUtils.cpp",
                                         "FileUtils::toAbsolutePath", 31}),
              "WinFileUtils.cpp(31) at FileUtils::toAbsolutePath(): _tgetcwd() returned empty string");
    EXPECT_EQ(makeLocatedMessage(error, {"plain.cpp", "f", -2}),
              "plain.cpp(-2) at f(): _tgetcwd() returned empty string");
    EXPECT_EQ(makeLocatedMessage(std::runtime_error("x"), {"d/Caf\xC3\xA9.cpp", "g", 1}),
              "Caf\xC3\xA9.cpp(1) at g(): x");
}

TEST(SourceLocation, RecordsFileLineAndQualifiedFunctionName) {
    const int line = __LINE__ + 1;
    const SourceLocation here = THIS_LOCATION;
    EXPECT_STREQ(here.file, "tests/unit/ErrorHandlingTest.cpp");
    EXPECT_EQ(here.line, line);
    EXPECT_STREQ(here.function, "{anonymous}::SourceLocation_RecordsFileLineAndQualifiedFunctionName_Test::TestBody");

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
    EXPECT_STREQ(errortest::Holder::templated<Pairs>().second.function, "errortest::Holder::templated");
}

TEST(LxError, ComposesTheLocatedMessageOnceAndKeepsThePlainOne) {
    const SourceLocation location{"src/Launcher.cpp", "AppLauncher::createJvmLauncher", 116};
    const LxError<std::runtime_error> error("Missing file", location);
    EXPECT_STREQ(error.what(), "Launcher.cpp(116) at AppLauncher::createJvmLauncher(): Missing file");
    EXPECT_STREQ(error.plainMessage(), "Missing file");

    const LxError<std::runtime_error> copy = error;
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_STREQ(copy.plainMessage(), "Missing file");

    try {
        throw error;
    } catch (const std::runtime_error& caught) {
        EXPECT_STREQ(caught.what(), error.what());
        const auto* base = dynamic_cast<const LxErrorBase*>(&caught);
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->plainMessage(), "Missing file");
    }
}

TEST(LxError, TakesItsMessageFromATextBuilderAsUtf8) {
    const LxError<std::runtime_error> error(
        tstrings::TextBuilder() << L"_tfullpath(" << tstring(L"C:\\caf\u00E9") << L") failed",
        {"a.cpp", "f", 1});
    EXPECT_STREQ(error.plainMessage(), "_tfullpath(C:\\caf\xC3\xA9) failed");
    EXPECT_STREQ(error.what(), "a.cpp(1) at f(): _tfullpath(C:\\caf\xC3\xA9) failed");
}

HMODULE kernelModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// A module of the test's own with a message table: a copy of a helper executable
// with the table added as a resource, loaded as a data file.
class MessageTableModule {
public:
    static constexpr unsigned long firstId = 0x20000001;

    explicit MessageTableModule(const std::vector<tstring>& texts) {
        const tstring copy = dir / L"messages.exe";
        CopyFileW((testsupport::builtFile(L"print-command-args.exe")).c_str(), copy.c_str(), FALSE);
        const std::vector<char> data = tableOf(texts);
        HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
        if (update) {
            UpdateResourceW(update, RT_MESSAGETABLE, MAKEINTRESOURCEW(1),
                            MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                            const_cast<char*>(data.data()), static_cast<DWORD>(data.size()));
            EndUpdateResourceW(update, FALSE);
        }
        module.reset(LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    }

    HMODULE get() const { return module.get(); }

private:
    // One block of Unicode entries, numbered from firstId on.
    static std::vector<char> tableOf(const std::vector<tstring>& texts) {
        std::vector<char> data;
        const auto put = [&data](const void* bytes, std::size_t size) {
            const char* begin = static_cast<const char*>(bytes);
            data.insert(data.end(), begin, begin + size);
        };
        const DWORD header[] = {1, firstId, static_cast<DWORD>(firstId + texts.size() - 1), 16};
        put(header, sizeof header);
        for (const tstring& text : texts) {
            std::vector<wchar_t> padded(text.begin(), text.end());
            padded.resize((text.size() + 2) / 2 * 2, L'\0');  // terminated, 4-byte aligned
            const WORD entry[] = {static_cast<WORD>(4 + padded.size() * sizeof(wchar_t)), 1};
            put(entry, sizeof entry);
            put(padded.data(), padded.size() * sizeof(wchar_t));
        }
        return data;
    }

    testsupport::TempDir dir;
    UniqueModule module;
};

TEST(SysError, DescriptionIsCleanedOfControlCharactersAndTrailingDots) {
    const std::vector<std::pair<tstring, tstring>> cases = {
        {L"Access is denied.\r\n", L"Access is denied"},
        {L"...", L"."},
        {L" ", L" "},
        {L"\r\n", L" "},
        {L"a\tb\r\nc. . \r\n", L"a b  c"},
        {L"..x..", L"..x"},
        {L"Ends\x01\x1F", L"Ends"},
        {L"x", L"x"}};
    std::vector<tstring> texts;
    for (const auto& c : cases) {
        texts.push_back(c.first);
    }
    const MessageTableModule table(texts);
    ASSERT_NE(table.get(), nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(systemErrorDescription(MessageTableModule::firstId + i, table.get()), cases[i].second)
            << testing::PrintToString(cases[i].first);
    }
    // A code that is not in the module's table is described from the system's.
    EXPECT_EQ(systemErrorDescription(5, table.get()), testsupport::systemDescriptionOf(5));
    EXPECT_EQ(systemErrorDescription(MessageTableModule::firstId, nullptr), L"No description available");
}

TEST(SysError, TextHasTheCodeAndTheCleanedSystemDescription) {
    const std::string accessDenied = tstrings::toUtf8(testsupport::systemDescriptionOf(5));
    EXPECT_EQ(makeMessage("GetModuleFileName failed", "System error",
                          functionAddress(&GetModuleFileNameW), 5),
              "GetModuleFileName failed. System error [5](system error 5 (" + accessDenied + "))");
    EXPECT_EQ(makeMessage("GetModuleFileName failed", "System error", nullptr, 5),
              "GetModuleFileName failed. System error [5](system error 5 (" + accessDenied + "))");
    EXPECT_EQ(makeMessage("Oops:", nullptr, nullptr, 5),
              "Oops: Some error [5](system error 5 (" + accessDenied + "))");
}

TEST(SysError, PrintsCodesAsUnsignedNumbers) {
    const std::string text =
        makeMessage("CreateJobObject() failed", "System error", nullptr, 0x80070005);
    EXPECT_THAT(text, StartsWith("CreateJobObject() failed. System error [2147942405]"
                                 "(system error 2147942405 ("));
    EXPECT_THAT(text, EndsWith("))"));
    EXPECT_EQ(tstrings::toUtf8(systemErrorText(0x80070005, nullptr)),
              "system error 2147942405 (" +
                  tstrings::toUtf8(systemErrorDescription(0x80070005, nullptr)) + ")");
}

TEST(SysError, PrefersTheDescriptionOfTheFailedFunctionsModule) {
    const UniqueModule wininet(LoadLibraryW(L"wininet.dll"));
    ASSERT_NE(wininet.get(), nullptr);
    constexpr unsigned long timedOut = 12002;  // ERROR_INTERNET_TIMEOUT, wininet's own table

    const tstring own = systemErrorDescription(timedOut, wininet.get());
    EXPECT_THAT(own, HasSubstr(L"timed out"));
    EXPECT_THAT(own, testing::Not(EndsWith(L".")));
    EXPECT_EQ(systemErrorDescription(timedOut, nullptr), L"No description available");
    // A code the module's table does not have comes from the system's.
    EXPECT_EQ(systemErrorDescription(5, wininet.get()), testsupport::systemDescriptionOf(5));

    // The address a raising site passes: the imported function itself, which lies in
    // wininet, not in this program.
    EXPECT_EQ(makeMessage("InternetOpenW() failed", "System error", functionAddress(&InternetOpenW),
                          timedOut),
              "InternetOpenW() failed. System error [12002](system error 12002 (" +
                  tstrings::toUtf8(own) + "))");
    EXPECT_EQ(makeMessage("InternetOpenW() failed", "System error", nullptr, timedOut),
              "InternetOpenW() failed. System error [12002]"
              "(system error 12002 (No description available))");
}

TEST(SysError, DescribesACodeNoTableHasAsUnavailable) {
    EXPECT_EQ(systemErrorDescription(0x2000ABCD, nullptr), L"No description available");
    EXPECT_EQ(systemErrorDescription(0x2000ABCD, kernelModuleOf(functionAddress(&GetModuleFileNameW))),
              L"No description available");
}

TEST(SysError, LeavesTheDescriptionOutAndWarnsForAnAddressInNoModule) {
    const auto heapObject = std::make_unique<int>(0);
    const void* address = heapObject.get();
    testsupport::RecordingLogAppender sink;
    std::string text;
    {
        const testsupport::ScopedLogAppender current(sink);
        text = makeMessage("Call failed", "System error", address, 5);
    }
    EXPECT_EQ(text, "Call failed. System error [5]");
    ASSERT_EQ(sink.records.size(), 1u);
    const LogRecord& warning = sink.records[0];
    EXPECT_EQ(warning.levelName, L"WARNING");
    EXPECT_EQ(warning.message, L"GetModuleHandleEx() failed for " +
                                   (tstrings::TextBuilder() << address).tstr() + L" address.");
    EXPECT_EQ(warning.fileName, L"WinErrorHandling.cpp");
    EXPECT_EQ(warning.function, L"makeMessage");
}

TEST(SysError, RaisedThroughMakeSysErrorCarriesItsLocation) {
    const int line = __LINE__ + 2;
    try {
        throw makeSysError(THIS_LOCATION, tstrings::TextBuilder() << L"GetModuleFileName failed",
                           functionAddress(&GetModuleFileNameW), ERROR_ACCESS_DENIED);
    } catch (const LxError<SysError>& e) {
        const std::string plain = "GetModuleFileName failed. System error [5](system error 5 (" +
                                  tstrings::toUtf8(testsupport::systemDescriptionOf(5)) + "))";
        const std::string located =
            "ErrorHandlingTest.cpp(" + std::to_string(line) +
            ") at {anonymous}::SysError_RaisedThroughMakeSysErrorCarriesItsLocation_Test::TestBody(): " +
            plain;
        EXPECT_EQ(e.plainMessage(), plain);
        EXPECT_EQ(e.what(), located);
        // Seen as the runtime error it also is, it reads the same.
        const std::runtime_error& sysError = static_cast<const SysError&>(e);
        EXPECT_EQ(sysError.what(), located);
    }
}

TEST(SysError, LastSysErrorReadsTheCodeTheFailedCallLeft) {
    const tstring path = L"C:\\missing\\x.dll";
    SetLastError(ERROR_MOD_NOT_FOUND);
    const LxError<SysError> error =
        lastSysError(THIS_LOCATION, functionAddress(&LoadLibraryW), L"LoadLibraryW(", path,
                     L") failed");
    EXPECT_EQ(std::string(error.plainMessage()).rfind(
                  "LoadLibraryW(C:\\missing\\x.dll) failed. System error [126](system error 126 (", 0),
              0u)
        << error.plainMessage();
}

TEST(ErrorHandling, LastRuntimeErrorTextDescribesTheCurrentErrno) {
    errno = ENOENT;
    EXPECT_EQ(lastRuntimeErrorText(), std::strerror(ENOENT));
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
    const std::vector<std::pair<std::string, tstring>> cases = {
        {"plain ASCII: \t~", L"plain ASCII: \t~"},
        {"\xF0\x9F\x98\x80 and \xE2\x82\xAC", L"\xD83D\xDE00 and \u20AC"},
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
    { AtEndOfScope guard([&] { ++runs; }); }
    EXPECT_EQ(runs, 1);
    try {
        AtEndOfScope guard([&] { ++runs; });
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(runs, 2);
    }
}

TEST(AtEndOfScope, ReportsAFailingActionAndDoesNotLetItOut) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    EXPECT_NO_THROW({ AtEndOfScope guard([] { throw std::runtime_error("restore failed"); }); });
    EXPECT_NO_THROW({ AtEndOfScope guard([] { throw 42; }); });
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].levelName, L"ERROR");
    EXPECT_EQ(sink.records[0].message, L"Exception with message 'restore failed' caught");
    EXPECT_EQ(sink.records[0].fileName, L"Toolbox.h");
    EXPECT_THAT(sink.records[0].function, StartsWith(L"AtEndOfScope<"));
    EXPECT_THAT(sink.records[0].function, EndsWith(L">::~AtEndOfScope"));
    EXPECT_EQ(sink.records[1].message, L"Unknown exception caught");
}

TEST(AtEndOfScope, FailingWhileAnotherErrorLeavesTheScopeKeepsThatError) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    try {
        AtEndOfScope guard([] { throw std::runtime_error("restore failed"); });
        throw std::runtime_error("the real failure");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the real failure");
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, L"Exception with message 'restore failed' caught");
}

} // namespace
