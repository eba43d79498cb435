#include <windows.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "AppLauncher.h"
#include "Dll.h"
#include "ErrorHandling.h"
#include "Executor.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "Log.h"
#include "PackageFile.h"
#include "SysInfo.h"
#include "Toolbox.h"
#include "WinErrorHandling.h"
#include "WinLauncher.h"

namespace {

// Library loading for the Java runtime: a runtime library must find the libraries it
// depends on in its own directory.

using AddDllDirectoryFunction = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
using AddDllDirectoryLookup = DllFunction<AddDllDirectoryFunction> (*)();

// AddDllDirectory is looked up at run time: older systems do not export it.
DllFunction<AddDllDirectoryFunction> kernel32AddDllDirectory() {
    const Dll kernel32(L"kernel32.dll", Dll::SystemDirTag());
    return DllFunction<AddDllDirectoryFunction>(kernel32, L"AddDllDirectory");
}

// The directory of a runtime library as the DLL search can take it. The system joins
// its search directories into one ";"-separated list, so a directory whose path holds
// ";" goes in by its short name, which holds none (as it is, on a volume without short
// names).
tstring dllSearchDir(const tstring& dllFullPath) {
    const tstring dir = FileUtils::dirname(dllFullPath);
    if (dir.find(L';') == tstring::npos) {
        return dir;
    }
    const tstring shortDir = FileUtils::toShortPath(dir);
    return shortDir.empty() ? dir : shortDir;
}

std::unique_ptr<Dll> loadDllWithAddDllDirectory(
    const tstring& dllFullPath,
    AddDllDirectoryLookup lookUpAddDllDirectory = kernel32AddDllDirectory) {
    const FunctionTracer tracer(THIS_LOCATION, L"loadDllWithAddDllDirectory");
    const tstring dir = dllSearchDir(dllFullPath);

    // Keeps its own reference on kernel32.dll until the function returns.
    const DllFunction<AddDllDirectoryFunction> addDllDirectoryFunction = lookUpAddDllDirectory();
    const AddDllDirectoryFunction addDllDirectory = addDllDirectoryFunction;
    // The directory stays in the search list for the life of the process.
    if (!addDllDirectory(dir.c_str())) {
        throw lastSysError(THIS_LOCATION, functionAddress(addDllDirectory),
                           L"AddDllDirectory(", dir, L") failed");
    }
    logTrace(THIS_LOCATION, L"AddDllDirectory(", dir, L"): OK");

    const HMODULE searchedModule =
        LoadLibraryExW(dllFullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    logTrace(THIS_LOCATION, L"LoadLibraryEx(", dllFullPath,
             L", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS): ", static_cast<const void*>(searchedModule));
    const AtEndOfScope releaseSearchedModule(
        [searchedModule] { Dll::freeLibrary(searchedModule); });

    // Finds the module loaded above and takes a reference of its own; when the load
    // above failed, it searches the way LoadLibraryW does.
    return std::make_unique<Dll>(dllFullPath);
}

std::unique_ptr<Dll> loadDllWithAlteredPATH(const tstring& dllFullPath) {
    const FunctionTracer tracer(THIS_LOCATION, L"loadDllWithAlteredPATH");
    const tstring pathVariable = L"PATH";

    const tstring oldPath = SysInfo::getEnvVariable(pathVariable);
    const tstring newPath = oldPath + L";" + dllSearchDir(dllFullPath);
    SysInfo::setEnvVariable(pathVariable, newPath);
    const AtEndOfScope restorePath([&] { SysInfo::setEnvVariable(pathVariable, oldPath); });
    logTrace(THIS_LOCATION, L"New value of PATH: ", newPath);

    return std::make_unique<Dll>(dllFullPath);
}

// A library of the Java runtime, loaded with AddDllDirectory when that works and
// with its directory appended to "PATH" otherwise.
class RuntimeDll {
public:
    explicit RuntimeDll(const tstring& dllFullPath,
                        AddDllDirectoryLookup lookUpAddDllDirectory = kernel32AddDllDirectory)
        : dll(load(dllFullPath, lookUpAddDllDirectory)) {}

private:
    static std::unique_ptr<Dll> load(const tstring& dllFullPath,
                                     AddDllDirectoryLookup lookUpAddDllDirectory) {
        try {
            return loadDllWithAddDllDirectory(dllFullPath, lookUpAddDllDirectory);
        } catch (const std::exception&) {
            // Not reported: the second way decides, and its failure is the one to see.
        }
        return loadDllWithAlteredPATH(dllFullPath);
    }

    std::unique_ptr<Dll> dll;
};

// Runs an Executor on a worker thread while the calling thread retrieves and
// dispatches window messages, and gives back the child's exit code.
class RunExecutorWithMsgLoop {
public:
    // The child's exit code. When running the child fails, the failure is raised here,
    // on the calling thread, once the worker has ended: the launcher reports it like
    // any other launch failure.
    static int apply(const Executor& executor);

    // The worker thread's body.
    void run();

private:
    explicit RunExecutorWithMsgLoop(const Executor& executor);

    // Retrieves and dispatches messages until the quit message; a failure of the loop
    // is returned, not raised, so that the worker is still waited for.
    static std::exception_ptr dispatchMessagesUntilQuit();

    const Executor& executor;
    // The child's exit code, or what made running it fail: written by the worker before
    // it posts the quit message, read after joining it.
    int exitCode;
    std::exception_ptr failure;
    // The thread that runs the message loop and receives the quit message.
    DWORD loopThreadId;
};

// Logs an error that was caught where no frame can show it to the user.
void reportCaught(const SourceLocation& location, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        reportCaughtError(location, e);
    } catch (...) {
        reportCaughtError(location);
    }
}

DWORD WINAPI workerThreadProc(LPVOID runner) {
    static_cast<RunExecutorWithMsgLoop*>(runner)->run();
    return 0;
}

// The quit message goes to the calling thread's own queue, which must exist before the
// worker can post to it: the first message call makes it. (A window to receive the quit
// message costs about a third of a start under Wine.)
RunExecutorWithMsgLoop::RunExecutorWithMsgLoop(const Executor& executor)
    : executor(executor), exitCode(1), loopThreadId(GetCurrentThreadId()) {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

std::exception_ptr RunExecutorWithMsgLoop::dispatchMessagesUntilQuit() {
    try {
        MSG message;
        for (;;) {
            const BOOL received = GetMessageW(&message, nullptr, 0, 0);
            if (received == 0) {
                return nullptr;
            }
            if (received == -1) {
                throw lastSysError(THIS_LOCATION, functionAddress(&GetMessageW),
                                   L"GetMessage() failed");
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    } catch (...) {
        return std::current_exception();
    }
}

int RunExecutorWithMsgLoop::apply(const Executor& executor) {
    RunExecutorWithMsgLoop runner(executor);

    const OwnedHandle worker(CreateThread(nullptr, 0, workerThreadProc, &runner, 0, nullptr));
    if (!worker) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateThread), L"CreateThread() failed");
    }

    // The worker uses runner until it ends, so it is waited for however the loop ends.
    const std::exception_ptr loopFailure = dispatchMessagesUntilQuit();
    if (WaitForSingleObject(worker.get(), INFINITE) == WAIT_FAILED) {
        throw lastSysError(THIS_LOCATION, functionAddress(&WaitForSingleObject),
                           L"WaitForSingleObject() failed");
    }
    logTrace(THIS_LOCATION, L"Executor worker thread terminated. Exit code=",
             static_cast<DWORD>(runner.exitCode));
    for (const std::exception_ptr& raised : {runner.failure, loopFailure}) {
        if (raised) {
            std::rethrow_exception(raised);
        }
    }
    return runner.exitCode;
}

void RunExecutorWithMsgLoop::run() {
    try {
        exitCode = static_cast<int>(executor.execAndWaitForExit());
    } catch (...) {
        failure = std::current_exception();
    }

    if (PostThreadMessageW(loopThreadId, WM_QUIT, 0, 0)) {
        return;
    }
    // Without the quit message the main thread would wait forever: the process ends
    // from here, and what went wrong can only be logged.
    const std::exception_ptr postFailure = std::make_exception_ptr(
        lastSysError(THIS_LOCATION, functionAddress(&PostThreadMessageW),
                     L"PostThreadMessage(WM_QUIT) failed"));
    for (const std::exception_ptr& error : {failure, postFailure}) {
        if (error) {
            reportCaught(THIS_LOCATION, error);
        }
    }
    std::exit(1);
}

// The launcher's main routine.

void enableConsoleCtrlHandler() {
    if (!SetConsoleCtrlHandler(nullptr, TRUE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetConsoleCtrlHandler),
                           L"SetConsoleCtrlHandler(NULL, ", L"TRUE", L") failed");
    }
}

