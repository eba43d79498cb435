// What the installer source is made of: name-based GUIDs, the versions of executables
// and installers, and the short names of the package's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "NameBasedUuid.h"
#include "ShortFileNames.h"
#include "VersionString.h"

using ::testing::HasSubstr;

namespace {

TEST(NameBasedUuid, MatchesTheKnownDigestsAndVersion5Uuids) {
    // Writes the high half of each byte first, so the 20 bytes give the usual 40 digits.
    const auto hex = [](const std::array<std::uint8_t, 20>& digest) {
        std::string text;
        for (const std::uint8_t byte : digest) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 0xF];
        }
        return text;
    };
    // The empty text and "abc" fit one 64-byte block of SHA-1. The 1000 letters below fill 15
    // blocks and 40 bytes of a sixteenth, which exercises the carrying of state from block to
    // block.
    EXPECT_EQ(hex(NameBasedUuid::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(NameBasedUuid::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(NameBasedUuid::sha1(std::string(1000, 'a'))),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // The DNS namespace of RFC 4122 and a name in it.
    const auto dns = NameBasedUuid::parse(L"6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // Ends the test here if parsing failed, because the next statement dereferences the result.
    ASSERT_TRUE(dns);
    // The name is hashed together with the namespace. The 5 that starts the third group is the
    // version, and the 9 that starts the fourth carries the variant bits.
    EXPECT_EQ(NameBasedUuid::format(NameBasedUuid::fromName(*dns, "python.org")),
              L"886313E1-3B8A-5372-9B90-0C9AEE199E5D");
}

TEST(VersionString, ReadsTheVersionsOfExecutablesAndOfInstallers) {
    struct Case {
        const wchar_t* text;
        // Empty when refused.
        std::vector<unsigned short> executable;
        // Empty stands for refused here too. That is unambiguous, as an accepted version has at
        // least three fields.
        std::vector<unsigned> installer;
    };
    // Executables get a fourth field of 0 when it is absent, while installers keep three. 256.0.0
    // suits an executable but not an installer, whose first two fields end at 255. Leading zeros
    // are read in 007 but refused in 000001, so six digits are too many whatever their value.
    const Case cases[] = {
        {L"1.2.3", {1, 2, 3, 0}, {1, 2, 3}},
        {L"1.2.3.4", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {L"0.0.0", {0, 0, 0, 0}, {0, 0, 0}},
        {L"007.0.10", {7, 0, 10, 0}, {7, 0, 10}},
        {L"255.255.65535.65535", {255, 255, 65535, 65535}, {255, 255, 65535, 65535}},
        {L"256.0.0", {256, 0, 0, 0}, {}},
        {L"1.256.0", {1, 256, 0, 0}, {}},
        {L"65535.65535.65535.65535", {65535, 65535, 65535, 65535}, {}},
        {L"1.0.65536", {}, {}},
        {L"1.0.0.65536", {}, {}},
        {L"100000.0.0", {}, {}},
        {L"000001.0.0", {}, {}},
        {L"1.2", {}, {}},
        {L"1.2.3.4.5", {}, {}},
        {L"1..3", {}, {}},
        {L"1.2.3.", {}, {}},
        {L".1.2.3", {}, {}},
        {L"", {}, {}},
        {L"1.2.x", {}, {}},
        {L"-1.2.3", {}, {}},
        {L"1.2.3 ", {}, {}},
        {L"+1.2.3", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.text));
        // The message has to quote the version as it was given, so that a packager can find the
        // wrong value.
        const std::string quoted = "The version \"" + tstrings::toUtf8(c.text) + "\" ";
        if (!c.executable.empty()) {
            EXPECT_EQ(VersionString::parseExecutableVersion(c.text), c.executable);
        } else {
            // ThrowsMessage calls what it is given, so the parse is wrapped in a lambda instead of
            // running before the matcher sees it.
            EXPECT_THAT(
                [&] { VersionString::parseExecutableVersion(c.text); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr(
                    quoted + "is not of the form X.Y.Z or X.Y.Z.W with numbers from 0 to 65535")));
        }
        if (!c.installer.empty()) {
            EXPECT_EQ(VersionString::parseInstallerVersion(c.text), c.installer);
        } else {
            EXPECT_THAT(
                [&] { VersionString::parseInstallerVersion(c.text); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr(
                    quoted + "cannot be an installer's version: Windows Installer takes X.Y.Z "
                             "(a fourth field is ignored) with major and minor versions up to "
                             "255 and a build number up to 65535")));
        }
    }
}

TEST(ShortFileNames, NamesEveryLongNameOnceAndLeavesShortNamesAlone) {
    struct Case {
        // Short names depend on the neighbours, so a case is a whole directory and not a single
        // name.
        tstring_list directory;
        // The value of each of its names, in order.
        tstring_list values;
    };
    // Spaces and inner dots are dropped, characters a short name cannot hold become underscores,
    // and six characters remain before the number: [a]+b,c;d=e turns into _A__B_C_D_E and then
    // _A__B_~1. Extensions are cut to three characters. Where nothing is left, as with "...", an
    // underscore stands in.
    const Case cases[] = {
        {{L"app", L"runtime", L"Demo.exe", L"LICENSE.txt", L"jli.dll", L"a_b-c{1}.$$$"},
         {L"app", L"runtime", L"Demo.exe", L"LICENSE.txt", L"jli.dll", L"a_b-c{1}.$$$"}},
        {{L"stovel-launcher.exe"}, {L"STOVEL~1.EXE|stovel-launcher.exe"}},
        {{L"a b.txt"}, {L"AB~1.TXT|a b.txt"}},
        {{L"x.html"}, {L"X~1.HTM|x.html"}},
        {{L"archive.tar.gz"}, {L"ARCHIV~1.GZ|archive.tar.gz"}},
        {{L".gitignore"}, {L"GITIGN~1|.gitignore"}},
        {{L"[a]+b,c;d=e.txt"}, {L"_A__B_~1.TXT|[a]+b,c;d=e.txt"}},
        {{L"...", L"a.b.c"}, {L"_~1|...", L"AB~1.C|a.b.c"}},
        // Files and folders of one directory share its names, in any case.
        {{L"Program data", L"Program files.txt", L"progra~1.txt", L"PROGRA~1"},
         {L"PROGRA~2|Program data", L"PROGRA~2.TXT|Program files.txt", L"progra~1.txt",
          L"PROGRA~1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(tstrings::join(c.directory, L", ")));
        // The whole directory is known before the first name is asked for. That is how PROGRA~1,
        // last in its list, keeps its name while "Program data", the first, moves on to PROGRA~2.
        const ShortFileNames names(c.directory);
        tstring_list values;
        for (const tstring& name : c.directory) {
            values.push_back(names.filenameValue(name));
        }
        EXPECT_EQ(values, c.values);
    }

    // From the tenth on, the base gives up a character for the number.
    tstring_list many;
    // All eleven names shorten to LONGNA with the extension TXT, so they compete for the same
    // numbers.
    for (int i = 1; i <= 11; ++i) {
        many.push_back(L"Long name " + std::to_wstring(i) + L".txt");
    }
    const ShortFileNames names(many);
    EXPECT_EQ(names.filenameValue(many[0]), L"LONGNA~1.TXT|Long name 1.txt");
    EXPECT_EQ(names.filenameValue(many[8]), L"LONGNA~9.TXT|Long name 9.txt");
    // LONGN~10 is exactly eight characters: five letters, the tilde and two digits. A sixth letter
    // would make nine.
    EXPECT_EQ(names.filenameValue(many[9]), L"LONGN~10.TXT|Long name 10.txt");
    EXPECT_EQ(names.filenameValue(many[10]), L"LONGN~11.TXT|Long name 11.txt");
}

} // namespace
