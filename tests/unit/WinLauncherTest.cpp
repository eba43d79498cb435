// The launcher's main routine file, compiled into the test so that the pieces in its
// unnamed namespace can be reached.
#include "../../windows/native/applauncher/WinLauncher.cpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProbeRecord.h"
#include "TestSupport.h"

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
    EXPECT_THAT(log.messages(LogLevel::Trace),
                Contains(L"New value of PATH: " + pathWithSemicolon + L";" +
                         FileUtils::dirname(library)));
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
        window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        count = 0;
    }
    ~CountingWindow() { DestroyWindow(window); }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    HWND handle() const { return window; }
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
    HWND window;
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

// Wine delivers no Ctrl+Break, so the console launcher's handler routine is checked
// here: what it takes from the child, and that the restart road installs it (removing
// a handler succeeds only for one that is installed).
TEST(ConsoleInterrupts, TheConsoleLauncherIgnoresCtrlCAndCtrlBreakOnly) {
    EXPECT_TRUE(ignoreInterrupt(CTRL_C_EVENT));
    EXPECT_TRUE(ignoreInterrupt(CTRL_BREAK_EVENT));
    for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        EXPECT_FALSE(ignoreInterrupt(event)) << event;
    }

    EXPECT_FALSE(SetConsoleCtrlHandler(ignoreInterrupt, FALSE));
    ignoreConsoleInterrupts();
    EXPECT_TRUE(SetConsoleCtrlHandler(ignoreInterrupt, FALSE));
}
