// The image tool's configuration text and the layout of an image on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>
#include <stdexcept>
#include <string>
#include <system_error>

#include "AppImage.h"
#include "ExecutableBranding.h"
#include "CfgFile.h"
#include "PackageFile.h"
#include "FileOperations.h"
#include "TestSupport.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Fills in the properties that become text; the sources to copy (launcher, runtime, application
// files) stay unset, and the fixture below adds them. Several values are awkward on purpose: an
// empty class path entry, a "=" inside a value, blanks inside and around values, and letters
// outside ASCII. A change here has to be followed in the literal text of the next test.
AppImage imageWithEveryField() {
    AppImage image;
    image.name = L"Demo";
    image.mainJar = L"demo.jar";
    image.mainClass = L"org.example.Main";
    image.mainModule = L"org.example/org.example.Main";
    image.classPath = {L"$APPDIR\\demo.jar", L"", L"$APPDIR\\lib\\x=y.jar"};
    image.modulePath = {L"$APPDIR\\mods", L"$ROOTDIR\\more mods"};
    image.runtimeDir = L"$ROOTDIR\\jre";
    image.splash = L"$APPDIR\\splash.png";
    image.javaOptions = {L"-Dname=\u00e9t\u00e9", L"-Xmx64m"};
    image.arguments = {L" spaced ", L"--flag=1"};
    image.packageName = L"demo-package";
    return image;
}

// Compares the whole text, so it fixes the order of sections and keys, the CRLF line ends, and the
// blank line that stands between sections but not after the last. A list writes one line per
// element, the empty one included ("app.classpath="). The text is UTF-8: U+00E9 comes out as the
// bytes C3 A9. The image's name and package name do not appear in it.
TEST(AppImageCfgText, WritesEveryPropertyInItsSectionOneLinePerValue) {
    EXPECT_EQ(imageWithEveryField().cfgFileText(), "[Application]\r\n"
                                                   "app.mainjar=demo.jar\r\n"
                                                   "app.mainclass=org.example.Main\r\n"
                                                   "app.mainmodule=org.example/org.example.Main\r\n"
                                                   "app.classpath=$APPDIR\\demo.jar\r\n"
                                                   "app.classpath=\r\n"
                                                   "app.classpath=$APPDIR\\lib\\x=y.jar\r\n"
                                                   "app.modulepath=$APPDIR\\mods\r\n"
                                                   "app.modulepath=$ROOTDIR\\more mods\r\n"
                                                   "app.runtime=$ROOTDIR\\jre\r\n"
                                                   "app.splash=$APPDIR\\splash.png\r\n"
                                                   "\r\n"
                                                   "[JavaOptions]\r\n"
                                                   "java-options=-Dname=\xc3\xa9t\xc3\xa9\r\n"
                                                   "java-options=-Xmx64m\r\n"
                                                   "\r\n"
                                                   "[ArgOptions]\r\n"
                                                   "arguments= spaced \r\n"
                                                   "arguments=--flag=1\r\n");
}

// Unset and empty differ: the splash is set to an empty string and still gets its line, while a
// property without a value gets none. With no options and no arguments, their section headers go
// too, along with the blank line before them.
TEST(AppImageCfgText, LeavesOutUnsetPropertiesAndEmptySections) {
    AppImage image;
    image.name = L"Hello";
    image.mainClass = L"Hello";
    image.splash = L"";
    EXPECT_EQ(image.cfgFileText(), "[Application]\r\napp.mainclass=Hello\r\napp.splash=\r\n");
}

TEST(AppImageCfgText, RefusesValuesThatWouldBreakTheLine) {
    // The last literal is in two pieces because "b" is a hexadecimal digit: written together,
    // "\x1Ab" would be read as one character.
    for (const tstring& value : {tstring(L"a\nb"), tstring(L"a\rb"),
                                 tstring(L"a\x1A"
                                         L"b")}) {
        AppImage image;
        image.name = L"Demo";
        // A good value stands first, so the check has to look past the first element of the list.
        image.javaOptions = {L"-Dok", value};
        try {
            image.cfgFileText();
            // Each value has its bad character at index 1, so this prints 10, 13 or 26.
            ADD_FAILURE() << "no error for a value with code unit " << int(value[1]);
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("The value of java-options holds a line break"));
        }
    }
}

