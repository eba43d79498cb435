#include "Executor.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WinTestSupport.h"
#include "WinErrorHandling.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

HANDLE newEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

OwnedHandle makeKillOnCloseJob() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                         sizeof(limits))) {
        ADD_FAILURE() << "cannot make a job, error " << GetLastError();
    }
    return job;
}

// The messages that Executor itself traced, in order.
std::vector<tstring> executorTraces(const testsupport::RecordingLogAppender& log) {
    std::vector<tstring> messages;
    for (const LogRecord& record : log.records) {
        if (record.function.rfind(L"Executor::", 0) == 0) {
            messages.push_back(record.message);
        }
    }
    return messages;
}

tstring textBetween(const tstring& text, const tstring& before, const tstring& after) {
    const std::size_t start = text.find(before);
    if (start == tstring::npos) {
        return tstring();
    }
    const std::size_t first = start + before.size();
    return text.substr(first, text.find(after, first) - first);
}

// One command-line element as record-args writes it.
std::string argRecord(const tstring& arg) {
    const std::string bytes = tstrings::toUtf8(arg);
    return std::to_string(bytes.size()) + ":" + bytes + "\n";
}

struct QuotingCase {
    tstring element;
    tstring quoted;
};

const QuotingCase quotingCases[] = {
    {L"", L"\"\""},
    {L"plain", L"plain"},
    {L"C:\\dir\\file.txt", L"C:\\dir\\file.txt"},
    {L"trail\\", L"trail\\"},
    {L"a\\\\b", L"a\\\\b"},
    {L"a b", L"\"a b\""},
    {L"a\tb", L"\"a\tb\""},
    {L" ", L"\" \""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"\"\"", L"\"\\\"\\\"\""},
    {L"\"already quoted\"", L"\"\\\"already quoted\\\"\""},
    {L"x\"y", L"\"x\\\"y\""},
    {L"dir with blank\\", L"\"dir with blank\\\\\""},
    {L"C:\\dir with blank\\\\", L"\"C:\\dir with blank\\\\\\\\\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"a\\\\\"b c", L"\"a\\\\\\\\\\\"b c\""},
    {L"\\\\server\\share dir", L"\"\\\\server\\share dir\""},
    {L"\u00fcnic\u00f6de \u2211", L"\"\u00fcnic\u00f6de \u2211\""},
};

std::vector<tstring> splitCommandLine(const tstring& commandLine) {
    int argc = 0;
    const UniqueLocalMemory<LPWSTR> argv(CommandLineToArgvW(commandLine.c_str(), &argc));
    if (!argv) {
        return {};
    }
    return std::vector<tstring>(argv.get(), argv.get() + argc);
}

} // namespace

TEST(ExecutorQuoting, QuotesOnlyWhatNeedsItAndCommandLineToArgvWGivesItBack) {
    for (const QuotingCase& c : quotingCases) {
        const tstring quoted = Executor::quoteArgument(c.element);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_EQ(splitCommandLine(L"prog " + quoted), (std::vector<tstring>{L"prog", c.element}))
            << "command line: prog " << tstrings::toUtf8(quoted);
    }
}

TEST(ExecutorQuoting, ChildReceivesExactlyTheParentsElements) {
    const testsupport::TempDir dir;
    const tstring program = dir.makeDir(L"dir with blank") + L"\\record-args.exe";
    ASSERT_TRUE(
        CopyFileW(testsupport::builtFile(L"record-args.exe").c_str(), program.c_str(), FALSE));
    const tstring recordFile = dir / L"args.txt";
    const testsupport::ScopedEnvVariable recordTo(L"RECORD_ARGS_FILE", recordFile);

    Executor executor(program);
    std::string expected = argRecord(program);
    for (const QuotingCase& c : quotingCases) {
        executor.addArg(c.element);
        expected += argRecord(c.element);
    }

    ASSERT_EQ(executor.execAndWaitForExit(), 0u);
    EXPECT_EQ(testsupport::readFile(recordFile), expected);
}

TEST(ExecutorRun, ReturnsTheChildsExitCodeWhateverItsValue) {
    for (const bool suspended : {false, true}) {
        for (const DWORD code : {0ul, 1ul, 42ul, 0xC0000005ul, 3000000000ul}) {
            Executor executor(testsupport::builtFile(L"exit-with-code.exe"));
            executor.setSuspended(suspended).addArg(std::to_wstring(code));
            EXPECT_EQ(executor.execAndWaitForExit(), code) << "suspended: " << suspended;
        }
    }
}

