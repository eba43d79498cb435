// The JVM arguments in the ANSI code page. The tests run under Wine's code page
// 1252, which holds "é" but neither Cyrillic nor Japanese.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnsiArguments.h"
#include "FileUtils.h"
#include "WinTestSupport.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::RecordingLogAppender;
using testsupport::ScopedLogAppender;
using testsupport::TempDir;

std::string ansi(const tstring& text) {
    return tstrings::toAnsiCodePage(text);
}

bool narrowApiFinds(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An image root whose name code page 1252 cannot hold, with a jar in its app
// directory and one in its root.
class AnsiArgument : public testing::Test {
protected:
    void SetUp() override {
        if (tstrings::activeAnsiCodePage() != 1252) {
            GTEST_SKIP() << "needs ANSI code page 1252";
        }
    }

    std::string convert(const tstring& argument) {
        return toAnsiArgument(argument, {appDir, root, asciiDir});
    }

    std::vector<tstring> warnings() const { return log.messages(LogLevel::Warning); }

    const TempDir dir;
    const tstring root = dir.makeDir(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c");
    const tstring appDir = dir.makeDir(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c\\app");
    const tstring appJar =
        dir.writeFile(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c\\app\\a.jar", "");
    const tstring rootJar =
        dir.writeFile(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c\\b.jar", "");
    // Its short name differs from its name, and the code page holds both.
    const tstring asciiDir = dir.makeDir(L"a long directory name");
    RecordingLogAppender log;
    const ScopedLogAppender useLog{log};
};

TEST_F(AnsiArgument, OneTheCodePageHoldsStaysByteForByte) {
    // Known paths, paths that do not exist and a character of the code page alike.
    ASSERT_NE(FileUtils::toShortPath(asciiDir), asciiDir);
    for (const tstring& argument :
         {L"-Dhome=" + asciiDir, asciiDir, tstring(L"-Dx=caf\u00e9"),
          dir / L"caf\u00e9\\missing.jar", tstring(L"-Xmx64m"), tstring()}) {
        EXPECT_EQ(convert(argument), ansi(argument)) << testing::PrintToString(argument);
    }
    EXPECT_THAT(log.records, IsEmpty());
}

TEST_F(AnsiArgument, PathsUnderKnownPathsBecomeShortPathsTheNarrowApiFinds) {
    const std::string shortAppJar = ansi(FileUtils::toShortPath(appJar));
    const std::string shortRootJar = ansi(FileUtils::toShortPath(rootJar));
    const std::string shortRoot = ansi(FileUtils::toShortPath(root));
    ASSERT_TRUE(narrowApiFinds(shortAppJar));
    ASSERT_TRUE(narrowApiFinds(shortRootJar));

    EXPECT_EQ(convert(appJar + L";" + rootJar), shortAppJar + ";" + shortRootJar);
    EXPECT_EQ(convert(L"-splash:" + appJar), "-splash:" + shortAppJar);
    EXPECT_EQ(convert(L"-Dhome=" + root), "-Dhome=" + shortRoot);
    // A path that does not exist yet keeps its missing part as it is.
    EXPECT_EQ(convert(L"-Dlog=" + root + L"\\logs\\out.log"),
              "-Dlog=" + shortRoot + "\\logs\\out.log");
    // Text between the paths stays.
    EXPECT_EQ(convert(L"x;" + appJar + L";y"), "x;" + shortAppJar + ";y");
    // A ";" in a known path belongs to it.
    const tstring semicolonJar = dir.writeFile(L"\u0416\u0443\u043a; x\\c.jar", "");
    EXPECT_EQ(
        toAnsiArgument(semicolonJar + L";" + appJar, {dir / L"\u0416\u0443\u043a; x", appDir}),
        ansi(FileUtils::toShortPath(semicolonJar)) + ";" + shortAppJar);
    EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(AnsiArgument, WhatStillDoesNotFitIsConvertedAndWarnedAbout) {
    struct Case {
        tstring argument;
        std::string converted;
    };
    const tstring otherDir = dir.makeDir(L"\u0416\u0443\u043a");
    const Case cases[] = {
        // No path at all: an application argument.
        {L"\u0416\u0443\u043a", ansi(L"\u0416\u0443\u043a")},
        // The code page has a look-alike ("i") for the Turkish dotless i, not the letter.
        {L"-Duser=\u0131", ansi(L"-Duser=\u0131")},
        // A directory beside the image, not one of the known paths.
        {L"-Dother=" + otherDir, ansi(L"-Dother=" + otherDir)},
        // A known path's name continued is another directory.
        {root + L"2\\x", ansi(root + L"2\\x")},
        // The missing part of a path does not fit.
        {appDir + L"\\\u0416.log", ansi(FileUtils::toShortPath(appDir)) + ansi(L"\\\u0416.log")},
        // A document that does not exist.
        {otherDir + L"\\\u041f\u043b\u0430\u043d.txt",
         ansi(otherDir + L"\\\u041f\u043b\u0430\u043d.txt")},
    };
    for (const Case& c : cases) {
        log.records.clear();
        EXPECT_EQ(convert(c.argument), c.converted) << testing::PrintToString(c.argument);
        EXPECT_THAT(warnings(),
                    ElementsAre(L"JVM argument \"" + c.argument +
                                L"\" does not fit ANSI code page 1252: the runtime receives it "
                                L"with the characters outside the code page replaced"));
    }
}

TEST_F(AnsiArgument, ExistingPathsOutsideTheCodePageBecomeShortPathsTheNarrowApiFinds) {
    const tstring folder = L"\u0416\u0443\u043a";
    const tstring document = folder + L"\\\u041f\u043b\u0430\u043d \u65e5\u672c.txt";
    dir.writeFile(document, "");
    const testsupport::ScopedCurrentDirectory inDir(dir.path());
    struct Case {
        const char* what;
        tstring argument;
        bool relative;
    };
    const Case cases[] = {
        {"a file", dir / document, false},
        {"a directory", dir / folder, false},
        {"a file under the working directory", document, true},
        {"a path with dots", L".\\" + folder + L"\\..\\" + document, true},
    };
    for (const Case& c : cases) {
        log.records.clear();

        const std::string converted = convert(c.argument);

        EXPECT_EQ(converted, ansi(FileUtils::toShortPath(c.argument))) << c.what;
        EXPECT_TRUE(narrowApiFinds(converted)) << c.what << ": " << converted;
        EXPECT_EQ(FileUtils::isRelativePath(tstrings::fromUtf8(converted)), c.relative) << c.what;
        EXPECT_THAT(warnings(), IsEmpty()) << c.what;
    }
}

// GetShortPathNameW on a volume without short names: an existing path comes back as
// it is.
tstring withoutShortNames(const tstring& path) {
    return FileUtils::pathExists(path) ? path : tstring();
}

// GetShortPathNameW on a volume where only some names have short ones (short names
// were switched off after they were made): here those the code page cannot hold.
tstring shortNamesOutsideTheCodePageOnly(const tstring& path) {
    if (!FileUtils::pathExists(path)) {
        return tstring();
    }
    const tstring_list names = tstrings::split(path, L"\\");
    tstring result;
    for (const tstring& name : names) {
        const tstring longPath = result.empty() ? name : result + L"\\" + name;
        const tstring shortName = tstrings::fitsAnsiCodePage(name)
                                      ? name
                                      : FileUtils::basename(FileUtils::toShortPath(longPath));
        result = result.empty() ? shortName : result + L"\\" + shortName;
    }
    return result;
}

// A ";" in the install directory ("R&D; Tools"), in a name the code page holds and in
// one it does not.
class SemicolonArgument : public AnsiArgument {
protected:
    std::string convert(const tstring& argument,
                        ShortPathQuery shortPathOf = FileUtils::toShortPath) {
        return toAnsiArgument(argument, {toolsApp, tools, bugs, dir / L"R&D; missing"},
                              shortPathOf);
    }

    // The parts of a path list, each checked with the narrow API.
    void expectEveryPartFound(const std::string& pathList) const {
        std::size_t start = 0;
        for (std::size_t end; (end = pathList.find(';', start)) != std::string::npos;
             start = end + 1) {
            EXPECT_TRUE(narrowApiFinds(pathList.substr(start, end - start))) << pathList;
        }
        EXPECT_TRUE(narrowApiFinds(pathList.substr(start))) << pathList;
    }

    std::string shortAnsi(const tstring& path) const { return ansi(FileUtils::toShortPath(path)); }

    const tstring tools = dir.makeDir(L"R&D; Tools");
    const tstring toolsApp = dir.makeDir(L"R&D; Tools\\app");
    const tstring toolsJar = dir.writeFile(L"R&D; Tools\\app\\a.jar", "");
    const tstring toolsMods = dir.makeDir(L"R&D; Tools\\app\\mods");
    const tstring toolsLib = dir.makeDir(L"R&D; Tools\\Lib Files");
    const tstring toolsDocument = dir.writeFile(L"R&D; Tools\\\u041f\u043b\u0430\u043d.txt", "");
    const tstring bugs = dir.makeDir(L"R&D; \u0416\u0443\u043a");
    const tstring bugsJar = dir.writeFile(L"R&D; \u0416\u0443\u043a\\b.jar", "");
};

TEST_F(SemicolonArgument, KnownPathsWithASemicolonGoByTheirShortFormInEveryArgument) {
    ASSERT_EQ(shortAnsi(tools).find(';'), std::string::npos);
    struct Case {
        tstring argument;
        std::string converted;
    };
    const Case cases[] = {
        // Only the known path changes; the rest stays as written, long names and all.
        {toolsJar + L";" + toolsMods + L";" + toolsLib + L"\\*",
         shortAnsi(toolsApp) + "\\a.jar;" + shortAnsi(toolsApp) + "\\mods;" + shortAnsi(tools) +
             "\\Lib Files\\*"},
        {L"-Dhome=" + tools, "-Dhome=" + shortAnsi(tools)},
        {L"-splash:" + toolsApp + L"\\splash.png",
         "-splash:" + shortAnsi(toolsApp) + "\\splash.png"},
        // Outside the code page: the whole path shortened as far as it exists.
        {bugsJar + L";" + toolsJar, shortAnsi(bugsJar) + ";" + shortAnsi(toolsApp) + "\\a.jar"},
        // A known path's name continued is another directory.
        {tools + L"2\\x.jar", ansi(tools + L"2\\x.jar")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.argument), c.converted) << testing::PrintToString(c.argument);
    }
    expectEveryPartFound(convert(toolsJar + L";" + toolsMods + L";" + bugsJar + L";" + toolsApp));
    EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(SemicolonArgument, ASemicolonThatHasNoShortFormWithoutItIsWarnedAbout) {
    const tstring missing = dir / L"R&D; missing";
    struct Case {
        const char* what;
        ShortPathQuery shortPathOf;
        tstring argument;
        // What the runtime gets, and the known paths warned about.
        tstring converted;
        tstring_list paths;
    };
    const tstring bugsAndTools = bugsJar + L";" + toolsJar;
    const Case cases[] = {
        {"no short names",
         withoutShortNames,
         toolsJar + L";" + toolsMods,
         toolsJar + L";" + toolsMods,
         {toolsApp}},
        {"no short names outside the code page",
         withoutShortNames,
         bugsAndTools,
         bugsAndTools,
         {bugs, toolsApp}},
        {"a known path that does not exist",
         FileUtils::toShortPath,
         L"-Dlogs=" + missing,
         L"-Dlogs=" + missing,
         {missing}},
        {"a document with some short names",
         shortNamesOutsideTheCodePageOnly,
         toolsDocument,
         shortNamesOutsideTheCodePageOnly(toolsDocument),
         {tools}},
    };
    for (const Case& c : cases) {
        log.records.clear();

        EXPECT_EQ(convert(c.argument, c.shortPathOf), ansi(c.converted)) << c.what;

        std::vector<tstring> expected;
        for (const tstring& path : c.paths) {
            expected.push_back(L"Path \"" + path + L"\" in JVM argument \"" + c.argument +
                               L"\" holds \";\" and has no short form without it: the runtime "
                               L"splits a path list there");
        }
        if (!tstrings::fitsAnsiCodePage(c.converted)) {
            expected.push_back(L"JVM argument \"" + c.argument +
                               L"\" does not fit ANSI code page 1252: the runtime receives it with "
                               L"the characters outside the code page replaced");
        }
        EXPECT_THAT(warnings(), ElementsAreArray(expected)) << c.what;
    }
}

} // namespace
