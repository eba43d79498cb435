#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "Log.h"
#include "WinTestSupport.h"

using testing::ElementsAre;

namespace {

TEST(Log, LevelNames) {
    EXPECT_EQ(logLevelName(LogLevel::Trace), L"TRACE");
    EXPECT_EQ(logLevelName(LogLevel::Info), L"INFO");
    EXPECT_EQ(logLevelName(LogLevel::Warning), L"WARNING");
    EXPECT_EQ(logLevelName(LogLevel::Error), L"ERROR");
    EXPECT_EQ(logLevelName(static_cast<LogLevel>(7)), L"UNKNOWN");
    EXPECT_EQ(logLevelName(static_cast<LogLevel>(-1)), L"UNKNOWN");
}

// The minimum level is TRACE for the whole run: a statement of every level, and of
// a level outside the known ones, builds its message and reaches the sink.
TEST(Log, StatementsOfEveryLevelReachTheSink) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    for (const int level : {0, 1, 2, 3, 7}) {
        logMessage(static_cast<LogLevel>(level), THIS_LOCATION, L"level ", level);
    }
    EXPECT_THAT(sink.messages(), ElementsAre(L"level 0", L"level 1", L"level 2", L"level 3", L"level 7"));
}

TEST(Log, EventCarriesTheCallersPlaceAndTheProcess) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    SYSTEMTIME before{};
    GetLocalTime(&before);

    Logger::instance().log(LogLevel::Warning, L"s\\x\\y/z.src", 116, L"AppLauncher::createJvmLauncher",
                           L"message \u00E9");
    Logger::instance().log(static_cast<LogLevel>(7), L"plain.src", -1, L"f", L"");

    ASSERT_EQ(sink.records.size(), 2u);
    const LogRecord& event = sink.records[0];
    EXPECT_EQ(event.levelName, L"WARNING");
    EXPECT_EQ(event.fileName, L"z.src");
    EXPECT_EQ(event.line, 116);
    EXPECT_EQ(event.function, L"AppLauncher::createJvmLauncher");
    EXPECT_EQ(event.message, L"message \u00E9");
    EXPECT_EQ(event.processId, GetCurrentProcessId());
    EXPECT_EQ(event.threadId, GetCurrentThreadId());
    ASSERT_NE(event.processName, nullptr);
    EXPECT_STREQ(event.processName, L"unit-tests.exe");
    EXPECT_EQ(event.time.year, before.wYear);
    EXPECT_GE(event.time.month, 1);
    EXPECT_LE(event.time.milliseconds, 999);

    EXPECT_EQ(sink.records[1].levelName, L"UNKNOWN");
    EXPECT_EQ(sink.records[1].fileName, L"plain.src");
    EXPECT_EQ(sink.records[1].line, -1);
}

TEST(Log, EventFromAStreamTakesItsText) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    std::wostringstream message;
    message << L"value " << 42;
    Logger::instance().log(LogLevel::Info, L"a.src", 1, L"f", message);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, L"value 42");
}

TEST(Log, StatementLogsItsOwnLocation) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    const int line = __LINE__ + 1;
    logTrace(THIS_LOCATION, L"count ", 3, L" of ", tstring(L"caf\u00E9"));
    logWarning(THIS_LOCATION, L"careful");

    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].levelName, L"TRACE");
    EXPECT_EQ(sink.records[0].message, L"count 3 of caf\u00E9");
    EXPECT_EQ(sink.records[0].fileName, L"LogTest.cpp");
    EXPECT_EQ(sink.records[0].line, line);
    EXPECT_EQ(sink.records[0].function, L"{anonymous}::Log_StatementLogsItsOwnLocation_Test::TestBody");
    EXPECT_EQ(sink.records[1].levelName, L"WARNING");
    EXPECT_EQ(sink.records[1].message, L"careful");
}

