#include <windows.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AppLauncher.h"
#include "ConsoleControl.h"
#include "ErrorHandling.h"
#include "Executor.h"
#include "FileUtils.h"
#include "PackageFile.h"
#include "ProbeRecord.h"
#include "RunExecutorWithMsgLoop.h"
#include "RuntimeDll.h"
#include "SelfRestart.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"
#include "WinLauncher.h"

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// A library of a Java runtime's bin directory, outside every search path.
tstring runtimeLibrary() {
    return testsupport::probeJliPath();
}

tstring currentPath() {
    return testsupport::readEnvVariable(L"PATH").value_or(L"<not set>");
}

// Stands for a system without AddDllDirectory: the lookup fails like GetProcAddress
// fails for a missing export.
DllFunction<AddDllDirectoryFunction> missingAddDllDirectory() {
    const Dll kernel32(L"kernel32.dll", Dll::SystemDirTag());
    return DllFunction<AddDllDirectoryFunction>(kernel32, L"AddDllDirectoryMissing");
}

} // namespace

TEST(RuntimeDll, LoadsWithAddDllDirectoryAndLeavesPathAlone) {
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    const tstring pathBefore = currentPath();
    const tstring library = runtimeLibrary();

    const RuntimeDll dll(library);

    EXPECT_NE(GetModuleHandleW(library.c_str()), nullptr);
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"AddDllDirectory(" + FileUtils::dirname(library) + L"): OK"));
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Not(Contains(StartsWith(std::wstring(L"New value of PATH: ")))));
    EXPECT_EQ(currentPath(), pathBefore);
}

TEST(RuntimeDll, FallsBackToPathWithoutAnErrorReportWhenAddDllDirectoryIsMissing) {
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    const tstring pathBefore = currentPath();
    const tstring library = runtimeLibrary();

    const RuntimeDll dll(library, missingAddDllDirectory);

    EXPECT_NE(GetModuleHandleW(library.c_str()), nullptr);
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"New value of PATH: " + pathBefore + L";" + FileUtils::dirname(library)));
    EXPECT_THAT(log.messages(LogLevel::Error), IsEmpty());
    EXPECT_EQ(currentPath(), pathBefore);
}

TEST(RuntimeDll, FailingBothWaysRaisesTheSecondLoadFailureAndRestoresPath) {
    const testsupport::TempDir dir;
    const tstring missing = dir / L"missing.dll";
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    const tstring pathBefore = currentPath();

    try {
        const RuntimeDll dll(missing);
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.plainMessage(),
                    StartsWith(tstrings::toUtf8(L"LoadLibraryW(" + missing + L") failed")));
    }
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"New value of PATH: " + pathBefore + L";" + dir.path()));
    EXPECT_THAT(log.messages(LogLevel::Error), IsEmpty());
    EXPECT_EQ(currentPath(), pathBefore);
}

TEST(LoadDllWithAlteredPath, AppendsToAPathEndingWithSemicolonAsItIs) {
    const tstring pathWithSemicolon = currentPath() + L";";
    const testsupport::ScopedEnvVariable path(L"PATH", pathWithSemicolon);
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    const tstring library = runtimeLibrary();

    const std::unique_ptr<Dll> dll = loadDllWithAlteredPATH(library);

    EXPECT_EQ(dll->getPath(), library);
    EXPECT_THAT(log.messages(LogLevel::Trace), Contains(L"New value of PATH: " + pathWithSemicolon +
                                                        L";" + FileUtils::dirname(library)));
    EXPECT_EQ(currentPath(), pathWithSemicolon);
}

TEST(RunExecutorWithMsgLoop, ReturnsTheChildsExitCode) {
    for (const DWORD code : {0ul, 42ul, 3000000000ul}) {
        Executor executor(testsupport::builtFile(L"exit-with-code.exe"));
        executor.setSuspended(true).addArg(std::to_wstring(code));
        EXPECT_EQ(static_cast<DWORD>(RunExecutorWithMsgLoop::apply(executor)), code);
    }
}

// A window of the calling thread that counts the WM_APP messages it is sent.
class CountingWindow {
public:
    CountingWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);
        window.reset(CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr));
        count = 0;
    }

    HWND handle() const { return window.get(); }
    static int received() { return count; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP) {
            ++count;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static constexpr const wchar_t* className = L"StovelCountingWindow";
    static inline int count = 0;
    UniqueWindow window;
};

TEST(RunExecutorWithMsgLoop, DispatchesTheThreadsMessagesWhileItWaits) {
    const CountingWindow window;
    ASSERT_NE(window.handle(), nullptr);
    Executor executor(testsupport::builtFile(L"exit-with-code.exe"));
    // Posted from the worker while the child is still suspended: the quit message comes
    // after it, and the loop retrieves that only once the queue holds nothing else.
    executor.setSuspended(true).addArg(L"7").setOnProcessCreated(
        [&window](HANDLE) { PostMessageW(window.handle(), WM_APP, 0, 0); });

    EXPECT_EQ(RunExecutorWithMsgLoop::apply(executor), 7);
    EXPECT_EQ(CountingWindow::received(), 1);
}

// Raised on the calling thread, so that the launcher's frame shows it to the user.
TEST(RunExecutorWithMsgLoop, RaisesTheFailureOfAChildThatCannotStartOnceTheWorkerEnded) {
    const testsupport::TempDir dir;
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);
    Executor executor(dir / L"missing.exe");

    try {
        RunExecutorWithMsgLoop::apply(executor);
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.what(), HasSubstr(") at Executor::startProcess(): CreateProcess("));
        EXPECT_THAT(e.plainMessage(), HasSubstr(". System error [2]("));
    }

    EXPECT_THAT(log.messages(LogLevel::Error), IsEmpty());
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"Executor worker thread terminated. Exit code=1"));
}