BOOL WINAPI ignoreInterrupt(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Ctrl+C and Ctrl+Break reach every process on the console. The ignore flag of
// enableConsoleCtrlHandler covers Ctrl+C only; a handler routine covers both and, unlike
// the flag, is not passed on to processes created later.
void ignoreConsoleInterrupts() {
    if (!SetConsoleCtrlHandler(ignoreInterrupt, TRUE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetConsoleCtrlHandler),
                           L"SetConsoleCtrlHandler(ignoreInterrupt, TRUE) failed");
    }
}

// The restart road's wait for the child. The GUI launcher keeps retrieving window
// messages meanwhile; the console launcher has no window and waits on the main thread, so
// that a failure to run the child reaches its frame and the standard error stream.
int runChild(LauncherVariant variant, const Executor& executor) {
    if (variant == LauncherVariant::Gui) {
        return RunExecutorWithMsgLoop::apply(executor);
    }
    return static_cast<int>(executor.execAndWaitForExit());
}

// An unreadable variable is reported and skipped: the other lookup directories and
// the application directory remain.
void addCfgFileLookupDirForEnvVariable(const PackageFile& packageFile, AppLauncher& appLauncher,
                                       const tstring& envVarName) {
    tstring dir;
    try {
        dir = SysInfo::getEnvVariable(envVarName);
    } catch (const std::runtime_error& e) {
        reportCaughtError(THIS_LOCATION, e);
    } catch (...) {
        reportCaughtError(THIS_LOCATION);
    }
    if (!dir.empty()) {
        appLauncher.addCfgSearchDir(FileUtils::joinPath(dir, packageFile.getName()));
    }
}

