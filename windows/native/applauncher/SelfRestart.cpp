#include "SelfRestart.h"

#include <windows.h>

#include <new>
#include <stdexcept>

#include "ConsoleControl.h"
#include "ErrorHandling.h"
#include "Executor.h"
#include "RunExecutorWithMsgLoop.h"
#include "SysInfo.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

const wchar_t* const restartedChildMarker = L"STOVEL_RESTARTED_CHILD";

bool isRestartedChild(const tstring& launcherPath) {
    const tstring marker = SysInfo::getEnvVariable(std::nothrow, restartedChildMarker, tstring());
    if (marker.empty()) {
        return false;
    }
    SysInfo::removeEnvVariable(restartedChildMarker);
    return tstrings::toLower(marker) == tstrings::toLower(launcherPath);
}

void checkLauncherCanRestart(const tstring& launcherPath, const tstring& appDir) {
    if (launcherPath.size() < MAX_PATH) {
        return;
    }
    throw LxError<std::runtime_error>(
        tstrings::TextBuilder()
            << L"Cannot restart \"" << launcherPath << L"\": its path is longer than "
            << static_cast<unsigned>(MAX_PATH - 1)
            << L" characters. Install the application in a shorter directory, or add \"" << appDir
            << L"\" to PATH.",
        THIS_LOCATION);
}

namespace {

// Every process still in the job ends when its last handle closes, at the latest when
// this process ends; processes the child starts stay out of the job.
OwnedHandle createKillOnCloseJob() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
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
    return job;
}

// The wait for the child. The GUI launcher keeps retrieving window messages meanwhile;
// the console launcher has no window and waits on the main thread, so that a failure to
// run the child reaches its frame and the standard error stream.
int runChild(LauncherVariant variant, const Executor& executor) {
    if (variant == LauncherVariant::Gui) {
        return RunExecutorWithMsgLoop::apply(executor);
    }
    return static_cast<int>(executor.execAndWaitForExit());
}

} // namespace

int restartInJob(LauncherVariant variant, const tstring& launcherPath,
                 const tstring_list& commandArgs) {
    // The child inherits it with the rest of the environment and so takes the
    // in-process road.
    SysInfo::setEnvVariable(restartedChildMarker, launcherPath);

    const OwnedHandle job = createKillOnCloseJob();
    Executor executor(launcherPath);
    executor.setVisible(true).setJobObject(job.get()).setSuspended(true).setInheritHandles(true);
    for (const tstring& arg : commandArgs) {
        executor.addArg(arg);
    }
    // Console events are the child's to handle; the launcher waits for the child to end.
    executor.setOnProcessCreated([variant](HANDLE child) {
        if (variant == LauncherVariant::Gui) {
            enableConsoleCtrlHandler();
        } else {
            leaveConsoleEventsToApplication(child);
        }
    });
    return runChild(variant, executor);
}