// Gives each test a complete image to lay out. Sources and destination are separate temporary
// directories, so the destination holds nothing until a test or a layout writes there, which the
// checks for an empty or untouched destination rely on.
class AppImageLayOut : public ::testing::Test {
protected:
    AppImageLayOut() {
        image = imageWithEveryField();
        image.launcherExecutable =
            sources.writeFile(L"launcher.exe", testsupport::standInExecutable(2));
        sources.writeFile(L"jdk\\bin\\jli.dll", "jli");
        sources.writeFile(L"jdk\\bin\\server\\jvm.dll", "jvm");
        image.runtimeSource = sources / L"jdk";
        // The same jar goes in twice, as a file and through its directory. The file lands directly
        // in app (app\x=y.jar), while the directory keeps its own name (app\lib\x=y.jar), although
        // it is given with a trailing separator that leaves its last component empty.
        image.appFiles = {sources.writeFile(L"demo.jar", "jar"),
                          sources.writeFile(L"lib\\x=y.jar", "lib"), sources / L"lib\\"};
    }

    testsupport::TempDir sources;
    testsupport::TempDir dest;
    AppImage image;
};

TEST_F(AppImageLayOut, PutsEveryPartWhereTheLauncherLooksForIt) {
    // The root does not exist yet, so the layout has to make it; other tests pass the temporary
    // directory itself, which does.
    const tstring root = dest / L"image";
    const AppImageLayout layout = image.layOut(root);

    // Paths of the platform's own form, which the tool prints.
    const auto under = [&root](const tstring& relative) {
        // The layout's paths are compared as text, so the expected ones must be built with the
        // same separators the tool uses.
        return FileOperations::nativePath(root, relative);
    };
    EXPECT_EQ(layout.rootDir, root);
    EXPECT_EQ(layout.executable, under(L"Demo.exe"));
    EXPECT_EQ(layout.appDir, under(L"app"));
    EXPECT_EQ(layout.cfgFile, under(L"app\\Demo.cfg"));
    EXPECT_EQ(layout.runtimeDir, under(L"runtime"));
    EXPECT_EQ(layout.packageFile, under(L"app\\.package"));

    // The copy is the launcher branded with the application's names.
    EXPECT_EQ(readVersionStrings(layout.executable).at(L"OriginalFilename"), L"Demo.exe");
    EXPECT_EQ(testsupport::readFile(layout.cfgFile), image.cfgFileText());
    EXPECT_EQ(testsupport::readFile(layout.packageFile), "demo-package\r\n");
    EXPECT_EQ(testsupport::readFile(root + L"\\runtime\\bin\\jli.dll"), "jli");
    EXPECT_EQ(testsupport::readFile(root + L"\\runtime\\bin\\server\\jvm.dll"), "jvm");
    EXPECT_EQ(testsupport::readFile(root + L"\\app\\demo.jar"), "jar");
    EXPECT_EQ(testsupport::readFile(root + L"\\app\\x=y.jar"), "lib");
    EXPECT_EQ(testsupport::readFile(root + L"\\app\\lib\\x=y.jar"), "lib");
}

// Writes the configuration with the tool and reads it back with the launcher's own classes, so a
// change of format on one side alone fails here. It also covers what the text test cannot: that
// "x=y.jar" is split at its first "=", and that the blanks of " spaced " and the empty class path
// entry survive reading.
TEST_F(AppImageLayOut, TheLauncherReadsBackEveryValueAndThePackageName) {
    const AppImageLayout layout = image.layOut(dest.path());
    const CfgFile cfg = CfgFile::load(layout.cfgFile);

    // Single properties come back as lists of one value. The maps are compared whole, so an extra
    // key in a section fails as well as a missing one.
    const CfgFile::KeyValues expectedApplication = {
        {CfgKey::mainJar, {*image.mainJar}},       {CfgKey::mainClass, {*image.mainClass}},
        {CfgKey::mainModule, {*image.mainModule}}, {CfgKey::classPath, image.classPath},
        {CfgKey::modulePath, image.modulePath},    {CfgKey::runtimeDir, {*image.runtimeDir}},
        {CfgKey::splashImage, {*image.splash}},
    };
    EXPECT_EQ(cfg.sectionValues(CfgSection::Application), expectedApplication);
    EXPECT_EQ(cfg.sectionValues(CfgSection::JavaOptions),
              (CfgFile::KeyValues{{CfgKey::javaOptions, image.javaOptions}}));
    EXPECT_EQ(cfg.sectionValues(CfgSection::ArgOptions),
              (CfgFile::KeyValues{{CfgKey::arguments, image.arguments}}));
    testsupport::RecordingLogAppender traces;
    const testsupport::ScopedLogAppender quiet(traces);
    EXPECT_EQ(PackageFile::loadFromAppDir(layout.appDir).getName(), *image.packageName);
}