// The parts of every kind that logging statements pass, composed as a wide stream
// with the default flags composes them: text, characters, integers of every width and
// sign, bool, and pointers (null, small, high) of any pointee type.
TEST(Log, StatementComposesItsPartsAsAWideStreamDoes) {
    const auto* address = reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF12});
    const auto module = reinterpret_cast<HMODULE>(~std::uintptr_t{0} - 0xFF);
    const void* null = nullptr;
    const tstring text = L"caf\u00E9";
    const short small = -12;
    const unsigned long code = 4294967295ul;
    const long long large = -9223372036854775807ll - 1;
    const unsigned long long huge = 18446744073709551615ull;
    std::wostringstream expected;
    expected << L"a" << text << 'b' << L'c' << "n\xE9" << small << code << large << huge << 0
             << true << false << null << address << module;

    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    logTrace(THIS_LOCATION, L"a", text, 'b', L'c', "n\xE9", small, code, large, huge, 0, true,
             false, null, address, module);

    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, expected.str());
}

LogRecord exampleRecord() {
    LogRecord record{};
    record.time = LogTime{2024, 3, 5, 1, 14, 5, 9, 42};
    record.processId = 1234;
    record.threadId = 5678;
    static const wchar_t name[] = L"MyApp.exe";
    record.processName = name;
    record.levelName = L"TRACE";
    record.fileName = L"Example.src";
    record.line = 116;
    record.function = L"AppLauncher::createJvmLauncher";
    record.message = L"Launching caf\u00E9";
    return record;
}

// A file for a sink to write to, and what has reached the file so far, read through
// a handle of its own: text the sink keeps in the stream's buffer is not there yet.
class SinkFile {
public:
    SinkFile() : path(dir / L"log.txt"), stream(_wfopen(path.c_str(), L"wb")) {}

    std::FILE* get() const { return stream.get(); }
    std::string written() const {
        std::ifstream file(std::filesystem::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    testsupport::TempDir dir;
    tstring path;
    UniqueStream stream;
};

TEST(StreamLogAppender, WritesAndFlushesTheFullLogLine) {
    const std::string line =
        "[2024/03/01 14:05:09.042, MyApp.exe (PID: 1234, TID: 5678), "
        "Example.src:116 (AppLauncher::createJvmLauncher)]\n"
        "\tTRACE: Launching caf\xC3\xA9\n";
    SinkFile file;
    StreamLogAppender sink(file.get());
    sink.append(exampleRecord());
    EXPECT_EQ(file.written(), line);
    sink.append(exampleRecord());
    EXPECT_EQ(file.written(), line + line);
}

TEST(StreamLogAppender, PadsEveryTimeFieldAndPrintsIdsUnsigned) {
    LogRecord record = exampleRecord();
    record.time = LogTime{987, 12, 0, 9, 0, 59, 0, 7};
    record.processId = 4294967295u;
    record.threadId = 0;
    SinkFile file;
    StreamLogAppender(file.get()).append(record);
    EXPECT_THAT(file.written(), testing::StartsWith("[0987/12/09 00:59:00.007, MyApp.exe "
                                                    "(PID: 4294967295, TID: 0), Example.src:116 ("));
}

TEST(StreamLogAppender, WritesEventsOfTheLoggerWithTheirPrefix) {
    SinkFile file;
    StreamLogAppender sink(file.get());
    const testsupport::ScopedLogAppender current(sink);
    Logger::instance().log(LogLevel::Error, L"dir/Unit.src", 9, L"ns::f", L"broken");
    const std::regex line(
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}, unit-tests\.exe \(PID: (\d+), TID: (\d+)\), )"
        R"(Unit\.src:9 \(ns::f\)\]\n\tERROR: broken\n)");
    const std::string text = file.written();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(match[1].str(), std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(match[2].str(), std::to_string(GetCurrentThreadId()));
}

TEST(FunctionTracer, LogsEntryAndExitWithTheEntryPlace) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    {
        const FunctionTracer tracer(Logger::instance(), LogLevel::Info, L"s\\dir/app.src", 123,
                                    L"app::launch", L"app::launch");
        ASSERT_EQ(sink.records.size(), 1u);
    }
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].levelName, L"INFO");
    EXPECT_EQ(sink.records[0].message, L"Entering app::launch");
    EXPECT_EQ(sink.records[0].fileName, L"app.src");
    EXPECT_EQ(sink.records[0].line, 123);
    EXPECT_EQ(sink.records[0].function, L"app::launch");
    EXPECT_EQ(sink.records[1].levelName, L"INFO");
    EXPECT_EQ(sink.records[1].message, L"Exiting app::launch (entered at app.src:123)");
    EXPECT_EQ(sink.records[1].fileName, L"app.src");
    EXPECT_EQ(sink.records[1].line, 0);
    EXPECT_EQ(sink.records[1].function, L"app::launch");
}