TEST(AddCfgFileLookupDirForEnvVariable, ReportsAnUnsetVariableAndGoesOnWithTheNext) {
    const testsupport::TempDir image;
    image.writeFile(L"app\\.package", "pkg\n");
    const tstring roamingCfgFile = image.writeFile(L"roaming\\pkg\\Demo.cfg", "[Application]\n");
    const PackageFile packageFile = PackageFile::loadFromAppDir(image / L"app");
    AppLauncher appLauncher(image / L"Demo.exe", {});
    appLauncher.setApplicationDir(image / L"app");
    const testsupport::ScopedEnvVariable local(L"LOCALAPPDATA", std::nullopt);
    const testsupport::ScopedEnvVariable roaming(L"APPDATA", image / L"roaming");
    testsupport::RecordingLogAppender log;
    const testsupport::ScopedLogAppender recording(log);

    addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"LOCALAPPDATA");
    addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"APPDATA");

    EXPECT_EQ(appLauncher.getCfgFilePath(), roamingCfgFile);
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"Check [" + roamingCfgFile + L"] file exit"));
    const std::vector<tstring> errors = log.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr(L"GetEnvironmentVariable(LOCALAPPDATA) failed"));
}

// Wine produces none of these events for a console program, so the console launcher's
// handler is checked here: what it decides for each event, that the restart road
// installs it (removing a handler succeeds only for one that is installed), and that for
// a closing console it returns only once the application has ended.
TEST(ConsoleEvents, TheApplicationHandlesInterruptsAndIsWaitedForWhenTheConsoleGoes) {
    const struct {
        DWORD event;
        ConsoleEventAction action;
    } cases[] = {
        {CTRL_C_EVENT, ConsoleEventAction::Ignore},
        {CTRL_BREAK_EVENT, ConsoleEventAction::Ignore},
        {CTRL_CLOSE_EVENT, ConsoleEventAction::WaitForApplication},
        {CTRL_LOGOFF_EVENT, ConsoleEventAction::WaitForApplication},
        {CTRL_SHUTDOWN_EVENT, ConsoleEventAction::WaitForApplication},
        {3, ConsoleEventAction::PassOn},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consoleEventAction(c.event), c.action) << c.event;
    }

    // The application stays suspended, and so running whatever the machine's load, until
    // the close event: then it sleeps for half a second and ends.
    Executor sleeper(testsupport::builtFile(L"sleep-ms.exe"));
    sleeper.setSuspended(true).addArg(L"500");
    OwnedHandle applicationThread;
    const OwnedHandle application = sleeper.startProcess(&applicationThread);
    EXPECT_FALSE(SetConsoleCtrlHandler(handleConsoleEvent, FALSE));
    leaveConsoleEventsToApplication(application.get());

    EXPECT_TRUE(handleConsoleEvent(CTRL_BREAK_EVENT));
    EXPECT_EQ(WaitForSingleObject(application.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ResumeThread(applicationThread.get());
    EXPECT_TRUE(handleConsoleEvent(CTRL_CLOSE_EVENT));
    EXPECT_EQ(WaitForSingleObject(application.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(SetConsoleCtrlHandler(handleConsoleEvent, FALSE));
}

// The wiring of the restart road, which no real event reaches under Wine: the console
// launcher waits for its child with the handler routine installed. The ignore flag of
// SetConsoleCtrlHandler(NULL, TRUE) in its place covers Ctrl+C only on Windows: Ctrl+Break,
// pressed for a thread dump, would end the launcher and, through its job, the application.
TEST(ConsoleEvents, TheConsoleLauncherWaitsForItsRestartedChildWithTheHandlerRoutine) {
    const testsupport::ScopedEnvVariable marker(restartedChildMarker, std::nullopt);
    ASSERT_FALSE(SetConsoleCtrlHandler(handleConsoleEvent, FALSE));
    EXPECT_EQ(restartInJob(LauncherVariant::Console, testsupport::builtFile(L"exit-with-code.exe"),
                           {L"7"}),
              7);
    EXPECT_TRUE(SetConsoleCtrlHandler(handleConsoleEvent, FALSE))
        << "the console launcher's restart installed no handler routine";
}

// CreateProcessW takes paths of at most 259 characters: from 260 on the restart is
// refused with the advice, which names the directory to add to PATH.
TEST(CheckLauncherCanRestart, RefusesFromTwoHundredSixtyCharactersAndSaysWhatHelps) {
    const tstring appDir = L"C:\\Apps\\Demo\\app";
    const auto launcherOfLength = [](std::size_t length) {
        const tstring name = L"\\Demo.exe";
        return L"C:\\" + tstring(length - 3 - name.size(), L'd') + name;
    };
    EXPECT_NO_THROW(checkLauncherCanRestart(launcherOfLength(259), appDir));

    const tstring tooLong = launcherOfLength(260);
    ASSERT_EQ(tooLong.size(), 260u);
    try {
        checkLauncherCanRestart(tooLong, appDir);
        ADD_FAILURE() << "no error raised";
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_EQ(e.plainMessage(),
                  tstrings::toUtf8(L"Cannot restart \"" + tooLong +
                                   L"\": its path is longer than 259 characters. Install the "
                                   L"application in a shorter directory, or add "
                                   L"\"C:\\Apps\\Demo\\app\" to PATH."));
    }
}
