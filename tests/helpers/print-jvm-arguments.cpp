// Prepares the JVM launch of the application image it is copied into, the way the
// launcher does, and prints the JVM arguments one per line (UTF-8).
#include <cstdio>
#include <exception>
#include <memory>

#include "AppLauncher.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "Log.h"
#include "SysInfo.h"

int wmain() {
    NopLogAppender quiet;
    Logger::instance().setAppender(quiet);
    try {
        const tstring imageRoot = FileUtils::dirname(SysInfo::getExecutablePath());
        AppLauncher launcher;
        launcher.setImageRootDir(imageRoot)
            .addJvmLibCandidate(L"bin\\jli.dll")
            .setApplicationDir(FileUtils::joinPath(imageRoot, L"app"))
            .setSearchPathVariable(L"PATH")
            .setFallbackRuntimeDir(FileUtils::joinPath(imageRoot, L"runtime"));
        const std::unique_ptr<Jvm> jvm = launcher.createJvmLauncher();
        for (const tstring& argument : jvm->getArguments()) {
            std::printf("%s\n", tstrings::toUtf8(argument).c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
