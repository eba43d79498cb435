#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "SysInfo.h"
#include "TestSupport.h"
#include "UniqueResource.h"

namespace {

using namespace std::string_literals;
using testsupport::RecordingLogAppender;
using testsupport::ScopedEnvVariable;
using testsupport::ScopedLogAppender;
using testsupport::TempDir;

// The path of the running test program, as the build lays it out.
const tstring launcherPath = L"C:\\Apps\\Demo\\Demo.exe";
tstring appPathArgument() {
    return L"-Dstovel.app-path=" + launcherPath;
}

tstring pointerText(const void* address) {
    std::wostringstream text;
    text << address;
    return text.str();
}

TEST(JvmArguments, EveryPropertyInItsPlace) {
    TempDir dir;
    const tstring splash = dir.writeFile(L"splash.png", "");
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::mainJar, {L"old.jar", L"main.jar"})
        .replaceValues(CfgSection::Application, CfgKey::mainModule, {L"mod/Main"})
        .replaceValues(CfgSection::Application, CfgKey::mainClass, {L"Old", L"Main"})
        .replaceValues(CfgSection::Application, CfgKey::classPath, {L"a.jar", L"", L"c.jar"})
        .replaceValues(CfgSection::Application, CfgKey::modulePath, {L"m1", L"m2"})
        .replaceValues(CfgSection::Application, CfgKey::splashImage, {L"none.png", splash})
        .replaceValues(CfgSection::Application, CfgKey::runtimeDir, {L"C:\\jre"})
        .replaceValues(CfgSection::Application, CfgKey::version, {L"1.0"})
        .replaceValues(CfgSection::Application, CfgKey::memory, {L"auto"})
        .replaceValues(CfgSection::JavaOptions, CfgKey::javaOptions, {L"-Xmx1g", L"-Da=b c"})
        .replaceValues(CfgSection::AppCDSJavaOptions, CfgKey::javaOptions, {L"-Xshare:auto"})
        .replaceValues(CfgSection::AppCDSGenerateCacheJavaOptions, CfgKey::javaOptions,
                       {L"-Xshare:dump"})
        .replaceValues(CfgSection::ArgOptions, CfgKey::arguments, {L"x", L"-jar"})
        .replaceValues(CfgSection::Application, CfgKey::arguments, {L"ignored"});
    Jvm jvm;
    jvm.setLauncherPath(launcherPath);
    jvm.appendArgument(L"C:\\img\\Demo.exe");

    jvm.initFromConfigFile(cfgFile);

    EXPECT_EQ(jvm.getArguments(),
              (tstring_list{L"C:\\img\\Demo.exe", L"--module-path", L"m1", L"--module-path", L"m2",
                            L"-classpath", L"a.jar;;c.jar", L"-splash:" + splash, L"-Xmx1g",
                            L"-Da=b c", appPathArgument(), L"-m", L"mod/Main", L"Main", L"-jar",
                            L"main.jar", L"x", L"-jar"}));
    EXPECT_TRUE(jvm.hasSplashOption());
}

TEST(JvmArguments, OnlyMainJarAndNoSections) {
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::mainJar, {L"hello.jar"});
    Jvm jvm;
    jvm.setLauncherPath(launcherPath);
    EXPECT_EQ(jvm.initFromConfigFile(cfgFile).getArguments(),
              (tstring_list{appPathArgument(), L"-jar", L"hello.jar"}));

    Jvm empty;

    empty.setLauncherPath(launcherPath);
    EXPECT_EQ(empty.initFromConfigFile(CfgFile()).getArguments(), tstring_list{appPathArgument()});
}

TEST(JvmArguments, MissingSplashIsDroppedWithOneWarning) {
    TempDir dir;
    const tstring missing = dir / L"missing.png";
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::splashImage, {missing});
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);
    Jvm jvm;
    jvm.setLauncherPath(launcherPath);

    jvm.initFromConfigFile(cfgFile);

    EXPECT_EQ(jvm.getArguments(), tstring_list{appPathArgument()});
    EXPECT_EQ(
        log.messages(LogLevel::Warning),
        std::vector<tstring>{L"Splash property ignored. File \"" + missing + L"\" not found"});
    EXPECT_FALSE(jvm.hasSplashOption());
}

