// The logger's parts that meet the system: the process and thread of an event, its
// time, the full log line written to a file, and the default sink of a new process.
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

namespace {

TEST(Log, EventCarriesTheCallersPlaceAndTheProcess) {
    testsupport::RecordingLogAppender sink;
    const testsupport::ScopedLogAppender current(sink);
    SYSTEMTIME before{};
    GetLocalTime(&before);

    Logger::instance().log(LogLevel::Warning, L"s\\x\\y/z.src", 116,
                           L"AppLauncher::createJvmLauncher", L"message \u00E9");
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
    const std::string line = "[2024/03/01 14:05:09.042, MyApp.exe (PID: 1234, TID: 5678), "
                             "Example.src:116 (AppLauncher::createJvmLauncher)]\n"
                             "\tTRACE: Launching caf\xC3\xA9\n";
    SinkFile file;
    StreamLogAppender sink(file.get());
    sink.append(testsupport::exampleLogRecord());
    EXPECT_EQ(file.written(), line);
    sink.append(testsupport::exampleLogRecord());
    EXPECT_EQ(file.written(), line + line);
}

TEST(StreamLogAppender, PadsEveryTimeFieldAndPrintsIdsUnsigned) {
    LogRecord record = testsupport::exampleLogRecord();
    record.time = LogTime{987, 12, 0, 9, 0, 59, 0, 7};
    record.processId = 4294967295u;
    record.threadId = 0;
    SinkFile file;
    StreamLogAppender(file.get()).append(record);
    EXPECT_THAT(file.written(),
                testing::StartsWith("[0987/12/09 00:59:00.007, MyApp.exe "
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
