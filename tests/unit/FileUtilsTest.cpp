#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "TestSupport.h"

namespace {

struct PathCase {
    tstring path;
    tstring result;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.path);
}

class Dirname : public testing::TestWithParam<PathCase> {};

TEST_P(Dirname, DropsTheLastComponentAndTheSeparatorsBeforeIt) {
    EXPECT_EQ(FileUtils::dirname(GetParam().path), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    FileUtils, Dirname,
    testing::Values(PathCase{L"C:\\a\\b", L"C:\\a"}, PathCase{L"C:\\a\\\\b", L"C:\\a"},
                    PathCase{L"C:\\a\\b\\", L"C:\\a\\b"}, PathCase{L"C:\\a\\b\\.", L"C:\\a\\b"},
                    PathCase{L"C:\\a\\b\\\\.", L"C:\\a\\b"}, PathCase{L"C:\\b", L"C:"},
                    PathCase{L"\\b", L""}, PathCase{L"\\\\b", L""}, PathCase{L"b", L""},
                    PathCase{L"", L""}, PathCase{L".", L""}, PathCase{L"/.", L""},
                    PathCase{L"\\.", L""}, PathCase{L"a/.", L"a"}, PathCase{L"a/b/c", L"a/b"},
                    PathCase{L"C:/a\\b/c", L"C:/a\\b"}, PathCase{L"a\\.b", L"a"},
                    PathCase{L"a\\b.", L"a"}, PathCase{L"a\\..", L"a"}));

class Basename : public testing::TestWithParam<PathCase> {};

TEST_P(Basename, GivesTheTextAfterTheLastSeparator) {
    EXPECT_EQ(FileUtils::basename(GetParam().path), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(FileUtils, Basename,
                         testing::Values(PathCase{L"C:\\a\\b.txt", L"b.txt"},
                                         PathCase{L"C:\\dir\\", L""},
                                         PathCase{L"C:/dir/file", L"file"},
                                         PathCase{L"a\\b/c", L"c"}, PathCase{L"b", L"b"},
                                         PathCase{L"", L""}, PathCase{L"C:", L"C:"}));

class StripTrailingSeparators : public testing::TestWithParam<PathCase> {};

TEST_P(StripTrailingSeparators, RemovesEverySeparatorAtTheEnd) {
    EXPECT_EQ(FileUtils::stripTrailingSeparators(GetParam().path), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(FileUtils, StripTrailingSeparators,
                         testing::Values(PathCase{L"C:\\a\\\\", L"C:\\a"},
                                         PathCase{L"C:\\a/\\/", L"C:\\a"},
                                         PathCase{L"C:\\a", L"C:\\a"}, PathCase{L"\\/\\", L""},
                                         PathCase{L"", L""}, PathCase{L"\\a\\b", L"\\a\\b"}));

struct JoinCase {
    tstring a;
    tstring b;
    tstring joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.a) << " and " << testing::PrintToString(c.b);
}

class JoinPath : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, JoinsWithOneBackslash) {
    EXPECT_EQ(FileUtils::joinPath(GetParam().a, GetParam().b), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    FileUtils, JoinPath,
    testing::Values(JoinCase{L"C:\\x\\", L"\\y", L"C:\\x\\y"}, JoinCase{L"C:\\x", L"y/z", L"C:\\x\\y/z"},
                    JoinCase{L"C:\\x", L"\\\\y", L"C:\\x\\\\y"}, JoinCase{L"\\", L"y", L"\\y"},
                    JoinCase{L"C:\\", L"file", L"C:\\file"}, JoinCase{L"C:\\x", L"y", L"C:\\x\\y"},
                    JoinCase{L"C:/x//", L"/y", L"C:/x\\y"}, JoinCase{L"", L"y", L"y"},
                    JoinCase{L"", L"\\y", L"\\y"}, JoinCase{L"x\\", L"", L"x\\"},
                    JoinCase{L"", L"", L""}, JoinCase{L"x", L"\\", L"x\\"}));

TEST(FileUtils, PathBuilderJoinsItsComponents) {
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"C:\\img" << L"app" << L"demo.cfg"),
              L"C:\\img\\app\\demo.cfg");
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"\\lead\\" << L"" << L"\\x" << L""), L"\\lead\\x");
    EXPECT_EQ(tstring(FileUtils::PathBuilder()), L"");
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"" << L"only"), L"only");
}

class WithoutExtension : public testing::TestWithParam<PathCase> {};

TEST_P(WithoutExtension, DropsTheLastDotAndWhatFollows) {
    EXPECT_EQ(FileUtils::withoutExtension(GetParam().path), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(FileUtils, WithoutExtension,
                         testing::Values(PathCase{L"demo.exe", L"demo"}, PathCase{L"a.b.c", L"a.b"},
                                         PathCase{L".cfg", L""}, PathCase{L"demo", L"demo"},
                                         PathCase{L"dir.x\\file", L"dir.x\\file"},
                                         PathCase{L"dir.x/file", L"dir.x/file"},
                                         PathCase{L"dir\\file.x", L"dir\\file"},
                                         PathCase{L"demo.", L"demo"}, PathCase{L"", L""}));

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

// Changes the current directory for the test and changes it back.
class InDirectory {
public:
    explicit InDirectory(const tstring& dir) : previous(FileUtils::toAbsolutePath(L"")) {
        SetCurrentDirectoryW(dir.c_str());
    }
    ~InDirectory() { SetCurrentDirectoryW(previous.c_str()); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    tstring previous;
};

TEST(FileUtils, ToAbsolutePathResolvesAgainstTheCurrentDirectory) {
    const testsupport::TempDir dir;
    const tstring current = dir.makeDir(L"work");
    const InDirectory inWork(current);
    EXPECT_EQ(FileUtils::toAbsolutePath(L""), current);
    EXPECT_EQ(FileUtils::toAbsolutePath(L"x\\..\\y"), current + L"\\y");
    EXPECT_EQ(FileUtils::toAbsolutePath(L".\\a/b"), current + L"\\a\\b");
    EXPECT_EQ(FileUtils::toAbsolutePath(L".."), dir.path());
    EXPECT_EQ(FileUtils::toAbsolutePath(L"C:\\one\\.\\two\\..\\three"), L"C:\\one\\three");
}

TEST(FileUtils, ToAbsolutePathRaisesWhenTheRuntimeCannotResolveThePath) {
    // The runtime library resolves paths of fewer than MAX_PATH characters only.
    const tstring tooLong = L"C:\\" + tstring(300, L'a');
    try {
        FileUtils::toAbsolutePath(tooLong);
        FAIL() << "no error raised";
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_EQ(e.plainMessage(), "_tfullpath(" + tstrings::toUtf8(tooLong) + ") failed");
        EXPECT_THAT(e.what(), testing::StartsWith("WinFileUtils.cpp("));
        EXPECT_THAT(e.what(), testing::HasSubstr(") at FileUtils::toAbsolutePath(): _tfullpath(C:\\aaa"));
    }
}

} // namespace
