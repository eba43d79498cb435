#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dll.h"
#include "FileUtils.h"
#include "SysInfo.h"
#include "WinTestSupport.h"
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

// Error 126 comes for a missing file and for a file that exists but imports a library
// the system does not find; the message must not send the user to the file alone.
TEST(Dll, LoadFailureNamesTheCallThePathAndWhatIsMissing) {
    const tstring libraries[] = {
        FileUtils::joinPath(testsupport::binDir(), L"no-such-library.dll"),
        // Imports probejvmsupport.dll, which lies in the directory above, outside every
        // search path.
        FileUtils::joinPath(testsupport::binDir(), L"probe-runtime\\bin\\server\\jvm.dll"),
    };
    for (const tstring& library : libraries) {
        try {
            Dll loaded(library);
            ADD_FAILURE() << "loaded: " << tstrings::toUtf8(library);
        } catch (const LxError<SysError>& e) {
            EXPECT_THAT(e.plainMessage(),
                        StartsWith("LoadLibraryW(" + tstrings::toUtf8(library) +
                                   ") failed: the library or one it depends on is missing. "
                                   "System error [126](system error 126 ("));
            EXPECT_THAT(e.what(), HasSubstr("loadLibrary(): LoadLibraryW("));
        }
    }
}

// A file the system cannot take as a library is named for what its headers say
// (the end-to-end tests go through the kinds); where they say nothing, as for a
// directory, the system's word stands alone.
TEST(Dll, OtherLoadFailuresSayWhatTheFileIsOrKeepTheSystemsWordOnly) {
    const testsupport::TempDir dir;
    const struct {
        tstring path;
        std::string added;
    } cases[] = {
        {dir.writeFile(L"text.dll", "not a library"),
         ": the file is no Windows library; reinstalling the application repairs it"},
        {dir.makeDir(L"directory.dll"), ""},
    };
    for (const auto& c : cases) {
        try {
            Dll loaded(c.path);
            ADD_FAILURE() << "loaded " << tstrings::toUtf8(c.path);
        } catch (const LxError<SysError>& e) {
            EXPECT_THAT(e.plainMessage(), StartsWith("LoadLibraryW(" + tstrings::toUtf8(c.path) +
                                                     ") failed" + c.added + ". System error ["));
        }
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