TEST_F(AppImageLayOut, WithoutPackageNameOrRuntimeWritesNeither) {
    image.packageName.reset();
    image.runtimeSource.clear();
    const AppImageLayout layout = image.layOut(dest.path());

    // Without a package name the layout reports an empty path rather than the place where the file
    // would have been.
    EXPECT_EQ(layout.packageFile, L"");
    EXPECT_FALSE(fs::exists(FileOperations::toFileSystemPath(dest / L"app\\.package")));
    EXPECT_FALSE(fs::exists(FileOperations::toFileSystemPath(layout.runtimeDir)));
    // Shows that the layout did run, so the files missing above are not missing merely because
    // nothing was written.
    EXPECT_TRUE(fs::exists(FileOperations::toFileSystemPath(layout.cfgFile)));
}

TEST_F(AppImageLayOut, ReplacesAnEarlierImageWhole) {
    image.layOut(dest.path());
    // Put in by hand after the first layout: if the second one merged its files into the existing
    // directory, this jar would still be there, and the launcher's directory would mix two
    // versions.
    dest.writeFile(L"app\\stale.jar", "from the earlier image");
    image.mainJar = L"other.jar";
    const AppImageLayout layout = image.layOut(dest.path());

    EXPECT_THAT(testsupport::readFile(layout.cfgFile), HasSubstr("app.mainjar=other.jar\r\n"));
    EXPECT_FALSE(fs::exists(FileOperations::toFileSystemPath(dest / L"app\\stale.jar")));
}

// The earlier image's runtime was a link to a shared JDK: the new image's runtime
// replaces the link, and the JDK stays as it was.
TEST_F(AppImageLayOut, WritesNothingWhereAnEarlierImageLinksTo) {
    image.layOut(dest.path());
    const tstring shared = sources.writeFile(L"shared-jdk\\bin\\jli.dll", "the shared JDK");
    // The first layout left a real directory here, and a link cannot be made under a name that is
    // taken.
    fs::remove_all(FileOperations::toFileSystemPath(dest / L"runtime"));
    // With an error code the call reports failure instead of throwing, so a system or account that
    // may not create links skips the test rather than failing it.
    std::error_code error;
    fs::create_directory_symlink(FileOperations::toFileSystemPath(sources / L"shared-jdk"),
                                 FileOperations::toFileSystemPath(dest / L"runtime"), error);
    if (error) {
        GTEST_SKIP() << "this system makes no directory links: " << error.message();
    }
    const AppImageLayout layout = image.layOut(dest.path());

    // is_symlink looks at the entry itself and does not follow it, so this tells a real directory
    // from a link to one.
    EXPECT_FALSE(fs::is_symlink(FileOperations::toFileSystemPath(layout.runtimeDir)));
    EXPECT_EQ(testsupport::readFile(layout.runtimeDir + L"\\bin\\jli.dll"), "jli");
    EXPECT_EQ(testsupport::readFile(shared), "the shared JDK");
    const fs::path sharedBin = FileOperations::toFileSystemPath(sources / L"shared-jdk\\bin");
    // Counts the entries of the shared bin directory. The runtime source also has bin\server, so a
    // copy made through the link would leave two entries here, jli.dll and server, even if jli.dll
    // itself had kept its content.
    EXPECT_EQ(std::distance(fs::directory_iterator(sharedBin), fs::directory_iterator()), 1);
}

// The reported root has lost its separator, so paths built from it do not get a doubled one. The
// second round lays out over the image of the first.
TEST_F(AppImageLayOut, TakesADestinationWithATrailingSeparator) {
    for (const wchar_t* separator : {L"\\", L"/"}) {
        const tstring root = dest / (tstring(L"image") + separator);
        SCOPED_TRACE(tstrings::toUtf8(root));
        const AppImageLayout layout = image.layOut(root);
        EXPECT_EQ(layout.rootDir, dest / L"image");
        EXPECT_EQ(testsupport::readFile(dest / L"image\\app\\demo.jar"), "jar");
    }
}