TEST(JvmArguments, SplashDirectoryIsAccepted) {
    TempDir dir;
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::splashImage, {dir.path()});
    Jvm jvm;
    jvm.setLauncherPath(launcherPath);
    EXPECT_EQ(jvm.initFromConfigFile(cfgFile).getArguments(),
              (tstring_list{L"-splash:" + dir.path(), appPathArgument()}));
}

// Whether a Jvm started as "C:\img\Demo.exe" followed by these elements has a
// splash option.
bool hasSplashOption(const tstring_list& elements) {
    Jvm jvm;
    jvm.appendArgument(L"C:\\img\\Demo.exe");
    for (const tstring& element : elements) {
        jvm.appendArgument(element);
    }
    return jvm.hasSplashOption();
}

// After the program name: the JVM options, then the main class, module or jar, then
// the application's arguments, which do not count.
TEST(JvmSplashOption, AJvmOptionWithTheExactPrefix) {
    const std::vector<std::pair<tstring_list, bool>> cases = {
        {{}, false},
        {{L"-splash:a.png"}, true},
        {{L"-Xmx1g", L"-splash:", L"Main"}, true},
        {{L"-classpath", L"a.jar", L"-splash:a.png", L"-jar", L"a.jar"}, true},
        {{L"--add-opens", L"java.base/java.lang=ALL-UNNAMED", L"-splash:a.png", L"Main"}, true},
        {{L"Main", L"-splash:a.png"}, false},
        {{L"-jar", L"a.jar", L"-splash:a.png"}, false},
        {{L"-m", L"mod/Main", L"-splash:a.png"}, false},
        {{L"-classpath", L"-splash:a.png"}, false},
        {{L"-Splash:a.png"}, false},
        {{L"-splash", L"a.png"}, false},
        {{L" -splash:a.png"}, false},
    };
    for (const auto& [options, expected] : cases) {
        EXPECT_EQ(hasSplashOption(options), expected)
            << tstrings::toUtf8(tstrings::join(options, L" "));
    }
}

// The Java launcher's options whose value is the next element: that value is no
// option, even when it reads like one, and no main class either, so the options go
// on after it. Written with "=", the option holds its value and the next element is
// an option again.
TEST(JvmSplashOption, TheSeparateValueOfAnOptionIsNoOption) {
    for (const tstring option :
         {L"-cp", L"-classpath", L"--class-path", L"-p", L"--module-path", L"--upgrade-module-path",
          L"--add-modules", L"--limit-modules", L"--add-reads", L"--add-exports", L"--add-opens",
          L"--patch-module", L"--enable-native-access", L"--source"}) {
        SCOPED_TRACE(tstrings::toUtf8(option));
        EXPECT_FALSE(hasSplashOption({option, L"-splash:a.png"}));
        EXPECT_FALSE(hasSplashOption({option, L"-splash:a.png", L"Main"}));
        EXPECT_TRUE(hasSplashOption({option, L"value", L"-splash:a.png", L"Main"}));
        EXPECT_FALSE(hasSplashOption({option}));
    }
    for (const tstring option :
         {L"--module-path=m", L"--add-modules=ALL-SYSTEM", L"-ea", L"-verbose:class"}) {
        SCOPED_TRACE(tstrings::toUtf8(option));
        EXPECT_TRUE(hasSplashOption({option, L"-splash:a.png", L"Main"}));
    }
}

TEST(JvmEnvironment, AppliedInOrder) {
    Jvm jvm;
    jvm.addEnvironmentVariable(L"STOVEL_TEST_A", L"1")
        .addEnvironmentVariable(L"STOVEL_TEST_B", L"")
        .addEnvironmentVariable(L"STOVEL_TEST_A", L"2");
    jvm.applyEnvironmentVariables();
    EXPECT_EQ(testsupport::readEnvVariable(L"STOVEL_TEST_A"), tstring(L"2"));
    EXPECT_EQ(testsupport::readEnvVariable(L"STOVEL_TEST_B"), tstring());
}

