#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Log.h"
#include "TestSupport.h"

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
    EXPECT_THAT(sink.messages(),
                ElementsAre(L"level 0", L"level 1", L"level 2", L"level 3", L"level 7"));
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
    EXPECT_EQ(sink.records[0].function,
              L"{anonymous}::Log_StatementLogsItsOwnLocation_Test::TestBody");
    EXPECT_EQ(sink.records[1].levelName, L"WARNING");
    EXPECT_EQ(sink.records[1].message, L"careful");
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
        void append(const LogRecord& record) override {
            order.push_back(name + L":" + record.message);
        }
        std::vector<tstring>& order;
        tstring name;
    };
    Named first(order, L"first");
    Named second(order, L"second");
    TeeLogAppender(&first, &second).append(testsupport::exampleLogRecord());
    TeeLogAppender(nullptr, &second).append(testsupport::exampleLogRecord());
    TeeLogAppender(&first, nullptr).append(testsupport::exampleLogRecord());
    TeeLogAppender(nullptr, nullptr).append(testsupport::exampleLogRecord());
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

} // namespace
