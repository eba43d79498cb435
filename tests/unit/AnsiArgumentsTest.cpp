// The JVM arguments in the ANSI code page. The tests run under Wine's code page
// 1252, which holds "é" but neither Cyrillic nor Japanese.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnsiArguments.h"
#include "FileUtils.h"
#include "TestSupport.h"

namespace {

using testing::ElementsAre;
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
    const tstring appJar = dir.writeFile(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c\\app\\a.jar", "");
    const tstring rootJar = dir.writeFile(L"\u0410\u043d\u0434\u0440\u0435\u0439 \u65e5\u672c\\b.jar", "");
    // Its short name differs from its name, and the code page holds both.
    const tstring asciiDir = dir.makeDir(L"a long directory name");
    RecordingLogAppender log;
    const ScopedLogAppender useLog{log};
};

TEST_F(AnsiArgument, OneTheCodePageHoldsStaysByteForByte) {
    // Known paths, paths that do not exist and a character of the code page alike.
    ASSERT_NE(FileUtils::toShortPath(asciiDir), asciiDir);
    for (const tstring& argument :
         {L"-Dhome=" + asciiDir, tstring(L"-Dx=caf\u00e9"), dir / L"caf\u00e9\\missing.jar",
          tstring(L"-Xmx64m"), tstring()}) {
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
    EXPECT_EQ(convert(L"-Dlog=" + root + L"\\logs\\out.log"), "-Dlog=" + shortRoot + "\\logs\\out.log");
    // Text between the paths stays.
    EXPECT_EQ(convert(L"x;" + appJar + L";y"), "x;" + shortAppJar + ";y");
    // A ";" in a known path belongs to it.
    const tstring semicolonJar = dir.writeFile(L"\u0416\u0443\u043a; x\\c.jar", "");
    EXPECT_EQ(toAnsiArgument(semicolonJar + L";" + appJar, {dir / L"\u0416\u0443\u043a; x", appDir}),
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

} // namespace