TEST(JvmLifetime, TracesConstructionAndDestructionWithItsAddress) {
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);
    tstring address;
    {
        Jvm jvm;
        address = pointerText(&jvm);
    }
    EXPECT_EQ(
        log.messages(LogLevel::Trace),
        (std::vector<tstring>{L"Jvm(" + address + L")::Jvm()", L"Jvm(" + address + L")::~Jvm()"}));
}

// Entries of the block's pointer arrays, which need not be aligned.
template <typename T>
T* entry(T* const* array, std::size_t index) {
    T* value;
    std::memcpy(&value, reinterpret_cast<const char*>(array) + index * sizeof value, sizeof value);
    return value;
}

// A Jvm whose block has the smallest layout worth checking: a library path of one
// byte and arguments of one and two bytes.
std::unique_ptr<Jvm> smallJvm() {
    auto jvm = std::make_unique<Jvm>();
    jvm->setLibraryPath(L"j");
    jvm->appendArgument(L"a").appendArgument(L"bc");
    return jvm;
}

// The bytes the block stores for a pointer.
std::string pointerBytes(const void* address) {
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

// A buffer in which every byte the block does not write stays visible: bytes the
// block leaves out (a terminator, a null entry) cannot pass for zeros.
std::vector<char> patternBuffer(std::size_t size) {
    return std::vector<char>(size, '\xAB');
}

TEST(LaunchDataBlock, LayoutWithoutEnvironment) {
    const std::unique_ptr<Jvm> jvm = smallJvm();
    const UniqueLaunchData handle = jvm->createLaunchData();
    const JvmlLauncherFunctions* api = jvmLauncherFunctions();
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);

    ASSERT_EQ(api->getJvmlLauncherDataSize(handle.get()), 71);
    EXPECT_EQ(api->getJvmlLauncherDataSize(handle.get()), 71);
    std::vector<char> buffer = patternBuffer(71);
    char* const b = buffer.data();
    JvmlLauncherData* const block = api->initJvmlLauncherData(handle.get(), b, 71);

    ASSERT_EQ(static_cast<void*>(block), b);
    EXPECT_EQ(block->libPath, b + 40);
    EXPECT_EQ(block->argc, 2);
    EXPECT_EQ(reinterpret_cast<char*>(block->argv), b + 42);
    EXPECT_EQ(block->envCount, 0);
    EXPECT_EQ(reinterpret_cast<char*>(block->envNames), b + 71);
    EXPECT_EQ(reinterpret_cast<char*>(block->envValues), b + 71);
    // The path, the argument array closed by a null entry, the arguments.
    const std::string pieces =
        "j\0"s + pointerBytes(b + 66) + pointerBytes(b + 68) + pointerBytes(nullptr) + "a\0bc\0"s;
    EXPECT_EQ(std::string(b + 40, b + 71), pieces);
    const std::vector<tstring> traces = log.messages(LogLevel::Trace);
    EXPECT_EQ(traces.front(), L"Need 71 bytes for JvmlLauncherData buffer");
    EXPECT_EQ(traces.back(), L"Initialized 71 bytes at " + pointerText(b) + L" address");
}

TEST(LaunchDataBlock, LayoutWithOneVariable) {
    if (sizeof(wchar_t) != 2) {
        GTEST_SKIP() << "the block's names and values are wide text, UTF-16 only on Windows";
    }
    const std::unique_ptr<Jvm> jvm = smallJvm();
    jvm->addEnvironmentVariable(L"NAME", L"v");
    const UniqueLaunchData handle = jvm->createLaunchData();
    const JvmlLauncherFunctions* api = jvmLauncherFunctions();

    ASSERT_EQ(api->getJvmlLauncherDataSize(handle.get()), 71 + 30);
    std::vector<char> buffer = patternBuffer(101);
    char* const b = buffer.data();
    JvmlLauncherData* const block = api->initJvmlLauncherData(handle.get(), b, 101);

    ASSERT_EQ(static_cast<void*>(block), b);
    EXPECT_EQ(block->argc, 2);
    EXPECT_EQ(block->envCount, 1);
    EXPECT_EQ(reinterpret_cast<char*>(block->envNames), b + 71);
    EXPECT_EQ(reinterpret_cast<char*>(block->envValues), b + 89);
    // After the arguments: the name array without a null entry, the name in UTF-16
    // with its terminator, then the same for the value.
    const std::string pieces = "j\0"s + pointerBytes(b + 66) + pointerBytes(b + 68) +
                               pointerBytes(nullptr) + "a\0bc\0"s + pointerBytes(b + 79) +
                               "N\0A\0M\0E\0\0\0"s + pointerBytes(b + 97) + "v\0\0\0"s;
    EXPECT_EQ(std::string(b + 40, b + 101), pieces);
}

