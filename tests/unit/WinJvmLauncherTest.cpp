// The launch data table as the launcher exports it, and the Java runtime run in this
// process: the probe runtime records what it receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "ProbeRecord.h"
#include "WinTestSupport.h"

namespace {

using testsupport::ScopedEnvVariable;
using testsupport::TempDir;

TEST(LaunchDataFunctions, OneTableExportedByName) {
    const FARPROC exported = GetProcAddress(GetModuleHandleW(nullptr), "jvmLauncherGetAPI");
    ASSERT_NE(exported, nullptr);
    const auto getApi =
        reinterpret_cast<const JvmlLauncherFunctions* (*)()>(reinterpret_cast<void*>(exported));
    EXPECT_EQ(getApi(), jvmLauncherFunctions());
    // A static object of the executable's own image, not one made per call.
    HMODULE owner = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(getApi()), &owner));
    EXPECT_EQ(owner, GetModuleHandleW(nullptr));
}

// Runs the probe runtime in this process; it records its call to a file.
class JvmLaunch : public testing::Test {
protected:
    TempDir dir;
    const tstring recordPath = dir / L"record.txt";
    ScopedEnvVariable recordTo{L"STOVEL_PROBE_RECORD", recordPath};
    ScopedEnvVariable recordAlso{L"STOVEL_PROBE_ENV", tstring(L"STOVEL_TEST_VAR")};
    // As the launcher does before it launches in process.
    testsupport::ScopedDllDirectory dllSearch{testsupport::probeBinDir()};
    Jvm jvm;

    void SetUp() override { jvm.setLibraryPath(testsupport::probeJliPath()); }

    bool libraryLoaded() const {
        return GetModuleHandleW(testsupport::probeJliPath().c_str()) != nullptr;
    }
};

TEST_F(JvmLaunch, RuntimeGetsTheArgumentsExactlyAndTheVariablesSet) {
    jvm.appendArgument(L"C:\\img\\Demo.exe")
        .appendArgument(L"-Dx=a b")
        .appendArgument(L"")
        .appendArgument(L"\"q\" \u00E9");
    jvm.addEnvironmentVariable(L"STOVEL_TEST_VAR", L"v\u00E9");

    jvm.launch();

    const testsupport::ProbeRecord record = testsupport::readProbeRecord(recordPath);
    EXPECT_EQ(record.argc, 4);
    ASSERT_TRUE(record.argv.has_value());
    EXPECT_EQ(*record.argv,
              (std::vector<std::string>{"C:\\img\\Demo.exe", "-Dx=a b", "",
                                        "\"q\" " + tstrings::toAnsiCodePage(L"\u00E9")}));
    EXPECT_TRUE(record.argvTerminated);
    EXPECT_EQ(record.jargc, 0);
    EXPECT_FALSE(record.jargv.has_value());
    EXPECT_EQ(record.appclassc, 0);
    EXPECT_FALSE(record.appclassv.has_value());
    EXPECT_EQ(record.fullversion, std::string());
    EXPECT_EQ(record.dotversion, std::string());
    EXPECT_EQ(record.pname, std::string("java"));
    EXPECT_EQ(record.lname, std::string("java"));
    EXPECT_EQ(record.javaargs, 0);
    EXPECT_EQ(record.cpwildcard, 0);
    EXPECT_EQ(record.javaw, 0);
    EXPECT_EQ(record.ergo, 0);
    EXPECT_EQ(record.env.at(L"STOVEL_TEST_VAR"), tstring(L"v\u00E9"));
    EXPECT_EQ(testsupport::readEnvVariable(L"STOVEL_TEST_VAR"), tstring(L"v\u00E9"));
    EXPECT_FALSE(libraryLoaded());
}

TEST_F(JvmLaunch, NonZeroResultFailsAndReleasesTheLibrary) {
    ScopedEnvVariable result(L"STOVEL_PROBE_RESULT", tstring(L"1"));
    jvm.appendArgument(L"C:\\img\\Demo.exe");
    try {
        jvm.launch();
        ADD_FAILURE() << "no error";
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_STREQ(e.plainMessage(), "Failed to launch JVM");
        EXPECT_NE(std::string(e.what()).find("Jvm::launch(): Failed to launch JVM"),
                  std::string::npos);
    }
    EXPECT_EQ(testsupport::readProbeRecord(recordPath).argc, 1);
    EXPECT_FALSE(libraryLoaded());
}

TEST_F(JvmLaunch, MissingLibraryFailsToLoad) {
    const tstring missing = dir / L"runtime\\bin\\jli.dll";
    jvm.setLibraryPath(missing);
    jvm.appendArgument(L"C:\\img\\Demo.exe");
    try {
        jvm.launch();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(
            std::string(e.what()).find("LoadLibraryW(" + tstrings::toUtf8(missing) + ") failed"),
            std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(FileUtils::pathExists(recordPath));
}

} // namespace
