/*
 * Checks CfgFile from the raw bytes of a config file through to the values it holds. The parsing
 * and macro cases are tables: a case struct feeds a parameterized test, which flattens the
 * resulting CfgFile with contentOf and compares it whole, so a stray extra value fails as surely
 * as a missing one. Loading tests write a file into a temporary directory and check the error text
 * or the log records. Macro tests build a CfgFile in memory with replaceValues and leave the disk
 * alone. The last tests cover the value helpers and the lookup and ordering of section and
 * property names.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "TestSupport.h"

namespace {

using testsupport::RecordingLogAppender;
using testsupport::ScopedLogAppender;
using testsupport::TempDir;

// Everything a CfgFile holds, as (section, property) -> values.
using Content = std::map<std::pair<tstring, tstring>, tstring_list>;

std::vector<CfgSection> allSections() {
    return {CfgSection::Application, CfgSection::JavaOptions, CfgSection::AppCDSJavaOptions,
            CfgSection::AppCDSGenerateCacheJavaOptions, CfgSection::ArgOptions};
}

// As with the sections, a property missing from this list is invisible to contentOf, and a test
// could pass although the reader stored a wrong value for it.
std::vector<CfgKey> allKeys() {
    return {CfgKey::version,   CfgKey::mainJar,    CfgKey::mainModule, CfgKey::mainClass,
            CfgKey::classPath, CfgKey::modulePath, CfgKey::runtimeDir, CfgKey::splashImage,
            CfgKey::memory,    CfgKey::arguments,  CfgKey::javaOptions};
}

// Asks for every section, including those the file never named, and so relies on sectionValues
// giving an empty map for them. A property that is present with an empty text still gets an entry,
// which lets NameWithoutValue tell "set to nothing" from "not set".
Content contentOf(const CfgFile& cfgFile) {
    Content content;
    for (const CfgSection& section : allSections()) {
        const CfgFile::KeyValues& values = cfgFile.sectionValues(section);
        for (const CfgKey& key : allKeys()) {
            const auto found = values.find(key);
            if (found != values.end()) {
                // The names and values are copied, so the result stays valid after the CfgFile is
                // gone; callers pass temporaries straight from CfgFile::load.
                content[{section.name(), key.name()}] = found->second;
            }
        }
    }
    return content;
}

// Goes through a real file, so opening, block reading and decoding are tested along with the
// parsing. The bytes are a std::string and may hold any value. A second call with the same
// directory uses the same path.
CfgFile loadBytes(const TempDir& dir, const std::string& bytes) {
    return CfgFile::load(dir.writeFile(L"app\\Demo.cfg", bytes));
}

// The message of the launcher error that loading raises, without its location.
std::string loadingError(const tstring& path) {
    // Just the launcher's own error type is caught. Any other exception leaves the function and
    // fails the test through the framework, so a wrong error type cannot pass for the right one.
    try {
        CfgFile::load(path);
    } catch (const LxError<std::runtime_error>& e) {
        return e.plainMessage();
    }
    // ADD_FAILURE does not stop the test, so an empty message is returned and the caller's
    // comparison fails as well.
    ADD_FAILURE() << "no error";
    return {};
}

// One input and the complete content expected from it; whatever the expected map does not list
// must be absent.
struct ParseCase {
    const char* name;
    std::string bytes;
    Content expected;
};

// The test framework finds this overload by argument-dependent lookup, so it must stay in the
// namespace of ParseCase. Without it a failure would dump the fields, which for LongLine means
// 100000 characters.
void PrintTo(const ParseCase& parseCase, std::ostream* os) {
    *os << parseCase.name;
}

class CfgFileParsing : public testing::TestWithParam<ParseCase> {};

// Every case gets a directory of its own, so no file is left over from the case before.
TEST_P(CfgFileParsing, Content) {
    TempDir dir;
    EXPECT_EQ(contentOf(loadBytes(dir, GetParam().bytes)), GetParam().expected);
}

// The section name as it stands in the keys that contentOf builds; it has to equal the text of
// CfgSection::Application.name().
const tstring app = L"Application";

INSTANTIATE_TEST_SUITE_P(
    Cases, CfgFileParsing,
    testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"OnlyCommentsAndBlankLines", ";x\n\n;[Application]\n;app.mainjar=a\n\n", {}},
        ParseCase{"LfLineEnds",
                  "[Application]\napp.mainjar=a.jar\napp.classpath=b",
                  {{{app, L"app.mainjar"}, {L"a.jar"}}, {{app, L"app.classpath"}, {L"b"}}}},
        ParseCase{"CrLfLineEnds",
                  "[Application]\r\napp.mainjar=a.jar\r\napp.classpath=b\r\n",
                  {{{app, L"app.mainjar"}, {L"a.jar"}}, {{app, L"app.classpath"}, {L"b"}}}},
        ParseCase{"LoneCrStays",
                  "[Application]\r\napp.mainjar=a\rb\r\r\napp.classpath=c\r",
                  {{{app, L"app.mainjar"}, {L"a\rb\r"}}, {{app, L"app.classpath"}, {L"c\r"}}}},
        ParseCase{"CtrlZEndsInput",
                  "[Application]\napp.mainjar=ab\x1A"
                  "cd\napp.classpath=x\n",
                  {{{app, L"app.mainjar"}, {L"ab"}}}},
        ParseCase{"CtrlZOnItsOwnLine",
                  "[Application]\r\napp.mainjar=a\r\n\x1A\r\napp.classpath=x\r\n",
                  {{{app, L"app.mainjar"}, {L"a"}}}},
        // Only a mark at the very start is skipped; one further on is text.
        ParseCase{"ByteOrderMarkSkipped",
                  "\xEF\xBB\xBF[Application]\napp.mainjar=a\n\xEF\xBB\xBF"
                  "app.mainclass=b\n",
                  {{{app, L"app.mainjar"}, {L"a"}}}},
        ParseCase{"NothingTrimmed",
                  "[Application]\napp.mainjar = a.jar\napp.mainclass= Main \n app.classpath=x\n",
                  {{{app, L"app.mainclass"}, {L" Main "}}}},
        ParseCase{"NameWithoutValue",
                  "[Application]\napp.splash\napp.mainjar=\n",
                  {{{app, L"app.splash"}, {L""}}, {{app, L"app.mainjar"}, {L""}}}},
        ParseCase{"EqualsInNameAndValue",
                  "[JavaOptions]\n=x\njava-options\\=a=b\njava-options=-Dx=y\\=z\n",
                  {{{L"JavaOptions", L"java-options"}, {L"-Dx=y\\=z"}}}},
        ParseCase{"TextAfterClosingBracketIgnored",
                  "[Application]x [y\napp.mainjar=a\n",
                  {{{app, L"app.mainjar"}, {L"a"}}}},
        ParseCase{"UnknownSectionNames",
                  "[Application]]\napp.mainjar=a\n[ Application ]\napp.mainjar=b\n[]\n"
                  "app.mainjar=c\n[application]\napp.mainjar=d\n",
                  {}},
        ParseCase{"HashIsNoComment",
                  "[Application]\n#app.mainjar=a\n;app.mainclass=b\napp.classpath=c;d\n",
                  {{{app, L"app.classpath"}, {L"c;d"}}}},
        ParseCase{"RepeatedPropertiesAppend",
                  "[JavaOptions]\njava-options=-Da\njava-options=-Db\n[Application]\n"
                  "app.mainjar=a.jar\napp.mainjar=b.jar\n",
                  {{{L"JavaOptions", L"java-options"}, {L"-Da", L"-Db"}},
                   {{app, L"app.mainjar"}, {L"a.jar", L"b.jar"}}}},
        ParseCase{"RepeatedSectionReplaces",
                  "[Application]\napp.mainjar=a.jar\n[JavaOptions]\n[Application]\n"
                  "app.classpath=c\n",
                  {{{app, L"app.classpath"}, {L"c"}}}},
        ParseCase{"RepeatedSectionWithoutPropertiesKeeps",
                  "[Application]\napp.mainjar=a.jar\n[Application]\nunknown=x\n",
                  {{{app, L"app.mainjar"}, {L"a.jar"}}}},
        ParseCase{"PropertiesOutsideKnownSectionsIgnored",
                  "app.mainjar=a\n[Other]\napp.mainclass=b\n[ArgOptions]\narguments=c\n",
                  {{{L"ArgOptions", L"arguments"}, {L"c"}}}},
        ParseCase{"AnyKnownPropertyInAnyKnownSection",
                  "[JavaOptions]\napp.mainjar=a\n[AppCDSJavaOptions]\njava-options=b\n"
                  "[AppCDSGenerateCacheJavaOptions]\napp.version=1\napp.memory=2\n",
                  {{{L"JavaOptions", L"app.mainjar"}, {L"a"}},
                   {{L"AppCDSJavaOptions", L"java-options"}, {L"b"}},
                   {{L"AppCDSGenerateCacheJavaOptions", L"app.version"}, {L"1"}},
                   {{L"AppCDSGenerateCacheJavaOptions", L"app.memory"}, {L"2"}}}},
        ParseCase{"Utf8Decoded",
                  "[Application]\napp.mainjar=\xC3\xA9\xE2\x82\xAC.jar\n",
                  {{{app, L"app.mainjar"}, {L"\u00E9\u20AC.jar"}}}},
        // Saved in the ANSI code page: a header line that is no UTF-8 still selects its
        // section, a value still counts.
        ParseCase{"LinesThatAreNoUtf8ReadInTheAnsiCodePage",
                  "[Application]\napp.mainjar=caf\xE9.jar\n[JavaOptions]\xE9\n"
                  "java-options=-Dx=\xE2\x82\n",
                  {{{app, L"app.mainjar"}, {tstrings::fromAnsiCodePage("caf\xE9.jar")}},
                   {{L"JavaOptions", L"java-options"},
                    {L"-Dx=" + tstrings::fromAnsiCodePage("\xE2\x82")}}}},
        ParseCase{"LongLine",
                  "[Application]\napp.classpath=" + std::string(100000, 'x') + "\n",
                  {{{app, L"app.classpath"}, {tstring(100000, L'x')}}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CfgFileLoading, MissingClosingBracketNamesTheLineCountingEveryLine) {
    TempDir dir;
    const tstring path = dir.writeFile(
        L"Demo.cfg", "[Application]\r\n\r\n;comment\r\napp.mainjar=a\r\n[Application\r\n");
    EXPECT_EQ(loadingError(path),
              "Error parsing [" + tstrings::toUtf8(path) + "] file at 5: Missing ']' character");
}

TEST(CfgFileLoading, MissingFileAndDirectoryFailToOpen) {
    TempDir dir;
    // makeDir creates a directory with the config file's name while the list is built, so both
    // paths exist in their intended state before the first load.
    for (const tstring& path : {dir / L"missing.cfg", dir.makeDir(L"Demo.cfg")}) {
        try {
            CfgFile::load(path);
            ADD_FAILURE() << "no error for " << tstrings::toUtf8(path);
        } catch (const LxError<std::runtime_error>& e) {
            // Taken first in the handler, before the conversions and comparisons below can disturb
            // the runtime library's last error, from which the expected message is made.
            const std::string runtimeErrorText = lastRuntimeErrorText();
            EXPECT_FALSE(runtimeErrorText.empty());
            EXPECT_EQ(std::string(e.plainMessage()),
                      "Error opening \"" + tstrings::toUtf8(path) + "\" file: " + runtimeErrorText);
            // plainMessage leaves the location out, so the function name is looked for in what(),
            // which carries it.
            EXPECT_NE(std::string(e.what()).find("CfgFile::load(): Error opening"),
                      std::string::npos);
        }
    }
}

// Notepad's "Unicode" and "Unicode big endian", UTF-16 without a byte-order mark, and
// a NUL byte: read as UTF-8 they would lose settings without a word, or cut a value
// short at the NUL (a runtime path that names another directory than the one written).
TEST(CfgFileLoading, FilesThatAreNoTextAreRefusedNamingTheFile) {
    // The lengths are given because a std::string made from a bare literal ends at the first NUL.
    // In the third case the 15 characters of "[Application]" with its line end take two bytes
    // each, which makes 30; with no mark at the start, the reader has to recognise UTF-16 by the
    // NUL bytes.
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {std::string("\xFF\xFE[\0A\0", 6), "it is saved as UTF-16; save it as UTF-8"},
        {std::string("\xFE\xFF\0[\0A", 6), "it is saved as UTF-16; save it as UTF-8"},
        {std::string("[\0A\0p\0p\0l\0i\0c\0a\0t\0i\0o\0n\0]\0\r\0\n\0", 30),
         "it looks saved as UTF-16 without a byte-order mark; save it as UTF-8"},
        {std::string("[Application]\r\napp.mainjar=a.jar\r\napp.runtime=\0\0\0\r\n", 52),
         "line 3 holds a NUL byte, which no text may hold"},
    };
    TempDir dir;
    for (const auto& [bytes, why] : cases) {
        // All cases share one path, so each write replaces the content of the case before, and the
        // message can differ only in its reason.
        const tstring path = dir.writeFile(L"Demo.cfg", bytes);
        try {
            CfgFile::load(path);
            ADD_FAILURE() << "no error for " << testing::PrintToString(bytes);
        } catch (const LxError<std::runtime_error>& e) {
            EXPECT_EQ(std::string(e.plainMessage()),
                      "Failed to read \"" + tstrings::toUtf8(path) + "\" file: " + why);
            EXPECT_NE(std::string(e.what()).find("CfgFile::load(): "), std::string::npos);
        }
    }
}

// The trace tells why a setting did not take. The long line puts the later lines
// into another block of the reader; their numbers still count every line.
TEST(CfgFileLoading, IgnoredLinesAreWarnedWithFileAndLine) {
    TempDir dir;
    const std::string longLine = "app.classpath=" + std::string(100000, 'x');
    // The lines count as follows: 1 a property before any header, 2 [Application], 3 the long
    // line, 4 the name with a trailing space, 5 the comment, 6 blank, 7 app.mainclass, 8 and 9 the
    // AppCDS section and its option, 10 [application], 11 its property, 12 [JavaOptions] with a
    // stray byte, 13 its option. Inserting a line shifts the numbers expected below.
    const tstring path = dir.writeFile(
        L"Demo.cfg", "app.mainjar=a\r\n[Application]\r\n" + longLine +
                         "\r\napp.mainjar =b\r\n;caf\xE9\r\n\r\napp.mainclass=caf\xE9\r\n"
                         "[AppCDSJavaOptions]\r\njava-options=-Xshare:auto\r\n[application]\r\n"
                         "app.mainjar=c\r\n[JavaOptions]\xE9\r\njava-options=-Dx\r\n");
    RecordingLogAppender log;
    // The recording sink is current just inside this function, so the logger has its former sink
    // back before the assertions run, while the records stay in log.
    const Content content = [&] {
        ScopedLogAppender useLog(log);
        return contentOf(CfgFile::load(path));
    }();

    const tstring file = L" of \"" + path + L"\": ";
    EXPECT_EQ(log.messages(LogLevel::Warning),
              (std::vector<tstring>{
                  L"Ignored line 1" + file + L"it comes before the first section header",
                  L"Ignored line 4" + file + L"the property name \"app.mainjar \" is unknown",
                  L"Ignored line 10" + file +
                      L"the section [application] is unknown, and so its properties are ignored",
              }));
    // A line read in the ANSI code page is traced, a comment never is.
    const tstring inAnsiCodePage = L"\" is not valid UTF-8; read in the ANSI code page " +
                                   std::to_wstring(tstrings::activeAnsiCodePage());
    EXPECT_EQ(log.messages(LogLevel::Trace),
              (std::vector<tstring>{L"Line 7 of \"" + path + inAnsiCodePage,
                                    L"Line 12 of \"" + path + inAnsiCodePage}));
    // The two trace records and the warnings must be all there is, so a record at some other level
    // fails here.
    EXPECT_EQ(log.messages().size(), log.messages(LogLevel::Warning).size() + 2);
    for (const LogRecord& record : log.records) {
        EXPECT_EQ(record.function, L"CfgFile::load");
    }
    EXPECT_EQ(content,
              (Content{{{app, L"app.classpath"}, {tstrings::fromUtf8(longLine.substr(14))}},
                       {{app, L"app.mainclass"}, {tstrings::fromAnsiCodePage("caf\xE9")}},
                       {{L"AppCDSJavaOptions", L"java-options"}, {L"-Xshare:auto"}},
                       {{L"JavaOptions", L"java-options"}, {L"-Dx"}}}));
}

// Fills two sections, so an expansion that handled [Application] alone would be noticed.
CfgFile fileWithValues(const tstring_list& classPath, const tstring_list& javaOptions) {
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::classPath, classPath);
    cfgFile.replaceValues(CfgSection::JavaOptions, CfgKey::javaOptions, javaOptions);
    return cfgFile;
}

// The value is used twice by the test, as it stands and behind "-Dx=", and expected must hold for
// both positions.
struct MacroCase {
    const char* name;
    CfgFile::MacroTable macros;
    tstring value;
    tstring expected;
};

// Keeps failure output to the case name, as for ParseCase.
void PrintTo(const MacroCase& macroCase, std::ostream* os) {
    *os << macroCase.name;
}

class CfgFileMacros : public testing::TestWithParam<MacroCase> {};

// withMacrosExpanded returns a new CfgFile. The second comparison makes sure that the source still
// holds the unexpanded values.
TEST_P(CfgFileMacros, Expansion) {
    const CfgFile source = fileWithValues({GetParam().value}, {L"-Dx=" + GetParam().value});
    const CfgFile expanded = source.withMacrosExpanded(GetParam().macros);
    EXPECT_EQ(contentOf(expanded),
              (Content{{{app, L"app.classpath"}, {GetParam().expected}},
                       {{L"JavaOptions", L"java-options"}, {L"-Dx=" + GetParam().expected}}}));
    EXPECT_EQ(contentOf(source),
              (Content{{{app, L"app.classpath"}, {GetParam().value}},
                       {{L"JavaOptions", L"java-options"}, {L"-Dx=" + GetParam().value}}}));
}

// Within a pass the macros are replaced one after another, and passes repeat until one ends with
// the text it began with. For "$ROOTDIR;$BINDIR" the first pass gives "$BINDIR\r;$APPDIR\b", the
// second "$APPDIR\b\r;C:\A\b" and the third the expected text. Swapping settles at once because
// "$A" becomes "$B" and then "$A" again inside one pass. Comparing after each single macro instead
// of each pass would change these results.
INSTANTIATE_TEST_SUITE_P(
    Cases, CfgFileMacros,
    testing::Values(
        MacroCase{"InsideLongerWords",
                  {{L"$APPDIR", L"C:\\A"}},
                  L"$APPDIR\\lib;$APPDIRX",
                  L"C:\\A\\lib;C:\\AX"},
        MacroCase{"ReplacementNamingALaterMacro",
                  {{L"$APPDIR", L"$BINDIR\\app"}, {L"$BINDIR", L"C:\\B"}},
                  L"$APPDIR\\a.jar",
                  L"C:\\B\\app\\a.jar"},
        // Each link of this chain needs a pass of its own.
        MacroCase{
            "ReplacementsNamingEarlierMacros",
            {{L"$APPDIR", L"C:\\A"}, {L"$BINDIR", L"$APPDIR\\b"}, {L"$ROOTDIR", L"$BINDIR\\r"}},
            L"$ROOTDIR;$BINDIR",
            L"C:\\A\\b\\r;C:\\A\\b"},
        MacroCase{
            "SwappingMacrosSettleAfterOnePass", {{L"$A", L"$B"}, {L"$B", L"$A"}}, L"$A", L"$A"},
        // Under an image root ending in "$BIN", each pass makes one more "$BINDIR"
        // of the value's "DIR"s: it settles on the fifth pass.
        MacroCase{"SettlesAfterMorePassesThanMacros",
                  {{L"$APPDIR", L"C:\\x$BIN\\app"},
                   {L"$BINDIR", L"C:\\x$BIN"},
                   {L"$ROOTDIR", L"C:\\x$BIN"}},
                  L"$BINDIRDIRDIRDIR",
                  L"C:\\xC:\\xC:\\xC:\\x$BIN"},
        // Names that overlap: the third pass takes "b$" out and builds the same text
        // again, which ends the expansion with names still in it.
        MacroCase{"PassThatRebuildsItsTextSettles",
                  {{L"b$", L""}, {L"baa", L"$bbaa"}},
                  L"baaba",
                  L"$b$bbaaba"},
        MacroCase{"EmptyNameChangesNothing",
                  {{L"", L"x"}, {L"$APPDIR", L"C:\\A"}},
                  L"a$APPDIR",
                  L"aC:\\A"},
        MacroCase{"NoMacros", {}, L"$APPDIR", L"$APPDIR"}),
    [](const testing::TestParamInfo<MacroCase>& info) { return std::string(info.param.name); });

// A replacement that brings its own name back, directly or through another macro,
// as under an image directory whose name holds "$APPDIR"; replacements that go round
// without growing.
TEST(CfgFileMacrosNotSettling, FailNamingTheProperty) {
    // The first two tables make the text longer on every pass. The third keeps its length:
    // "$APPDIR" ends the first pass as "$BINDIR" and the second as "$APPDIR" again, so two
    // neighbouring passes never agree. A check for growing text alone would miss it.
    const std::vector<CfgFile::MacroTable> tables = {
        {{L"$APPDIR", L"C:\\$APPDIR\\app"}, {L"$BINDIR", L"C:\\b"}},
        {{L"$APPDIR", L"$BINDIR\\app"}, {L"$BINDIR", L"C:\\$APPDIR"}},
        {{L"$APPDIR", L"$ROOTDIR"}, {L"$BINDIR", L"$APPDIR"}, {L"$ROOTDIR", L"$BINDIR"}},
    };
    for (const CfgFile::MacroTable& macros : tables) {
        CfgFile cfgFile;
        cfgFile.replaceValues(CfgSection::Application, CfgKey::mainJar, {L"a.jar"});
        // The property without macros and the harmless first value "x" are there so that the
        // message has to pick out the right property and the right one of its values.
        cfgFile.replaceValues(CfgSection::ArgOptions, CfgKey::arguments, {L"x", L"$APPDIR\\a.jar"});
        try {
            cfgFile.withMacrosExpanded(macros);
            ADD_FAILURE() << "no error";
        } catch (const LxError<std::runtime_error>& e) {
            // The value is quoted as it was before the expansion, not as the text that the passes
            // had reached.
            EXPECT_STREQ(e.plainMessage(),
                         "Expanding the macros of property \"arguments\" in section \"ArgOptions\" "
                         "does not terminate (value \"$APPDIR\\a.jar\")");
            EXPECT_NE(std::string(e.what()).find("CfgFile::withMacrosExpanded(): "),
                      std::string::npos);
        }
    }
}

// A value of megabytes must not become a message of megabytes.
TEST(CfgFileMacrosNotSettling, QuoteOnlyTheBeginningOfALongValue) {
    // The macro stands at the front, so the expansion fails, and the quoted part is the 8
    // characters of "$APPDIR\" followed by 192 of the x's, 200 in all, before the dots.
    const tstring longValue = L"$APPDIR\\" + tstring(100000, L'x');
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::Application, CfgKey::classPath, {longValue});
    try {
        cfgFile.withMacrosExpanded({{L"$APPDIR", L"C:\\$APPDIR"}});
        ADD_FAILURE() << "no error";
    } catch (const LxError<std::runtime_error>& e) {
        EXPECT_EQ(std::string(e.plainMessage()),
                  "Expanding the macros of property \"app.classpath\" in section \"Application\" "
                  "does not terminate (value \"" +
                      tstrings::toUtf8(longValue.substr(0, 200)) + "...\")");
    }
}

// The second call for arguments drops both a and b instead of appending x, unlike a property
// repeated in a file. Setting app.classpath after app.mainjar leaves the latter alone, so the
// replacement works on one property and not on its section.
TEST(CfgFileValues, ReplaceValuesAddsOrReplacesOneProperty) {
    CfgFile cfgFile;
    cfgFile.replaceValues(CfgSection::ArgOptions, CfgKey::arguments, {L"a", L"b"});
    cfgFile.replaceValues(CfgSection::Application, CfgKey::mainJar, {L"m.jar"});
    cfgFile.replaceValues(CfgSection::Application, CfgKey::classPath, {L"c"});
    cfgFile.replaceValues(CfgSection::ArgOptions, CfgKey::arguments, {L"x"});
    EXPECT_EQ(contentOf(cfgFile), (Content{{{L"ArgOptions", L"arguments"}, {L"x"}},
                                           {{app, L"app.mainjar"}, {L"m.jar"}},
                                           {{app, L"app.classpath"}, {L"c"}}}));
    // A section that was never filled can be asked for and gives an empty map, not an error.
    EXPECT_TRUE(cfgFile.sectionValues(CfgSection::JavaOptions).empty());
}

// An empty entry in a path list is kept, which shows as two separators in a row, and a single
// entry gets no separator.
TEST(CfgFileValues, LastValueAndPathList) {
    EXPECT_EQ(CfgFile::lastValue({L"a", L"b"}), L"b");
    EXPECT_EQ(CfgFile::joinPathList({L"a", L"", L"b"}), L"a;;b");
    EXPECT_EQ(CfgFile::joinPathList({L"a"}), L"a");
}

// Names are looked up by their exact text and compare and order by it; the
// expectations are the names' texts as the file format spells them.
TEST(CfgNames, LookUpAndCompareByTheirText) {
    for (const wchar_t* name : {L"Application", L"JavaOptions", L"AppCDSJavaOptions",
                                L"AppCDSGenerateCacheJavaOptions", L"ArgOptions"}) {
        EXPECT_EQ(CfgSection::fromName(name).name(), name);
    }
    // A shortened name, other letter case, a trailing space and an empty text must all miss. For
    // sections a miss gives a value with an empty name, not an exception.
    for (const wchar_t* unknown : {L"Applicatio", L"application", L"Application ", L""}) {
        EXPECT_EQ(CfgSection::fromName(unknown).name(), L"") << tstrings::toUtf8(unknown);
    }
    for (const wchar_t* name : {L"app.version", L"app.mainjar", L"app.mainmodule", L"app.mainclass",
                                L"app.classpath", L"app.modulepath", L"app.runtime", L"app.splash",
                                L"app.memory", L"arguments", L"java-options"}) {
        // Unlike a section, a property reports a miss by an empty optional, so the assertion below
        // has to stop the test before the optional is dereferenced.
        const std::optional<CfgKey> key = CfgKey::fromName(name);
        ASSERT_TRUE(key.has_value()) << tstrings::toUtf8(name);
        EXPECT_EQ(key->name(), name);
        // The lookup by UTF-8 bytes must find the same property as the one by wide text, for known
        // names here and for unknown ones in the next loop.
        const std::optional<CfgKey> fromBytes = CfgKey::fromUtf8Name(tstrings::toUtf8(name));
        ASSERT_TRUE(fromBytes.has_value()) << tstrings::toUtf8(name);
        EXPECT_EQ(fromBytes->name(), name);
    }
    // "app.main" is the common beginning of three known names, so a lookup that accepted a prefix
    // would be caught.
    for (const wchar_t* unknown : {L"JAVA-OPTIONS", L"app.mainjar ", L"app.main", L""}) {
        EXPECT_FALSE(CfgKey::fromName(unknown).has_value()) << tstrings::toUtf8(unknown);
        EXPECT_FALSE(CfgKey::fromUtf8Name(tstrings::toUtf8(unknown)).has_value());
    }

    // A value found by name equals the named constant, so code may compare sections without
    // minding where they came from.
    EXPECT_TRUE(CfgSection::Application == CfgSection::fromName(L"Application"));
    EXPECT_FALSE(CfgSection::Application == CfgSection::ArgOptions);
    EXPECT_TRUE(CfgSection::Application != CfgSection::NoSection);
    EXPECT_FALSE(CfgKey::mainJar != CfgKey::mainJar);
    // "AppCDSG..." before "AppCDSJ...", "app.mainc..." before "app.mainj...".
    EXPECT_TRUE(CfgSection::AppCDSGenerateCacheJavaOptions < CfgSection::AppCDSJavaOptions);
    // Checks the reverse direction as well, and below that a name is not less than itself: an
    // ordered container needs both of these to tell equal keys from different ones.
    EXPECT_FALSE(CfgSection::AppCDSJavaOptions < CfgSection::AppCDSGenerateCacheJavaOptions);
    EXPECT_FALSE(CfgSection::Application < CfgSection::Application);
    EXPECT_TRUE(CfgKey::mainClass < CfgKey::mainJar);
    EXPECT_FALSE(CfgKey::mainJar < CfgKey::mainClass);
}

} // namespace
