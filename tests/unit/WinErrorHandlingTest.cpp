#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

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
            padded.resize((text.size() + 2) / 2 * 2, L'\0'); // terminated, 4-byte aligned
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
        EXPECT_EQ(systemErrorDescription(MessageTableModule::firstId + i, table.get()),
                  cases[i].second)
            << testing::PrintToString(cases[i].first);
    }
    // A code that is not in the module's table is described from the system's.
    EXPECT_EQ(systemErrorDescription(5, table.get()), testsupport::systemDescriptionOf(5));
    EXPECT_EQ(systemErrorDescription(MessageTableModule::firstId, nullptr),
              L"No description available");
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
    constexpr unsigned long timedOut = 12002; // ERROR_INTERNET_TIMEOUT, wininet's own table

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
    EXPECT_EQ(
        systemErrorDescription(0x2000ABCD, kernelModuleOf(functionAddress(&GetModuleFileNameW))),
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
            "WinErrorHandlingTest.cpp(" + std::to_string(line) +
            ") at "
            "{anonymous}::SysError_RaisedThroughMakeSysErrorCarriesItsLocation_Test::TestBody(): " +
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
    const LxError<SysError> error = lastSysError(THIS_LOCATION, functionAddress(&LoadLibraryW),
                                                 L"LoadLibraryW(", path, L") failed");
    EXPECT_EQ(
        std::string(error.plainMessage())
            .rfind("LoadLibraryW(C:\\missing\\x.dll) failed. System error [126](system error 126 (",
                   0),
        0u)
        << error.plainMessage();
}

} // namespace
