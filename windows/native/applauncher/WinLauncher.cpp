#include "WinLauncher.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "AppLauncher.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "Log.h"
#include "PackageFile.h"
#include "RuntimeDll.h"
#include "SelfRestart.h"
#include "StandardErrorCapture.h"
#include "SysInfo.h"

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

namespace {

tstring serverJvmDllPath(const Jvm& jvm) {
    return FileUtils::PathBuilder()
           << FileUtils::dirname(jvm.getLibraryPath()) << L"server" << L"jvm.dll";
}

} // namespace

void launchApp(LauncherVariant variant) {
    AllowSetForegroundWindow(ASFW_ANY);

    // Asked of the system once per start and handed to what needs them.
    const tstring launcherPath = SysInfo::getExecutablePath();
    const tstring_list commandArgs = SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut);
    const tstring imageRootDir = FileUtils::dirname(launcherPath);
    const tstring appDir = FileUtils::joinPath(imageRootDir, L"app");

    const PackageFile packageFile = PackageFile::loadFromAppDir(appDir);

    AppLauncher appLauncher(launcherPath, commandArgs);
    appLauncher.setImageRootDir(imageRootDir)
        .addJvmLibCandidate(L"bin\\jli.dll")
        .setApplicationDir(appDir)
        .setSearchPathVariable(L"PATH")
        .setSearchPath(SysInfo::getEnvVariable(std::nothrow, L"PATH", tstring()))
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
        // A GUI launcher started from the desktop has no standard error: what the
        // runtime writes there is kept, before anything of it loads, for the message of
        // a failed launch. (On the restart road the child, which gets what this
        // process has, does this.)
        const RuntimeErrorOutput* const runtimeErrorOutput =
            variant == LauncherVariant::Gui && !hasUsableStandardError()
                ? StandardErrorCapture::start()
                : nullptr;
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
        jvm->launch(runtimeErrorOutput);
        // The splash screen library, then the launcher library, then the Jvm are
        // released as the routine ends.
        return;
    }

    checkLauncherCanRestart(launcherPath, appDir);
    // The child inherits these variables, "PATH" with the application directory among
    // them.
    jvm->applyEnvironmentVariables();
    jvm.reset();
    std::exit(restartInJob(variant, launcherPath, commandArgs));
}