TEST(FunctionTracer, FromALocationTracesAtTrace) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    const int line = __LINE__ + 1;
    { const FunctionTracer tracer(THIS_LOCATION, L"loading"); }
    const std::string entry = "LogTest.cpp:" + std::to_string(line);
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].levelName, L"TRACE");
    EXPECT_EQ(sink.records[0].line, line);
    EXPECT_EQ(sink.records[1].levelName, L"TRACE");
    EXPECT_EQ(sink.records[1].message,
              L"Exiting loading (entered at " + tstrings::fromUtf8(entry) + L")");
    EXPECT_EQ(sink.records[1].function,
              L"{anonymous}::FunctionTracer_FromALocationTracesAtTrace_Test::TestBody");
}

TEST(TeeLogAppender, PassesEachEventToTheFirstSinkThenTheSecond) {
    std::vector<tstring> order;
    struct Named : LogAppender {
        Named(std::vector<tstring>& order, tstring name) : order(order), name(std::move(name)) {}
        void append(const LogRecord& record) override { order.push_back(name + L":" + record.message); }
        std::vector<tstring>& order;
        tstring name;
    };
    Named first(order, L"first");
    Named second(order, L"second");
    TeeLogAppender(&first, &second).append(exampleRecord());
    TeeLogAppender(nullptr, &second).append(exampleRecord());
    TeeLogAppender(&first, nullptr).append(exampleRecord());
    TeeLogAppender(nullptr, nullptr).append(exampleRecord());
    EXPECT_THAT(order, ElementsAre(L"first:Launching caf\u00E9", L"second:Launching caf\u00E9",
                                   L"second:Launching caf\u00E9", L"first:Launching caf\u00E9"));
}

TEST(WithExtraLogAppender, NestedInstancesRestoreTheSinksInReverseOrder) {
    testsupport::RecordingLogAppender base;
    testsupport::RecordingLogAppender extra1;
    testsupport::RecordingLogAppender extra2;
    const testsupport::ScopedLogAppender current(base);
    {
        const WithExtraLogAppender outer(extra1);
        logTrace(THIS_LOCATION, L"one");
        {
            const WithExtraLogAppender inner(extra2);
            logTrace(THIS_LOCATION, L"two");
        }
        logTrace(THIS_LOCATION, L"three");
    }
    EXPECT_EQ(&Logger::instance().getAppender(), &base);
    logTrace(THIS_LOCATION, L"four");

    EXPECT_THAT(base.messages(), ElementsAre(L"one", L"two", L"three", L"four"));
    EXPECT_THAT(extra1.messages(), ElementsAre(L"one", L"two", L"three"));
    EXPECT_THAT(extra2.messages(), ElementsAre(L"two"));
}

TEST(Logger, SetAppenderReplacesTheCurrentSink) {
    testsupport::RecordingLogAppender first;
    testsupport::RecordingLogAppender second;
    const testsupport::ScopedLogAppender current(first);
    EXPECT_EQ(&Logger::instance().getAppender(), &first);
    Logger::instance().setAppender(second);
    logTrace(THIS_LOCATION, L"to second");
    Logger::instance().setAppender(first);
    EXPECT_TRUE(first.records.empty());
    EXPECT_THAT(second.messages(), ElementsAre(L"to second"));
}

TEST(Logger, BeforeAnySinkIsSetPrintsFullLogLinesOnStandardOutput) {
    const testsupport::ProcessResult probe =
        testsupport::runProcess(testsupport::builtFile(L"foundation-probe.exe"), {L"log"});
    EXPECT_EQ(probe.exitCode, 0u);
    EXPECT_EQ(probe.err, "");
    // Text mode: both line feeds arrive as CR LF.
    const std::regex line(
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}, foundation-probe\.exe \(PID: \d+, TID: \d+\), )"
        R"(foundation-probe\.cpp:\d+ \(wmain\)\]\r\n\tTRACE: before the frame\r\n)");
    EXPECT_TRUE(std::regex_match(probe.out, line)) << probe.out;
}

} // namespace
