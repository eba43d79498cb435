// Options files of the image tool: "@FILE" on its command line stands for the
// arguments the file holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "OptionsFile.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drops the origins, so that a test can compare the arguments alone.
tstring_list texts(const OptionsFile::Arguments& args) {
    tstring_list result;
    for (const OptionsFile::Argument& arg : args) {
        result.push_back(arg.text);
    }
    return result;
}

// Each case pairs a file's text with the arguments it must give. Only a blank or a line end
// outside quotes ends an argument, so a quoted part joins what stands around it.
TEST(OptionsFileParse, SplitsAtBlanksKeepsQuotedBlanksAndSkipsComments) {
    struct Case {
        const char* text;
        tstring_list args;
    };
    // A backslash is an ordinary character, even before a quote: lib\"my app".jar keeps the
    // backslash, and the quote still opens. A # starts a comment only as the first character of a
    // line that is not blank; later in the line it is an argument like the others.
    const Case cases[] = {
        {"", {}},
        {"--name Hello\r\n--dest\tout\n", {L"--name", L"Hello", L"--dest", L"out"}},
        {"--vendor \"Example Corp.\"", {L"--vendor", L"Example Corp."}},
        {"--vendor 'Example \"Q\" Corp.'", {L"--vendor", L"Example \"Q\" Corp."}},
        {"--argument \"it's\"", {L"--argument", L"it's"}},
        {"--argument \"\"", {L"--argument", L""}},
        {"--class-path $APPDIR\\lib\\\"my app\".jar",
         {L"--class-path", L"$APPDIR\\lib\\my app.jar"}},
        {"# the product\n  # indented comment\n--name Hello # not a comment",
         {L"--name", L"Hello", L"#", L"not", L"a", L"comment"}},
        {"\xEF\xBB\xBF--product-name \xC3\xA9t\xC3\xA9", {L"--product-name", L"\u00e9t\u00e9"}},
        {"last-line-without-end", {L"last-line-without-end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts(OptionsFile::parse(c.text, L"product.options")), c.args);
    }
}

TEST(OptionsFileParse, RefusesAnOpenQuoteAndTextThatIsNotUtf8NamingTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"--name Hello\n--vendor \"Example Corp.\n\"", "line 2: the quote \" is not closed"},
        {"--vendor 'Example", "line 1: the quote ' is not closed"},
        {"--name\n--product-name \xC3", "line 2: the text is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            OptionsFile::parse(c.text, L"product.options");
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Options file \"product.options\", "));
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(OptionsFileExpand, ReplacesEachFileArgumentInPlaceAndNothingElse) {
    const testsupport::TempDir dir;
    const tstring first = dir.writeFile(L"first.options", "--name Hello\n");
    // The argument @literal comes out of a file and stays as it is: files are expanded one level
    // deep, so none can pull in another. The lone @ on the command line names no file and also
    // stays.
    const tstring second = dir.writeFile(L"second.options", "--argument @literal\n");
    const OptionsFile::Arguments args =
        OptionsFile::expand({L"--dest", L"out", L"@" + first, L"@" + second, L"@"});
    EXPECT_THAT(texts(args), ElementsAre(L"--dest", L"out", L"--name", L"Hello", L"--argument",
                                         L"@literal", L"@"));
    // Where each came from, for the messages that refuse one.
    EXPECT_EQ(args[1].origin, L"");
    // The two files add two arguments each, so index 3 is Hello from the first and index 5 is
    // @literal from the second. Arguments given directly have an empty origin.
    EXPECT_EQ(args[3].origin, L"Options file \"" + first + L"\", line 1");
    EXPECT_EQ(args[5].origin, L"Options file \"" + second + L"\", line 1");
}

TEST(OptionsFileExpand, AMissingFileIsAnError) {
    const testsupport::TempDir dir;
    // The path lies in a newly made directory, so nothing can exist there. The argument must not
    // be passed on as plain text when its file cannot be read.
    EXPECT_THROW(OptionsFile::expand({L"@" + (dir / L"missing.options")}), std::runtime_error);
}

} // namespace
