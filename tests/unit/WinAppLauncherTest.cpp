// The application launcher in a process of its own: its constructor reads the real
// command line and executable path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "WinTestSupport.h"

namespace {

// A helper built on the launcher's own constructor runs as <image>\Demo.exe and prints
// the JVM arguments.
TEST(AppLauncherConstructor, ReadsTheProcessCommandLineAndExecutable) {
    const testsupport::TempDir dir;
    const tstring exePath = dir / L"Demo.exe";
    const tstring appDir = dir.makeDir(L"app");
    ASSERT_TRUE(CopyFileW((testsupport::builtFile(L"print-jvm-arguments.exe")).c_str(),
                          exePath.c_str(), FALSE));
    dir.writeFile(L"app\\Demo.cfg",
                  "[Application]\napp.mainjar=$APPDIR\\a.jar\n[ArgOptions]\narguments=file\n");
    dir.writeFile(L"runtime\\bin\\jli.dll", "");

    const testsupport::ProcessResult withArgs =
        testsupport::runProcess(exePath, {L"a b", L"$APPDIR", L""});
    ASSERT_EQ(withArgs.exitCode, 0u) << withArgs.err;
    const std::string exe = tstrings::toUtf8(exePath);
    const std::string jar = tstrings::toUtf8(appDir) + "\\a.jar";
    EXPECT_EQ(testsupport::withoutCarriageReturns(withArgs.out),
              exe + "\n-Dstovel.app-path=" + exe + "\n-jar\n" + jar + "\na b\n$APPDIR\n\n");

    const testsupport::ProcessResult noArgs = testsupport::runProcess(exePath, {});
    ASSERT_EQ(noArgs.exitCode, 0u) << noArgs.err;
    EXPECT_EQ(testsupport::withoutCarriageReturns(noArgs.out),
              exe + "\n-Dstovel.app-path=" + exe + "\n-jar\n" + jar + "\nfile\n");
}

} // namespace
