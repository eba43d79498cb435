#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dll.h"
#include "FileUtils.h"
#include "SysInfo.h"
#include "TestSupport.h"
#include "WinErrorHandling.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A library that no test process has loaded before the test loads it, and that imports
// only system libraries.
const tstring probeLibrary = L"probe-runtime\\bin\\probejvmsupport.dll";

tstring probeLibraryPath() {
    return FileUtils::joinPath(testsupport::binDir(), probeLibrary);
}

} // namespace

TEST(Dll, LoadFailureNamesTheCallAndThePath) {
    const tstring missing = FileUtils::joinPath(testsupport::binDir(), L"no-such-library.dll");
    try {
        Dll library(missing);
        FAIL() << "a missing library loaded";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.plainMessage(), StartsWith("LoadLibraryW(" + tstrings::toUtf8(missing) +
                                                 ") failed. System error [126]"));
        EXPECT_THAT(e.what(), HasSubstr("loadLibrary(): LoadLibraryW("));
    }
}

TEST(Dll, SystemDirTagLoadsFromTheSystemDirectory) {
    const Dll kernel32(L"kernel32.dll", Dll::SystemDirTag());
    EXPECT_EQ(kernel32.getPath(), SysInfo::getSystemDirectory() + L"\\kernel32.dll");
    EXPECT_NE(kernel32.getFunction("GetProcAddress"), nullptr);
}

TEST(Dll, MissingFunctionNamesTheLibraryAndTheFunction) {
    const Dll kernel32(L"kernel32.dll", Dll::SystemDirTag());
    try {
        DllFunction<void (*)()> function(kernel32, L"NoSuchFunction");
        FAIL() << "a missing function was found";
    } catch (const LxError<SysError>& e) {
        EXPECT_THAT(e.plainMessage(),
                    StartsWith("GetProcAddress(" + tstrings::toUtf8(kernel32.getPath()) +
                               ", NoSuchFunction) failed. System error [127]"));
        EXPECT_THAT(e.what(), HasSubstr("Dll::getFunction(): "));
    }
}

TEST(Dll, CopyKeepsTheModuleLoadedAfterTheSourceIsGone) {
    const tstring path = probeLibraryPath();
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    {
        auto source = std::make_unique<Dll>(path);
        const Dll copy(*source);
        EXPECT_EQ(copy.getPath(), path);
        source.reset();
        EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST(Dll, FunctionKeepsItsLibraryLoaded) {
    const tstring path = probeLibraryPath();
    std::optional<DllFunction<void (*)()>> function;
    {
        const Dll library(path);
        function.emplace(library, L"probeJvmSupportName");
    }
    EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
    EXPECT_NE(static_cast<void (*)()>(*function), nullptr);
    function.reset();
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}