// The name becomes part of file names such as Demo.exe and app\Demo.cfg, so one with a separator,
// a drive or ".." could point outside the image. "C:b" has no separator, yet Windows reads it as a
// path relative to the current directory of drive C.
TEST_F(AppImageLayOut, RefusesNamesThatAreNoPlainFileName) {
    for (const tstring& name :
         {tstring(L""), tstring(L".."), tstring(L"a\\b"), tstring(L"a/b"), tstring(L"C:b")}) {
        image.name = name;
        EXPECT_THROW(image.layOut(dest.path()), std::runtime_error) << tstrings::toUtf8(name);
    }
    // Checked once after all the names: had one of the refused layouts left anything behind, even
    // an empty directory, it would show here.
    EXPECT_TRUE(fs::is_empty(FileOperations::toFileSystemPath(dest.path())));
}

TEST_F(AppImageLayOut, NamesAMissingSourceBeforeLayingOutAnything) {
    const tstring missing = sources / L"missing";
    // Each case starts again from this copy, so exactly one source is missing at a time and the
    // error can only be about that one.
    const AppImage complete = image;
    struct Case {
        const char* what;
        void (*breakImage)(AppImage&, const tstring&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    // The missing application file is appended behind three that exist, so good entries ahead of
    // it must not hide it.
    const Case cases[] = {
        {"launcher", [](AppImage& i, const tstring& m) { i.launcherExecutable = m; }},
        {"runtime", [](AppImage& i, const tstring& m) { i.runtimeSource = m; }},
        {"application file", [](AppImage& i, const tstring& m) { i.appFiles.push_back(m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image = complete;
        c.breakImage(image, missing);
        try {
            image.layOut(dest / L"image");
            ADD_FAILURE() << "no error for a missing source";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Failed to copy \"" + tstrings::toUtf8(missing) +
                                            "\": there is no such file or directory"));
        }
        // The root itself must not appear, not even as an empty directory.
        EXPECT_FALSE(fs::exists(FileOperations::toFileSystemPath(dest / L"image")));
    }
}

// A failure after the checks (here a finishing step that raises, as a signing that fails
// does): no half image, no staging directory, no parent made for the image, and an
// earlier image keeps every file as it was. A parent that another process filled
// meanwhile stays with what it holds.
TEST_F(AppImageLayOut, AFailureAfterTheChecksRemovesOnlyWhatTheLayoutMade) {
    const tstring earlier = dest / L"earlier";
    image.layOut(earlier);
    const std::string earlierCfg = testsupport::readFile(earlier + L"\\app\\Demo.cfg");
    const std::string earlierExecutable = testsupport::readFile(earlier + L"\\Demo.exe");
    // A different launcher makes the new executable differ from the earlier one. With the same
    // bytes, the comparisons below could not tell a kept executable from a replaced one.
    image.launcherExecutable =
        sources.writeFile(L"other-launcher.exe", testsupport::standInExecutable(3));
    // Runs once the parts are on disk, as reading the executable shows, and then raises. The file
    // it writes first lies under "new", a parent that the first round's layout had to make, so
    // that directory is no longer empty when the layout cleans up.
    const auto failing = [this, &earlierExecutable](const AppImageLayout& parts) {
        // The copy of the other launcher, branded.
        EXPECT_NE(testsupport::readFile(parts.executable), earlierExecutable);
        dest.writeFile(L"new\\other-job\\notes.txt", "written by another job meanwhile");
        throw std::runtime_error("the finishing step failed");
    };

    // The first root needs two new parents, "new" and "new\deeper"; the second replaces an
    // existing image. After the first round "deeper" must be gone while "new" stays because of the
    // other job's file.
    for (const tstring& root : {dest / L"new\\deeper\\image", earlier}) {
        SCOPED_TRACE(tstrings::toUtf8(root));
        EXPECT_THROW(image.layOut(root, failing), std::runtime_error);
        std::vector<fs::path> left;
        for (const auto& entry :
             fs::recursive_directory_iterator(FileOperations::toFileSystemPath(dest.path()))) {
            left.push_back(
                entry.path().lexically_relative(FileOperations::toFileSystemPath(dest.path())));
        }
        std::sort(left.begin(), left.end());
        EXPECT_THAT(left, ::testing::IsSupersetOf({fs::path("new/other-job/notes.txt")}));
        // Anything left directly under the destination, such as a staging directory beside the
        // image, shows up by its first path component; the parent made for the image shows up by
        // its name.
        for (const fs::path& path : left) {
            EXPECT_TRUE(*path.begin() == "earlier" || *path.begin() == "new") << path;
            EXPECT_NE(path.filename(), "deeper") << path;
        }
        EXPECT_EQ(testsupport::readFile(earlier + L"\\Demo.exe"), earlierExecutable);
        EXPECT_EQ(testsupport::readFile(earlier + L"\\app\\Demo.cfg"), earlierCfg);
    }
}

} // namespace