TEST(LaunchDataBlock, BufferSizeDecides) {
    const std::unique_ptr<Jvm> jvm = smallJvm();
    const UniqueLaunchData handle = jvm->createLaunchData();
    const JvmlLauncherFunctions* api = jvmLauncherFunctions();

    std::vector<char> shortBuffer(70, '\xAB');
    EXPECT_EQ(api->initJvmlLauncherData(handle.get(), shortBuffer.data(), 70), nullptr);
    EXPECT_EQ(shortBuffer, std::vector<char>(70, '\xAB'));

    std::vector<char> largeBuffer(200, '\xAB');
    JvmlLauncherData* const block =
        api->initJvmlLauncherData(handle.get(), largeBuffer.data(), 200);
    ASSERT_EQ(static_cast<void*>(block), largeBuffer.data());
    EXPECT_STREQ(entry(block->argv, 1), "bc");
    EXPECT_EQ(std::vector<char>(largeBuffer.begin() + 71, largeBuffer.end()),
              std::vector<char>(129, '\xAB'));
}

TEST(LaunchDataBlock, PathInUtf8AndArgumentsInTheAnsiCodePage) {
    Jvm jvm;
    jvm.setLibraryPath(L"C:\\\u00E9\\jli.dll");
    jvm.appendArgument(L"\u00E9");
    const UniqueLaunchData handle = jvm.createLaunchData();
    const JvmlLauncherFunctions* api = jvmLauncherFunctions();
    std::vector<char> buffer(api->getJvmlLauncherDataSize(handle.get()));
    const JvmlLauncherData* block = api->initJvmlLauncherData(
        handle.get(), buffer.data(), static_cast<std::int32_t>(buffer.size()));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->libPath, "C:\\\xC3\xA9\\jli.dll");
    EXPECT_EQ(std::string(entry(block->argv, 0)), tstrings::toAnsiCodePage(L"\u00E9"));
}

TEST(LaunchDataFunctions, FailuresAreReportedAndBecomeFailureValues) {
    const std::unique_ptr<Jvm> jvm = smallJvm();
    const UniqueLaunchData handle = jvm->createLaunchData();
    const JvmlLauncherFunctions* api = jvmLauncherFunctions();
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);
    char buffer[100];

    EXPECT_EQ(api->getJvmlLauncherDataSize(nullptr), -1);
    EXPECT_EQ(api->initJvmlLauncherData(nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(api->initJvmlLauncherData(handle.get(), nullptr, sizeof buffer), nullptr);
    api->closeHandle(nullptr);

    std::vector<std::pair<tstring, tstring>> errors;
    for (const LogRecord& record : log.records) {
        if (record.levelName == L"ERROR") {
            errors.emplace_back(record.function, record.message);
        }
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].first, L"{anonymous}::getJvmlLauncherDataSize");
    EXPECT_EQ(errors[1].first, L"{anonymous}::initJvmlLauncherData");
    EXPECT_EQ(errors[2].first, L"{anonymous}::initJvmlLauncherData");
    EXPECT_NE(errors[0].second.find(L"Null launch data handle"), tstring::npos);
    EXPECT_NE(errors[2].second.find(L"Null JvmlLauncherData buffer"), tstring::npos);
    EXPECT_EQ(api->getJvmlLauncherDataSize(handle.get()), 71);
}

} // namespace
