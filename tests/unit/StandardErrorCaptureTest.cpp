#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "StandardErrorCapture.h"
#include "WinTestSupport.h"

namespace {

// Every C runtime already in the process, ucrtbase included, writes into the capture
// as the system's handle does; a process with a standard error of its own keeps it.
TEST(StandardErrorCapture, TakesEveryWayToStandardErrorOfAProcessWithoutOne) {
    const testsupport::TempDir dir;
    const tstring kept = dir / L"kept.txt";
    const tstring helper = testsupport::builtFile(L"capture-standard-error.exe");
    const HANDLE none = nullptr;
    for (const HANDLE standardError : {none, GetStdHandle(STD_ERROR_HANDLE)}) {
        const OwnedHandle process = testsupport::startProcess(
            helper, {kept}, std::nullopt,
            {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), standardError});
        ASSERT_EQ(testsupport::waitForExit(process), 0u);
        EXPECT_EQ(testsupport::readFile(kept), standardError ? "usable"
                                                             : "through the handle\n"
                                                               "through msvcrt's stream\n"
                                                               "through msvcrt's descriptor 2\n"
                                                               "through ucrtbase's descriptor 2");
    }
}

} // namespace