// Set by a launcher that restarts itself, for its child only, to the child's path: the
// child never restarts again, whatever "PATH" looks like to it. The child removes the
// variable at once, so that the application's own processes (another launcher among
// them) do not inherit it.
constexpr const wchar_t* restartedChildMarker = L"STOVEL_RESTARTED_CHILD";

bool isRestartedChild(const tstring& launcherPath) {
    const tstring marker =
        SysInfo::getEnvVariable(std::nothrow, restartedChildMarker, tstring());
    if (marker.empty()) {
        return false;
    }
    SysInfo::removeEnvVariable(restartedChildMarker);
    return tstrings::toLower(marker) == tstrings::toLower(launcherPath);
}

// CreateProcessW starts no program whose path has MAX_PATH characters or more (under
// Wine not even by its short name): the user gets one line that says so and what
// helps, instead of a failed start.
void checkLauncherCanRestart(const tstring& launcherPath, const tstring& appDir) {
    if (launcherPath.size() < MAX_PATH) {
        return;
    }
    throw LxError<std::runtime_error>(
        tstrings::TextBuilder()
            << L"Cannot restart \"" << launcherPath << L"\": its path is longer than "
            << static_cast<unsigned>(MAX_PATH - 1)
            << L" characters. Install the application in a shorter directory, or add \""
            << appDir << L"\" to PATH.",
        THIS_LOCATION);
}

