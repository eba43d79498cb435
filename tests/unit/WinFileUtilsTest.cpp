#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "TestSupport.h"
#include "UniqueHandle.h"

namespace {

using testsupport::TempDir;

TEST(FileUtils, PathExistsForFilesAndDirectoriesOnly) {
    const testsupport::TempDir dir;
    const tstring file = dir.writeFile(L"present.txt", "x");
    EXPECT_TRUE(FileUtils::pathExists(dir.path()));
    EXPECT_TRUE(FileUtils::pathExists(dir.path() + L"\\"));
    EXPECT_TRUE(FileUtils::pathExists(file));
    EXPECT_FALSE(FileUtils::pathExists(dir / L"absent.txt"));
    EXPECT_FALSE(FileUtils::pathExists(dir / L"absent\\deeper"));
    EXPECT_FALSE(FileUtils::pathExists(L""));
    EXPECT_FALSE(FileUtils::pathExists(L"C:\\bad<name>|?"));
}

TEST(FileUtils, ToAbsolutePathResolvesAgainstTheCurrentDirectory) {
    const testsupport::TempDir dir;
    const tstring current = dir.makeDir(L"work");
    const testsupport::ScopedCurrentDirectory inWork(current);
    EXPECT_EQ(FileUtils::toAbsolutePath(L""), current);
    EXPECT_EQ(FileUtils::toAbsolutePath(L"x\\..\\y"), current + L"\\y");
    EXPECT_EQ(FileUtils::toAbsolutePath(L".\\a/b"), current + L"\\a\\b");
    EXPECT_EQ(FileUtils::toAbsolutePath(L".."), dir.path());
    EXPECT_EQ(FileUtils::toAbsolutePath(L"C:\\one\\.\\two\\..\\three"), L"C:\\one\\three");
}

TEST(FileUtils, ToAbsolutePathTakesPathsLongerThanMaxPath) {
    const tstring deep = L"C:\\" + tstring(150, L'a') + L"\\" + tstring(150, L'b');
    EXPECT_EQ(FileUtils::toAbsolutePath(deep + L"\\.\\c\\..\\d"), deep + L"\\d");
}

TEST(FileUtils, ShortPathOfAnExistingPathFitsTheAnsiCodePage) {
    const testsupport::TempDir dir;
    const tstring file = dir.writeFile(L"\u0416\u0443\u043a \u65e5\u672c\\app\\a.jar", "x");
    const tstring shortPath = FileUtils::toShortPath(file);
    EXPECT_TRUE(tstrings::fitsAnsiCodePage(shortPath)) << testing::PrintToString(shortPath);
    EXPECT_TRUE(tstrings::endsWith(shortPath, L"\\app\\a.jar"));
    EXPECT_TRUE(FileUtils::pathExists(shortPath));
    EXPECT_EQ(FileUtils::toShortPath(dir / L"absent"), L"");
}

// Another process may hold the file open for writing while the launcher reads it.
TEST(FileUtils, OpenForReadingReadsAFileOthersHaveOpenForWriting) {
    const testsupport::TempDir dir;
    const tstring path = dir.writeFile(L"Demo.cfg", "[Application]\n");
    const OwnedHandle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    const UniqueStream file = FileUtils::openForReading(path);
    ASSERT_TRUE(file);
    char bytes[32] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.get()), 14u);
}

} // namespace
