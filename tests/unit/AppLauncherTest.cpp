/*
 * Checks how an AppLauncher turns an application image, a configuration file and a search path
 * into a Jvm: which library it picks, which arguments it passes and which environment variables it
 * sets. A test builds an Image in a temporary directory, writes its configuration and runtimes,
 * takes a launcher from it and inspects the Jvm that createJvmLauncher returns; no Java program is
 * started. Failures are read through creationError and log messages through a recording appender,
 * which has to be in place before the call it watches. A test that changes PATH for the launcher
 * must do so before asking the Image for one, since the value is read at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppLauncher.h"
#include "ErrorHandling.h"
#include "JvmLauncher.h"
#include "SysInfo.h"
#include "TestSupport.h"

namespace {

using testsupport::RecordingLogAppender;
using testsupport::ScopedEnvVariable;
using testsupport::ScopedLogAppender;
using testsupport::TempDir;

// An application image in a temporary directory: <root>\Demo.exe (never run),
// <root>\app and, when asked for, runtimes with a bin\jli.dll.
class Image {
public:
    // Only joins the path of the executable, without creating the file; the app directory is
    // really made.
    explicit Image(const tstring& exeName = L"Demo.exe")
        : exePath(dir / exeName), appDir(dir.makeDir(L"app")) {}

    tstring root() const { return dir.path(); }

    // The name is fixed, so this suits images with the default executable name: Demo.exe looks for
    // Demo.cfg.
    void writeCfg(const std::string& bytes) const { dir.writeFile(L"app\\Demo.cfg", bytes); }
    // An empty file is enough, as the tests look at the path that was found and never load the
    // library.
    void addRuntime(const tstring& relativeDir = L"runtime") const {
        dir.writeFile(relativeDir + L"\\bin\\jli.dll", "");
    }

    // Configured as the launcher's main routine configures it.
    AppLauncher launcher(const tstring_list& commandArgs = {}) const {
        // Reads PATH now and hands the value over; an unset variable counts as an empty string.
        // Later changes to the variable do not reach this launcher, but a test can still override
        // single settings on the returned object.
        AppLauncher launcher(exePath, commandArgs);
        launcher.setImageRootDir(root())
            .addJvmLibCandidate(L"bin\\jli.dll")
            .setApplicationDir(appDir)
            .setSearchPathVariable(L"PATH")
            .setSearchPath(SysInfo::getEnvVariable(std::nothrow, L"PATH", tstring()))
            .setFallbackRuntimeDir(dir / L"runtime");
        return launcher;
    }

    // Must stay the first member: members are initialised in the order of declaration, and the two
    // paths below are made from it.
    TempDir dir;
    tstring exePath;
    tstring appDir;
};

// Changes ASCII letters alone, so "C:\Temp\app1" becomes "C:\TEMP\APP1"; characters beyond ASCII
// stay as they are.
tstring toUpper(tstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

// The launcher's path reaches the application as the launcher was given it.
tstring appPathArgument(const Image& image) {
    return L"-Dstovel.app-path=" + image.exePath;
}

// Keeps the order of the log and drops the other traces, so a test can compare the messages it is
// about without depending on unrelated ones.
std::vector<tstring> tracesStartingWith(const RecordingLogAppender& log, const tstring& prefix) {
    std::vector<tstring> traces;
    for (const tstring& message : log.messages(LogLevel::Trace)) {
        if (tstrings::startsWith(message, prefix)) {
            traces.push_back(message);
        }
    }
    return traces;
}

// The message, without its location, of the launcher error that creating the Jvm
// raises; what() must name the raising function.
std::string creationError(const AppLauncher& launcher, const std::string& raisingFunction) {
    // Catches just the launcher's own error type; another exception leaves this function and fails
    // the test by itself. A wrong function name is recorded as a failure, but the message is still
    // returned, so the caller's comparison reports too.
    try {
        launcher.createJvmLauncher();
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_NE(std::string(e.what()).find(raisingFunction + "(): "), std::string::npos)
            << e.what();
        return e.plainMessage();
    }
    ADD_FAILURE() << "no error";
    // Reached when nothing was raised; the failure is already recorded, and the empty text makes
    // the caller's comparison fail as well.
    return {};
}

struct LookupCase {
    const char* name;
    tstring exeName;
    tstring cfgName;
    int lookupDirs;
    // Indexes of the lookup directories, which the test names "user0", "user1" and so on.
    std::vector<int> dirsHoldingFile;
    int expectedDir; // -1: the application directory
};

// GoogleTest finds this by the parameter's type and prints the case's name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const LookupCase& lookupCase, std::ostream* os) {
    *os << lookupCase.name;
}

class AppLauncherCfgLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AppLauncherCfgLookup, ChecksLookupDirsInOrder) {
    const LookupCase& c = GetParam();
    Image image(c.exeName);
    AppLauncher launcher = image.launcher();
    std::vector<tstring> candidates;
    for (int i = 0; i < c.lookupDirs; ++i) {
        const tstring dir = image.dir.makeDir(L"user" + std::to_wstring(i));
        launcher.addCfgSearchDir(dir);
        candidates.push_back(dir + L"\\" + c.cfgName);
    }
    for (int i : c.dirsHoldingFile) {
        image.dir.writeFile(L"user" + std::to_wstring(i) + L"\\" + c.cfgName, "");
    }
    // Installed after the set-up, because the traces are compared as a whole below and must come
    // from the lookup alone.
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);

    const tstring path = launcher.getCfgFilePath();

    EXPECT_EQ(path,
              c.expectedDir < 0 ? image.appDir + L"\\" + c.cfgName : candidates[c.expectedDir]);
    // The search stops at the first hit. With two directories that both hold the file, expectedDir
    // is 0 and one trace is expected; when neither does, both are traced. The application
    // directory is the fallback and gets no trace of its own, so without lookup directories the
    // log stays empty.
    const std::size_t checked = c.expectedDir < 0 ? candidates.size() : c.expectedDir + 1;
    std::vector<tstring> expectedTraces;
    for (std::size_t i = 0; i < checked; ++i) {
        expectedTraces.push_back(L"Check [" + candidates[i] + L"] file exit");
    }
    EXPECT_EQ(log.messages(LogLevel::Trace), expectedTraces);
}

// The last two cases are about deriving the name: the extension starts at the last dot, so
// My.App.exe gives My.App.cfg and not My.cfg, and a name without a dot just gets ".cfg" added.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLauncherCfgLookup,
    testing::Values(LookupCase{"NoLookupDirs", L"Demo.exe", L"Demo.cfg", 0, {}, -1},
                    LookupCase{"OnlySecondHoldsIt", L"Demo.exe", L"Demo.cfg", 2, {1}, 1},
                    LookupCase{"FirstHoldsIt", L"Demo.exe", L"Demo.cfg", 2, {0, 1}, 0},
                    LookupCase{"NoneHoldsIt", L"Demo.exe", L"Demo.cfg", 2, {}, -1},
                    LookupCase{"LastDotStartsExtension", L"My.App.exe", L"My.App.cfg", 1, {0}, 0},
                    LookupCase{"NoExtension", L"Hello", L"Hello.cfg", 1, {}, -1}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// The lookup asks whether the path exists, not whether it is a file. A directory of that name
// therefore wins over the good file in the application directory, and the launcher reports the
// error instead of falling back.
TEST(AppLauncherCfgLookupDir, DirectoryNamedLikeCfgFileIsFoundAndFailsToOpen) {
    Image image;
    image.writeCfg("[Application]\napp.mainjar=a.jar\n");
    image.addRuntime();
    const tstring lookupDir = image.dir.makeDir(L"user");
    image.dir.makeDir(L"user\\Demo.cfg");
    AppLauncher launcher = image.launcher();
    launcher.addCfgSearchDir(lookupDir);

    EXPECT_EQ(launcher.getCfgFilePath(), lookupDir + L"\\Demo.cfg");
    // A result of 0 from rfind with position 0 means "starts with". The rest of the message is the
    // system's reason, whose wording varies.
    EXPECT_EQ(
        creationError(launcher, "CfgFile::load")
            .rfind("Error opening \"" + tstrings::toUtf8(lookupDir) + "\\Demo.cfg\" file: ", 0),
        0u);
}

TEST(AppLauncherCreateJvm, MissingCfgFileFailsToOpenTheAppDirOne) {
    Image image;
    // With a runtime present, the missing configuration is the one thing that can go wrong.
    image.addRuntime();
    EXPECT_EQ(
        creationError(image.launcher(), "CfgFile::load")
            .rfind("Error opening \"" + tstrings::toUtf8(image.appDir) + "\\Demo.cfg\" file: ", 0),
        0u);
}

TEST(AppLauncherCreateJvm, ExpandsMacrosAndUsesTheDefaultRuntime) {
    Image image;
    image.writeCfg("[Application]\r\napp.mainjar=$APPDIR\\hello.jar\r\n"
                   "app.classpath=$BINDIR\\lib\r\napp.classpath=$ROOTDIR\\x\r\n");
    image.addRuntime();
    // Lists the application directory, so the launcher has no reason to extend PATH and the Jvm
    // gets no environment variables.
    ScopedEnvVariable path(L"PATH", L"C:\\windows;" + image.appDir);
    AppLauncher launcher = image.launcher();
    // In an Image the root and the executable's directory are the same. A different root tells the
    // macros apart: $ROOTDIR follows this setting, while $BINDIR still gives the directory of the
    // executable. Neither path has to exist to be expanded.
    launcher.setImageRootDir(L"R:\\root");
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);

    const std::unique_ptr<Jvm> jvm = launcher.createJvmLauncher();

    EXPECT_EQ(jvm->getLibraryPath(), image.root() + L"\\runtime\\bin\\jli.dll");
    EXPECT_EQ(jvm->getArguments(),
              (tstring_list{image.exePath, L"-classpath", image.root() + L"\\lib;R:\\root\\x",
                            appPathArgument(image), L"-jar", image.appDir + L"\\hello.jar"}));
    EXPECT_TRUE(jvm->getEnvNames().empty());
    EXPECT_EQ(
        tracesStartingWith(log, L"Launcher config file path: "),
        (std::vector<tstring>{L"Launcher config file path: \"" + image.appDir + L"\\Demo.cfg\""}));
    EXPECT_EQ(tracesStartingWith(log, L"Property "),
              (std::vector<tstring>{L"Property \"app.runtime\" not found in \"Application\" "
                                    L"section of launcher config file. Using Java runtime from \"" +
                                    image.root() + L"\\runtime\" directory"}));
}

// For a property with one value, a repeated line overrides the earlier one. Both runtimes exist,
// so the choice cannot come from one being missing, and the absent trace shows that the default
// was not used.
TEST(AppLauncherCreateJvm, LastRuntimeValueWins) {
    Image image;
    image.writeCfg("[Application]\napp.runtime=$ROOTDIR\\runtime\napp.runtime=$ROOTDIR\\jre\n");
    image.addRuntime();
    image.addRuntime(L"jre");
    RecordingLogAppender log;
    ScopedLogAppender useLog(log);

    EXPECT_EQ(image.launcher().createJvmLauncher()->getLibraryPath(),
              image.root() + L"\\jre\\bin\\jli.dll");
    EXPECT_TRUE(tracesStartingWith(log, L"Property ").empty());
}

// An empty value is not a missing one: the default runtime is not used, and the candidate
// "bin\jli.dll" stays a relative path.
TEST(AppLauncherCreateJvm, EmptyRuntimeValueLeavesTheLibraryNameAlone) {
    Image image;
    image.writeCfg("[Application]\napp.runtime=\n");
    image.addRuntime();
    // The relative path is found from the working directory, so the test has to stand in the
    // runtime. Declared after the image, this ends before the temporary directory is removed.
    const testsupport::ScopedCurrentDirectory inRuntime(image.root() + L"\\runtime");

    EXPECT_EQ(image.launcher().createJvmLauncher()->getLibraryPath(), L"bin\\jli.dll");
}

// The first image does have a default runtime, yet the configured one is reported: the default
// stands in for a missing property, not for a directory without a JVM. The second image has no
// property, so the error names the default directory.
TEST(AppLauncherCreateJvm, MissingRuntimeNamesTheExpandedDirectory) {
    Image image;
    image.addRuntime();
    image.writeCfg("[Application]\napp.runtime=$ROOTDIR\\jre\n");
    EXPECT_EQ(creationError(image.launcher(), "findJvmLib"),
              "Failed to find JVM in \"" + tstrings::toUtf8(image.root()) + "\\jre\" directory.");

    Image noRuntime;
    noRuntime.writeCfg("[Application]\napp.mainjar=a.jar\n");
    EXPECT_EQ(creationError(noRuntime.launcher(), "findJvmLib"),
              "Failed to find JVM in \"" + tstrings::toUtf8(noRuntime.root()) +
                  "\\runtime\" directory.");
}

// Arguments from the command line replace the configured ones as a whole, and "$APPDIR" among them
// stays literal, since it is the user's text. The same word in the configuration is expanded to
// the application directory.
TEST(AppLauncherCreateJvm, CommandLineReplacesConfiguredArgumentsUnexpanded) {
    Image image;
    image.writeCfg("[Application]\napp.mainclass=Main\n[ArgOptions]\narguments=one\n"
                   "arguments=$APPDIR\n");
    image.addRuntime();
    const tstring_list head = {image.exePath, appPathArgument(image), L"Main"};

    tstring_list withArgs = head;
    withArgs.insert(withArgs.end(), {L"a", L"$APPDIR"});
    EXPECT_EQ(image.launcher({L"a", L"$APPDIR"}).createJvmLauncher()->getArguments(), withArgs);

    tstring_list withoutArgs = head;
    withoutArgs.insert(withoutArgs.end(), {L"one", image.appDir});
    EXPECT_EQ(image.launcher().createJvmLauncher()->getArguments(), withoutArgs);
}

// The path is a function because the application directory lies in a temporary directory that is
// known only once the test has made its Image.
struct SearchPathCase {
    const char* name;
    // The value of PATH given the application directory; nothing for an unset PATH.
    std::optional<tstring> (*path)(const tstring& appDir);
    bool listsAppDir;
};

void PrintTo(const SearchPathCase& searchPathCase, std::ostream* os) {
    *os << searchPathCase.name;
}

class AppLauncherSearchPath : public testing::TestWithParam<SearchPathCase> {};

TEST_P(AppLauncherSearchPath, ExtendedWhenItLacksTheAppDir) {
    Image image;
    image.writeCfg("");
    image.addRuntime();
    const std::optional<tstring> path = GetParam().path(image.appDir);
    ScopedEnvVariable setPath(L"PATH", path);
    const AppLauncher launcher = image.launcher();

    EXPECT_EQ(launcher.searchPathHasAppDir(), GetParam().listsAppDir);
    const std::unique_ptr<Jvm> jvm = launcher.createJvmLauncher();
    if (GetParam().listsAppDir) {
        EXPECT_TRUE(jvm->getEnvNames().empty());
        EXPECT_TRUE(jvm->getEnvValues().empty());
    } else {
        EXPECT_EQ(jvm->getEnvNames(), tstring_list{L"PATH"});
        // The directory goes at the end after a ";", whatever came before. An unset PATH gives
        // ";<app>", and "C:\windows;C:\x;" gives two separators in a row:
        // "C:\windows;C:\x;;<app>".
        EXPECT_EQ(jvm->getEnvValues(), tstring_list{path.value_or(L"") + L";" + image.appDir});
    }
}

// An entry counts when it equals the application directory apart from letter case. One with a
// trailing backslash or a trailing space does not, although it may name the same directory; PATH
// is then extended, which at worst lists the directory twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLauncherSearchPath,
    testing::Values(
        SearchPathCase{"Listed",
                       [](const tstring& d) -> std::optional<tstring> {
                           return L"C:\\windows;" + d + L";C:\\x";
                       },
                       true},
        SearchPathCase{
            "ListedInOtherCase",
            [](const tstring& d) -> std::optional<tstring> { return L"C:\\windows;" + toUpper(d); },
            true},
        SearchPathCase{
            "ListedWithTrailingBackslash",
            [](const tstring& d) -> std::optional<tstring> { return L"C:\\windows;" + d + L"\\"; },
            false},
        SearchPathCase{
            "ListedWithSpace",
            [](const tstring& d) -> std::optional<tstring> { return d + L" ;C:\\windows"; }, false},
        SearchPathCase{
            "NotListed",
            [](const tstring&) -> std::optional<tstring> { return L"C:\\windows;C:\\x;"; }, false},
        SearchPathCase{
            "Unset", [](const tstring&) -> std::optional<tstring> { return std::nullopt; }, false}),
    [](const testing::TestParamInfo<SearchPathCase>& info) {
        return std::string(info.param.name);
    });

// The start reads "PATH" once and hands the value over: what the variable holds by the
// time the Jvm is created does not count.
TEST(AppLauncherSearchPathValue, DecidesWithTheValueItWasGiven) {
    Image image;
    image.writeCfg("");
    image.addRuntime();
    AppLauncher launcher = image.launcher();
    // The given value lacks the application directory and the variable set next has it. If the
    // launcher read the variable again, it would find the directory there and leave PATH alone,
    // and both checks below would fail.
    launcher.setSearchPath(L"C:\\windows");
    const ScopedEnvVariable listingAppDir(L"PATH", L"C:\\windows;" + image.appDir);

    EXPECT_FALSE(launcher.searchPathHasAppDir());
    EXPECT_EQ(launcher.createJvmLauncher()->getEnvValues(),
              tstring_list{L"C:\\windows;" + image.appDir});
}

} // namespace