tstring serverJvmDllPath(const Jvm& jvm) {
    return FileUtils::PathBuilder() << FileUtils::dirname(jvm.getLibraryPath()) << L"server"
                                    << L"jvm.dll";
}

} // namespace

void launchApp(LauncherVariant variant) {
    AllowSetForegroundWindow(ASFW_ANY);

    const tstring launcherPath = SysInfo::getExecutablePath();
    const tstring imageRootDir = FileUtils::dirname(launcherPath);
    const tstring appDir = FileUtils::joinPath(imageRootDir, L"app");

    const PackageFile packageFile = PackageFile::loadFromAppDir(appDir);

    AppLauncher appLauncher;
    appLauncher.setImageRootDir(imageRootDir)
        .addJvmLibCandidate(L"bin\\jli.dll")
        .setApplicationDir(appDir)
        .setSearchPathVariable(L"PATH")
        .setFallbackRuntimeDir(FileUtils::joinPath(imageRootDir, L"runtime"));

    if (!packageFile.getName().empty()) {
        addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"LOCALAPPDATA");
        addCfgFileLookupDirForEnvVariable(packageFile, appLauncher, L"APPDATA");
    }

    // A "PATH" that lists the application directory means that the launcher runs as
    // it must: no restart. A restarted child never restarts again.
    const bool restartedChild = isRestartedChild(launcherPath);
    const bool runInProcess = restartedChild || appLauncher.searchPathHasAppDir();
    if (restartedChild) {
        logTrace(THIS_LOCATION, L"Restarted child: launching in process");
    }

    // Created on both roads, so that a missing or faulty configuration is reported by
    // this process and no child is started for it.
    std::unique_ptr<Jvm> jvm = appLauncher.createJvmLauncher();

    if (runInProcess) {
        const tstring launcherLibDir = FileUtils::dirname(jvm->getLibraryPath());
        const tstring launcherLibSearchDir = dllSearchDir(jvm->getLibraryPath());
        SetDllDirectoryW(launcherLibSearchDir.c_str());
        logTrace(THIS_LOCATION, L"SetDllDirectory to: ", launcherLibSearchDir);

        const RuntimeDll launcherLib(jvm->getLibraryPath());
        std::optional<RuntimeDll> splashLib;
        if (jvm->hasSplashOption()) {
            // The splash screen library depends on the JVM library; the JVM library is
            // held only while the splash screen library loads.
            const RuntimeDll jvmLib(serverJvmDllPath(*jvm));
            splashLib.emplace(FileUtils::joinPath(launcherLibDir, L"splashscreen.dll"));
        }
        jvm->launch();
        // The splash screen library, then the launcher library, then the Jvm are
        // released as the routine ends.
        return;
    }

    checkLauncherCanRestart(launcherPath, appDir);
    // The child inherits these variables, "PATH" with the application directory among
    // them, and the marker, and so takes the in-process road.
    jvm->applyEnvironmentVariables();
    jvm.reset();
    SysInfo::setEnvVariable(restartedChildMarker, launcherPath);

    // Every process still in the job ends when its last handle closes, at the latest
    // when this process ends; processes the child starts stay out of the job.
    const OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateJobObjectW),
                           L"CreateJobObject() failed");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits,
                                 sizeof(jobLimits))) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetInformationJobObject),
                           L"SetInformationJobObject() failed");
    }

    Executor executor(launcherPath);
    executor.setVisible(true).setJobObject(job.get()).setSuspended(true).setInheritHandles(true);
    for (const tstring& arg : SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut)) {
        executor.addArg(arg);
    }
    // Console interrupts are the child's to handle; the launcher waits for the child to
    // end.
    executor.setOnProcessCreated([variant](HANDLE) {
        if (variant == LauncherVariant::Gui) {
            enableConsoleCtrlHandler();
        } else {
            ignoreConsoleInterrupts();
        }
    });

    std::exit(runChild(variant, executor));
}
