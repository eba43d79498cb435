/*
 * Checks string-level path handling against tables of inputs and expected results. Most groups
 * pair a small case struct with an empty fixture class: TEST_P reads one case through GetParam()
 * and the INSTANTIATE_TEST_SUITE_P below it supplies the rows, so a new case is a new row. The
 * four groups that turn one path into one text share PathCase. PathBuilder and the quoting of a
 * search path entry are covered by plain TESTs, because they chain several calls or feed one
 * function's result into another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "TestSupport.h"

namespace {

// The rows fill this by position, path first. What the result stands for depends on the group that
// uses the row.
struct PathCase {
    tstring path;
    tstring result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. Without it a failing case would be listed as the raw bytes of the struct.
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
    // The overload for narrow strings has to agree with the wide one, so each row runs a second
    // time with path and result converted to UTF-8.
    const std::string narrowPath = tstrings::toUtf8(GetParam().path);
    EXPECT_EQ(FileUtils::basename(narrowPath.c_str()), tstrings::toUtf8(GetParam().result));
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

// Both kinds of separator go, also when mixed. A path made of nothing else becomes empty, so a
// root is not kept; separators at the front or in the middle stay.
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

// Shows both inputs, since neither alone identifies a row.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.a) << " and " << testing::PrintToString(c.b);
}

class JoinPath : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, JoinsWithOneBackslash) {
    EXPECT_EQ(FileUtils::joinPath(GetParam().a, GetParam().b), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    FileUtils, JoinPath,
    testing::Values(JoinCase{L"C:\\x\\", L"\\y", L"C:\\x\\y"},
                    JoinCase{L"C:\\x", L"y/z", L"C:\\x\\y/z"},
                    JoinCase{L"C:\\x", L"\\\\y", L"C:\\x\\\\y"}, JoinCase{L"\\", L"y", L"\\y"},
                    JoinCase{L"C:\\", L"file", L"C:\\file"}, JoinCase{L"C:\\x", L"y", L"C:\\x\\y"},
                    JoinCase{L"C:/x//", L"/y", L"C:/x\\y"}, JoinCase{L"", L"y", L"y"},
                    JoinCase{L"", L"\\y", L"\\y"}, JoinCase{L"x\\", L"", L"x\\"},
                    JoinCase{L"", L"", L""}, JoinCase{L"x", L"\\", L"x\\"}));

TEST(FileUtils, PathBuilderJoinsItsComponents) {
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"C:\\img" << L"app" << L"demo.cfg"),
              L"C:\\img\\app\\demo.cfg");
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"\\lead\\" << L"" << L"\\x" << L""),
              L"\\lead\\x");
    EXPECT_EQ(tstring(FileUtils::PathBuilder()), L"");
    // An empty first component must not turn the result into the rooted path \only.
    EXPECT_EQ(tstring(FileUtils::PathBuilder() << L"" << L"only"), L"only");
}

class WithoutExtension : public testing::TestWithParam<PathCase> {};

TEST_P(WithoutExtension, DropsTheLastDotAndWhatFollows) {
    EXPECT_EQ(FileUtils::withoutExtension(GetParam().path), GetParam().result);
}

// Only a dot in the last component counts, after either separator, so dir.x\file stays whole. A
// name that starts with its only dot, such as .cfg, becomes empty.
INSTANTIATE_TEST_SUITE_P(FileUtils, WithoutExtension,
                         testing::Values(PathCase{L"demo.exe", L"demo"}, PathCase{L"a.b.c", L"a.b"},
                                         PathCase{L".cfg", L""}, PathCase{L"demo", L"demo"},
                                         PathCase{L"dir.x\\file", L"dir.x\\file"},
                                         PathCase{L"dir.x/file", L"dir.x/file"},
                                         PathCase{L"dir\\file.x", L"dir\\file"},
                                         PathCase{L"demo.", L"demo"}, PathCase{L"", L""}));

class IsRelativePath : public testing::TestWithParam<std::pair<tstring, bool>> {};

TEST_P(IsRelativePath, TellsPathsUnderTheCurrentDirectoryFromTheOthers) {
    EXPECT_EQ(FileUtils::isRelativePath(GetParam().first), GetParam().second);
}

// Windows resolves C:jre against the current directory of drive C and \jre against the root of the
// current drive, so both count as not relative although neither is a full path. ..\jre is relative
// even though it leaves the current directory.
INSTANTIATE_TEST_SUITE_P(FileUtils, IsRelativePath,
                         testing::Values(std::pair<tstring, bool>{L"runtime2", true},
                                         std::pair<tstring, bool>{L".\\jre", true},
                                         std::pair<tstring, bool>{L"..\\jre", true},
                                         std::pair<tstring, bool>{L"C:\\jre", false},
                                         std::pair<tstring, bool>{L"C:jre", false},
                                         std::pair<tstring, bool>{L"\\jre", false},
                                         std::pair<tstring, bool>{L"/jre", false},
                                         std::pair<tstring, bool>{L"\\\\server\\share\\jre",
                                                                  false}));

// The entries are compared in order, with the quotes already removed.
struct SearchPathCase {
    tstring value;
    tstring_list entries;
};

void PrintTo(const SearchPathCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.value);
}

class SearchPathEntries : public testing::TestWithParam<SearchPathCase> {};

TEST_P(SearchPathEntries, SplitsAtSemicolonsOutsideQuotesAndDropsTheQuotes) {
    EXPECT_EQ(FileUtils::searchPathEntries(GetParam().value), GetParam().entries);
}

// Adjacent semicolons and one at the end give empty entries, so "C:\plain";;x; has four, yet an
// empty value has none. Quotes may open in the middle of an entry, and an unclosed one protects
// the semicolons up to the end of the value.
INSTANTIATE_TEST_SUITE_P(
    FileUtils, SearchPathEntries,
    testing::Values(SearchPathCase{L"C:\\a;C:\\b", {L"C:\\a", L"C:\\b"}},
                    SearchPathCase{L"C:\\a;\"C:\\R&D; Tools\\app\"",
                                   {L"C:\\a", L"C:\\R&D; Tools\\app"}},
                    SearchPathCase{L"\"C:\\plain\";;x;", {L"C:\\plain", L"", L"x", L""}},
                    SearchPathCase{L"C:\\\"a;b\"\\c", {L"C:\\a;b\\c"}},
                    SearchPathCase{L"\"unclosed;x", {L"unclosed;x"}}, SearchPathCase{L"", {}}));

TEST(FileUtils, SearchPathEntryQuotesOnlyADirectoryWithASemicolon) {
    EXPECT_EQ(FileUtils::searchPathEntry(L"C:\\Apps\\Demo\\app"), L"C:\\Apps\\Demo\\app");
    const tstring withSemicolon = L"C:\\Apps\\R&D; Tools\\Demo\\app";
    EXPECT_EQ(FileUtils::searchPathEntry(withSemicolon), L"\"" + withSemicolon + L"\"");
    // Writing and reading have to be inverse: without the quotes the semicolon in the directory
    // would split it, giving three entries where two are expected.
    EXPECT_EQ(FileUtils::searchPathEntries(L"C:\\x;" + FileUtils::searchPathEntry(withSemicolon)),
              (tstring_list{L"C:\\x", withSemicolon}));
}

} // namespace