// CreateProcessW takes at most 32767 characters, the terminating null included; a longer
// line must not reach it, since a child that gets it cut runs with other arguments.
TEST(ExecutorRun, CommandLineOverTheSystemsLimitIsRefusedNotCut) {
    const testsupport::TempDir dir;
    const tstring program = testsupport::builtFile(L"record-args.exe");
    ASSERT_EQ(program.find_first_of(L" \t\""), tstring::npos) << "the program path needs no quotes";
    const tstring recordFile = dir / L"args.txt";
    const testsupport::ScopedEnvVariable recordTo(L"RECORD_ARGS_FILE", recordFile);
    // The program path, a blank and the argument fill 32766 characters.
    const tstring longest(32766 - program.size() - 1, L'x');

    Executor fits(program);
    fits.addArg(longest);
    ASSERT_EQ(fits.execAndWaitForExit(), 0u);
    EXPECT_EQ(testsupport::readFile(recordFile), argRecord(program) + argRecord(longest));

    std::filesystem::remove(recordFile);
    Executor tooLong(program);
    tooLong.addArg(longest + L"x");
    try {
        tooLong.execAndWaitForExit();
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_EQ(e.plainMessage(), "Cannot start " + tstrings::toUtf8(program) +
                                        ": its command line has 32768 characters with the "
                                        "terminating null, more than the system's limit of 32767");
        EXPECT_THAT(e.what(), HasSubstr(") at Executor::startProcess(): Cannot start "));
    }
    EXPECT_FALSE(std::filesystem::exists(recordFile));
}

TEST(ExecutorRun, TracesEveryStepOfASuspendedVisibleInheritingStartInAJob) {
    const OwnedHandle job = makeKillOnCloseJob();
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    BOOL inJobWhenCreated = FALSE;

    const tstring program = testsupport::builtFile(L"exit-with-code.exe");
    Executor executor(program);
    executor.setSuspended(true)
        .setVisible(true)
        .setInheritHandles(true)
        .setJobObject(job.get())
        .addArg(L"7")
        .setOnProcessCreated(
            [&](HANDLE process) { IsProcessInJob(process, job.get(), &inJobWhenCreated); });
    ASSERT_EQ(executor.execAndWaitForExit(), 7u);

    const std::vector<tstring> messages = executorTraces(log);
    ASSERT_EQ(messages.size(), 4u);
    const tstring pid = textBetween(messages[3], L"Process with PID=", L" ");
    ASSERT_EQ(program.find_first_of(L" \t\""), tstring::npos) << "the program path needs no quotes";
    const tstring commandLine = program + L" 7";
    EXPECT_EQ(messages, (std::vector<tstring>{
                            L"CreateProcess[suspended][visible][inherit](" + program + L", " +
                                commandLine + L") succeeded; PID=" + pid,
                            L"AssignProcessToJobObject(PID=" + pid + L")",
                            L"ResumeThread()",
                            L"Process with PID=" + pid + L" terminated. Exit code=7",
                        }));
    EXPECT_TRUE(inJobWhenCreated);
}

TEST(ExecutorRun, ProgramThatCannotStartRaisesTheCreateProcessFailure) {
    const testsupport::TempDir dir;
    const tstring missing = dir / L"no such dir\\missing.exe";
    Executor executor(missing);
    executor.addArg(L"a b");
    try {
        executor.execAndWaitForExit();
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.plainMessage(),
                    StartsWith(tstrings::toUtf8(L"CreateProcess(" + missing + L", \"" + missing +
                                                L"\" \"a b\") failed. System error [3](")));
        EXPECT_THAT(e.what(), HasSubstr(") at Executor::startProcess(): CreateProcess("));
    }
}

TEST(ExecutorJob, ChildEndsWhenItsKillOnCloseJobIsClosed) {
    OwnedHandle job = makeKillOnCloseJob();
    Executor executor(testsupport::builtFile(L"exit-with-code.exe"));
    executor.setSuspended(true).setJobObject(job.get()).addArg(L"0");
    OwnedHandle thread;
    const OwnedHandle process = executor.startProcess(&thread);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    job.reset();
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(ExecutorJob, ChildThatCannotJoinTheJobIsEndedAndNotHandedOut) {
    const OwnedHandle notAJob(newEvent());
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    bool callbackCalled = false;

    Executor executor(testsupport::builtFile(L"exit-with-code.exe"));
    executor.setSuspended(true)
        .setJobObject(notAJob.get())
        .addArg(L"0")
        .setOnProcessCreated([&](HANDLE) { callbackCalled = true; });
    OwnedHandle thread;
    try {
        executor.startProcess(&thread);
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.plainMessage(), StartsWith("AssignProcessToJobObject() failed. "));
    }
    EXPECT_FALSE(thread);
    EXPECT_FALSE(callbackCalled);

    const std::vector<tstring> messages = executorTraces(log);
    ASSERT_EQ(messages.size(), 2u);
    const DWORD pid = std::stoul(textBetween(messages[1], L"PID=", L")"));
    const OwnedHandle child(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (child) {
        EXPECT_EQ(WaitForSingleObject(child.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    }
}
