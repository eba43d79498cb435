// The installer source the image tool writes for an image: what it refuses, how it
// writes the packager's names into the package's columns, and that it names the same
// components the same way in every build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "InstallerSource.h"
#include "LauncherImage.h"
#include "WinTestSupport.h"

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Written in capitals and without braces because a test below looks for this very text in the
// UpgradeCode attribute.
const tstring upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F";

// Tests take the same path: brand a probe image, lay it out below dir, point a request at it, and
// build an InstallerSource from that request. GoogleTest creates a new fixture object for each
// test, so directory names such as "image" can recur from test to test.
class InstallerSourceTest : public ::testing::Test {
protected:
    // The GUI launcher's image of the given launcher name, branded as given.
    static AppImage brandedImage(const tstring& version, const tstring& productName = L"Probe",
                                 const tstring& vendor = L"Example Corp.",
                                 const tstring& launcherName = L"Probe") {
        // The launcher name decides what the files are called and the branding decides the
        // product's name and vendor, so a test can vary one without the other.
        AppImage image = testsupport::probeImage(launcherName);
        image.branding.version = version;
        image.branding.vendor = vendor;
        image.branding.productName = productName;
        return image;
    }

    // The name is the image's directory below dir. A test that lays out several images gives each
    // its own, so that files of one do not end up in another.
    tstring layOutImage(const tstring& version, const tstring& name = L"image",
                        const tstring& productName = L"Probe") {
        return brandedImage(version, productName).layOut(dir / name).rootDir;
    }

    // Sets only what a request cannot do without. Tests alter the returned copy, and the other
    // members keep their defaults.
    InstallerRequest request(const tstring& imageDir) const {
        InstallerRequest request;
        request.imageDir = imageDir;
        request.upgradeCode = upgradeCode;
        return request;
    }

    // The refusal has to come from the constructor, as no text is asked for here. ADD_FAILURE
    // throws no std::runtime_error of its own, so a request that is accepted is reported and not
    // mistaken for a refusal.
    void expectRefused(const InstallerRequest& request, const std::string& message) {
        try {
            InstallerSource source(request);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
    }

    // Tests also pass its path to wxsText, and the Source attributes then read relative to it, for
    // example image/app/Main$$1.class.
    const testsupport::TempDir dir;
};

TEST_F(InstallerSourceTest, RefusesWhatWindowsInstallerCannotTakeWithAMessageThatSaysWhy) {
    const tstring image = layOutImage(L"1.2.3");
    struct Case {
        const char* what;
        std::function<void(InstallerRequest&)> change;
        std::string message;
    };
    // Shared by the upgrade code cases: a missing, short, misspelt or nil GUID gets the same
    // explanation.
    const std::string guidForm = "is no GUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    const Case cases[] = {
        {"a missing image", [&](InstallerRequest& r) { r.imageDir = dir / L"missing"; },
         "There is no application image in \"" + tstrings::toUtf8(dir / L"missing") +
             "\": no such directory"},
        {"a directory without a launcher",
         [&](InstallerRequest& r) { r.imageDir = image + L"\\app"; },
         "no NAME.exe with app\\NAME.cfg beside it"},
        {"no upgrade code", [](InstallerRequest& r) { r.upgradeCode = L""; }, guidForm},
        {"a short upgrade code",
         [](InstallerRequest& r) { r.upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F"; }, guidForm},
        {"a letter beyond F",
         [](InstallerRequest& r) { r.upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6G"; },
         guidForm},
        {"the nil GUID",
         [](InstallerRequest& r) { r.upgradeCode = L"{00000000-0000-0000-0000-000000000000}"; },
         guidForm},
        {"an empty extension",
         [](InstallerRequest& r) {
             // The three fields are the extension, the description and the content type; the last
             // two are optional.
             r.fileAssociations = {{L".", {}, {}}};
         },
         "The file extension \".\" is not one"},
        {"an extension with a blank",
         [](InstallerRequest& r) {
             r.fileAssociations = {{L"my doc", {}, {}}};
         },
         "The file extension \"my doc\" is not one"},
        {"a content type without a subtype",
         [](InstallerRequest& r) {
             r.fileAssociations = {{L"doc", {}, tstring(L"text")}};
         },
         "The content type \"text\" is no MIME type"},
        {"a description with a line break",
         [](InstallerRequest& r) {
             r.fileAssociations = {{L"doc", tstring(L"two\nlines"), {}}};
         },
         "cannot go into an installer: it holds a line break"},
        {"a missing license file",
         [&](InstallerRequest& r) { r.licenseFile = dir / L"LICENSE.txt"; },
         "The license file \"" + tstrings::toUtf8(dir / L"LICENSE.txt") + "\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh valid request, so the one change it makes is the only
        // reason for a refusal.
        InstallerRequest changed = request(image);
        c.change(changed);
        expectRefused(changed, c.message);
    }
    // Lower case and braces are both accepted, so the nil GUID above, which is in braces, is
    // refused for its value and not for its spelling.
    for (const auto& fine :
         {L"6f1d2a3c-9b4e-4c7a-8d2f-1a2b3c4d5e6f", L"{6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F}"}) {
        InstallerRequest given = request(image);
        given.upgradeCode = fine;
        // The braces matter: as a statement, InstallerSource(given) would declare a new variable
        // called given instead of building a source from the request.
        EXPECT_NO_THROW(InstallerSource{given}) << tstrings::toUtf8(fine);
    }
}

TEST_F(InstallerSourceTest, TakesMajorAndMinorUpTo255AndABuildUpTo65535AndNotesAFourthField) {
    const std::string refusal = "cannot be an installer's version: Windows Installer takes X.Y.Z";
    struct Case {
        const wchar_t* version;
        bool taken;
    };
    // Each limit is tried at its last accepted value and the first two also one beyond: 255 is
    // taken and 256 refused, for the major and the minor version alike.
    const Case cases[] = {
        {L"255.255.65535", true}, {L"256.0.0", false}, {L"1.256.0", false}, {L"0.0.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.version));
        // The version doubles as the directory name, which keeps the images of the loop apart.
        const tstring image = layOutImage(c.version, c.version);
        if (c.taken) {
            EXPECT_THAT(InstallerSource(request(image)).notes(), IsEmpty());
        } else {
            expectRefused(request(image),
                          "The version \"" + tstrings::toUtf8(c.version) + "\" " + refusal);
        }
    }
    const InstallerSource fourFields(request(layOutImage(L"1.2.3.4", L"four")));
    // Stops the test unless there is exactly one note, since the next statement reads the first
    // one.
    ASSERT_EQ(fourFields.notes().size(), 1u);
    EXPECT_THAT(tstrings::toUtf8(fourFields.notes()[0]),
                HasSubstr("Windows Installer ignores the fourth field of the version 1.2.3.4"));
    // The note does not mean the field is dropped: the source still carries all four.
    EXPECT_THAT(fourFields.wxsText(dir.path()), HasSubstr("Version=\"1.2.3.4\""));
}

TEST_F(InstallerSourceTest, RefusesNamesAndTextsThatThePackageWouldLoseOrRename) {
    struct Case {
        const char* what;
        AppImage image;
        // A file of the image, relative to its root, created after the layout.
        tstring extraFile;
        // Description of the document type; empty in the cases that fail for another reason.
        std::optional<tstring> description;
        std::string message;
    };
    const std::string outside1252 =
        "cannot go into an installer: it holds characters outside code page 1252";
    // The expected messages spell out UTF-8 bytes, so they do not depend on the encoding the
    // compiler uses for narrow literals: U+0416 is D0 96. In the directory case the file inside
    // has a plain name, and the message has to name the directory.
    const Case cases[] = {
        {"a Cyrillic file name",
         brandedImage(L"1.0.0"),
         L"app\\\u0416\u0443\u043a.txt",
         {},
         "The name of \"app\\\xd0\x96\xd1\x83\xd0\xba.txt\" " + outside1252},
        {"a Greek directory name",
         brandedImage(L"1.0.0"),
         L"app\\\u0391\u03bb\u03c6\u03b1\\a.txt",
         {},
         "The name of \"app\\\xce\x91\xce\xbb\xcf\x86\xce\xb1\" " + outside1252},
        {"a Cyrillic product name",
         brandedImage(L"1.0.0", L"\u0416\u0443\u043a"),
         L"",
         {},
         "The text \"\xd0\x96\xd1\x83\xd0\xba\" " + outside1252},
        {"a Greek document type", brandedImage(L"1.0.0"), L"", tstring(L"\u0391\u03bb\u03c6\u03b1"),
         outside1252},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tstring imageName = L"image" + std::to_wstring(++n);
        const tstring image = c.image.layOut(dir / imageName).rootDir;
        if (!c.extraFile.empty()) {
            // Written after the layout, so the image description knows nothing of it. The refusal
            // shows that the names are taken from the directory on disk.
            dir.writeFile(imageName + L"\\" + c.extraFile, "x");
        }
        InstallerRequest given = request(image);
        given.fileAssociations = {{L"doc", c.description, {}}};
        expectRefused(given, c.message);
    }
    // What code page 1252 holds, beyond Latin-1 too, goes into the package's texts and
    // names, which the package declares to be in that code page, without a note.
    const AppImage western =
        brandedImage(L"1.0.0", L"Probe \u20ac \u2014 \u00e9", L"Example Corp.", L"Bj\u00f6rk");
    const tstring image = western.layOut(dir / L"western").rootDir;
    // Has to exist before the source is built below. U+0152, like the euro sign and the dash in
    // the product name, has a place in code page 1252 but none in Latin-1.
    dir.writeFile(L"western\\app\\Gr\u00f6\u00dfe \u0152uvre.properties", "x");
    const InstallerSource source(request(image));
    EXPECT_THAT(source.notes(), IsEmpty());
    const std::string wxs = source.wxsText(dir.path());
    // The literal is split because a hex escape takes in all the hex digits that follow: joined
    // up, \x9f and the letter e would be read as one number.
    EXPECT_THAT(wxs, HasSubstr("|Gr\xc3\xb6\xc3\x9f"
                               "e \xc5\x92uvre.properties\""));
    // The long name keeps its umlaut, but the short one cannot hold it. An underscore takes its
    // place, so even this five-letter name needs a short form with a number.
    EXPECT_THAT(wxs, HasSubstr("<File Id=\"LauncherExe\" Name=\"BJ_RK~1.EXE|Bj\xc3\xb6rk.exe\""));
}

// The first line of the source that holds the text, or "" when none does.
std::string lineWith(const std::string& wxs, const std::string& text) {
    const std::size_t at = wxs.find(text);
    if (at == std::string::npos) {
        return "";
    }
    // On the first line rfind finds no line break and returns npos; adding 1 wraps that to 0, the
    // start of the text.
    const std::size_t begin = wxs.rfind('\n', at) + 1;
    // Without a line break after the match the count becomes larger than what is left, and substr
    // stops at the end of the text.
    return wxs.substr(begin, wxs.find('\n', at) - begin);
}

TEST_F(InstallerSourceTest, EscapesBracketsInFormattedColumnsAndKeepsThemElsewhere) {
    // Product, vendor and launcher all carry brackets, so the same characters can be followed into
    // formatted and unformatted columns of one source.
    AppImage image = brandedImage(L"1.0.0", L"Demo [QA]", L"Acme [Labs]", L"Demo [QA]");
    InstallerRequest given = request(image.layOut(dir / L"image").rootDir);
    given.fileAssociations = {
        {L"demo", tstring(L"Demo [QA] file"), tstring(L"application/x-[demo]")}};
    const std::string wxs = InstallerSource(given).wxsText(dir.path());

    // The Registry table's keys, names and values are formatted.
    const std::string classes = "Key=\"Software\\Classes\\";
    // In formatted text Windows Installer takes [QA] for a reference to a property. A literal
    // bracket is therefore written as an escape of its own: [ becomes [\[] and ] becomes [\]].
    const std::string progId = "Demo [\\[]QA[\\]].demo";
    EXPECT_THAT(
        wxs,
        HasSubstr(
            "Key=\"Software\\Acme [\\[]Labs[\\]]\\Demo [\\[]QA[\\]]\" Name=\"StartMenuShortcut\""));
    EXPECT_THAT(wxs, HasSubstr(classes + ".demo\" Type=\"string\" Value=\"" + progId + "\""));
    EXPECT_THAT(wxs, HasSubstr(classes + ".demo\" Name=\"Content Type\" Type=\"string\" "
                                         "Value=\"application/x-[\\[]demo[\\]]\""));
    EXPECT_THAT(
        wxs, HasSubstr(classes + progId + "\" Type=\"string\" Value=\"Demo [\\[]QA[\\]] file\""));
    // This bracket must stay as it is: [#LauncherExe] is a real reference, which the installer
    // replaces with the path of the installed file. Escaping has to apply to the packager's text
    // only, not to the finished value.
    EXPECT_THAT(wxs, HasSubstr(classes + progId +
                               "\\DefaultIcon\" Type=\"string\" Value=\"[#LauncherExe],0\""));
    // The quotes keep paths with spaces together as one argument, and the shell puts the
    // document's path in place of %1. In the XML attribute they appear as &quot;.
    EXPECT_THAT(wxs, HasSubstr(classes + progId +
                               "\\shell\\open\\command\" Type=\"string\" "
                               "Value=\"&quot;[#LauncherExe]&quot; &quot;%1&quot;\""));
    // The product's name and vendor, the feature's title and the names of files,
    // folders and shortcuts are not.
    EXPECT_THAT(wxs, HasSubstr(" Name=\"Demo [QA]\" Language="));
    EXPECT_THAT(wxs, HasSubstr("Manufacturer=\"Acme [Labs]\" UpgradeCode="));
    EXPECT_THAT(wxs, HasSubstr("<Feature Id=\"Application\" Title=\"Demo [QA]\""));
    // The space is dropped and the bracket becomes an underscore, so Demo [QA] turns into DEMO_QA_
    // and its first six characters are DEMO_Q.
    EXPECT_THAT(wxs, HasSubstr("<Directory Id=\"INSTALLDIR\" Name=\"DEMO_Q~1|Demo [QA]\">"));
    EXPECT_THAT(wxs, HasSubstr("<File Id=\"LauncherExe\" Name=\"DEMO_Q~1.EXE|Demo [QA].exe\""));
    // Searched in the shortcut's own line, because the INSTALLDIR line holds the same Name text
    // and would satisfy a search of the whole source.
    EXPECT_THAT(lineWith(wxs, "<Shortcut Id=\"StartMenuShortcut\""),
                HasSubstr("Name=\"DEMO_Q~1|Demo [QA]\""));
}

TEST_F(InstallerSourceTest, WritesDollarSignsAsWixlReadsThemAndRefusesWhatItCannotRead) {
    // wixl reads a run of N dollar signs as N - 1 of them.
    const tstring image = layOutImage(L"1.0.0", L"image", L"US$5 $$ Tool");
    dir.writeFile(L"image\\app\\Main$1.class", "x");
    // Every run gains one dollar sign to make up for the one wixl takes away: US$5 $$ Tool is
    // written as US$$5 $$$ Tool.
    const std::string wxs = InstallerSource(request(image)).wxsText(dir.path());
    EXPECT_THAT(wxs, HasSubstr("<Product Id=\""));
    EXPECT_THAT(wxs, HasSubstr(" Name=\"US$$5 $$$ Tool\" Language="));
    EXPECT_THAT(wxs, HasSubstr("<Feature Id=\"Application\" Title=\"US$$5 $$$ Tool\""));
    // The name is shortened before the dollar signs are multiplied. The real short name is
    // US$5$$~1, eight characters, and only its written form is longer.
    EXPECT_THAT(lineWith(wxs, "<Shortcut Id=\"StartMenuShortcut\""),
                HasSubstr("Name=\"US$$5$$$~1|US$$5 $$$ Tool\""));
    EXPECT_THAT(
        wxs, HasSubstr("Name=\"MAIN$$1~1.CLA|Main$$1.class\" Source=\"image/app/Main$$1.class\""));
    // Nothing in the source may look like the start of a variable, neither the names nor the text
    // around them.
    EXPECT_THAT(wxs, Not(HasSubstr("$(")));

    // "$(" starts a variable whatever comes before it.
    expectRefused(request(layOutImage(L"1.0.0", L"variable", L"A $(B)")),
                  "The text \"A $(B)\" cannot go into an installer");
    const tstring withFile = layOutImage(L"1.0.0", L"file");
    dir.writeFile(L"file\\app\\a$(b).txt", "x");
    // The lambda covers both building the source and writing its text, so a refusal at either step
    // counts. expectRefused would accept only one from the constructor.
    EXPECT_THAT([&] { InstallerSource(request(withFile)).wxsText(dir.path()); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("a$(b).txt")));
}

TEST_F(InstallerSourceTest, KeepsThePackagersTextOutOfComments) {
    const InstallerSource source(request(layOutImage(L"1.0.0", L"image", L"A -- B")));
    const std::string wxs = source.wxsText(dir.path());
    // The dashes are allowed in an attribute, so the product name has to arrive there unchanged.
    EXPECT_THAT(wxs, HasSubstr(" Name=\"A -- B\" Language="));
    // XML forbids two dashes in a row inside a comment. [^] matches any character including line
    // breaks, which a dot would not, and the lazy *? ends each match at the nearest closing mark,
    // so two comments are not taken for one.
    static const std::regex comment("<!--([^]*?)-->");
    std::vector<std::string> bodies;
    for (std::sregex_iterator match(wxs.begin(), wxs.end(), comment), end; match != end; ++match) {
        bodies.push_back((*match)[1].str());
    }
    EXPECT_THAT(bodies, Each(Not(HasSubstr("--"))));
}

TEST_F(InstallerSourceTest, GivesEveryLongNameAShortNameUniqueInItsFolder) {
    const tstring image = layOutImage(L"1.0.0");
    // Three of the files compete for the base ABCDEF in app, one of them already under a short
    // name. The fourth sits in a folder whose own name is too long and has a space.
    for (const wchar_t* file : {L"app\\Abcdef long.txt", L"app\\Abcdef longer.txt",
                                L"app\\ABCDEF~1.TXT", L"app\\lib files\\a.jar"}) {
        dir.writeFile(L"image\\" + tstring(file), "x");
    }
    const std::string wxs = InstallerSource(request(image)).wxsText(dir.path());
    // The name that already is a short one keeps its number; the long ones take the next.
    EXPECT_THAT(wxs, HasSubstr("Name=\"ABCDEF~1.TXT\" Source="));
    // Number 1 is taken by a file that really has that name. Giving it out again would make two
    // files of the folder collide wherever short names are used.
    EXPECT_THAT(wxs, HasSubstr("Name=\"ABCDEF~2.TXT|Abcdef long.txt\" Source="));
    EXPECT_THAT(wxs, HasSubstr("Name=\"ABCDEF~3.TXT|Abcdef longer.txt\" Source="));
    EXPECT_THAT(wxs, HasSubstr("Name=\"LIBFIL~1|lib files\">"));
    // A name that is short already is written alone, without the bar and a second form, as for
    // Probe and app below.
    EXPECT_THAT(wxs, HasSubstr("Name=\"a.jar\" Source="));
    EXPECT_THAT(wxs, HasSubstr("<Directory Id=\"INSTALLDIR\" Name=\"Probe\">"));
    EXPECT_THAT(wxs, HasSubstr("Name=\"app\">"));
}

TEST_F(InstallerSourceTest, BothShortcutsStartTheApplicationInItsInstallationDirectory) {
    InstallerRequest given = request(layOutImage(L"1.0.0"));
    // Only this shortcut has to be asked for; the one in the start menu is expected without a
    // setting.
    given.desktopShortcut = true;
    const std::string wxs = InstallerSource(given).wxsText(dir.path());
    EXPECT_THAT(wxs, HasSubstr("<Directory Id=\"INSTALLDIR\" Name=\"Probe\">"));
    for (const char* shortcut : {"StartMenuShortcut", "DesktopShortcut"}) {
        // The target is a reference to the installed file, whereas the working directory is the
        // bare identifier of a Directory element. Looking at one line at a time makes sure that
        // each shortcut has both.
        EXPECT_THAT(lineWith(wxs, std::string("<Shortcut Id=\"") + shortcut + "\""),
                    HasSubstr("Target=\"[#LauncherExe]\" WorkingDirectory=\"INSTALLDIR\""))
            << shortcut;
    }
}

// Every component GUID of the source, in order.
std::vector<std::string> componentGuids(const std::string& wxs) {
    // Matches 32 capital hex digits with four hyphens. The product's Id and UpgradeCode attributes
    // are not picked up, since neither contains the text Guid=".
    static const std::regex guid("Guid=\"([0-9A-F-]{36})\"");
    std::vector<std::string> guids;
    // The default-constructed iterator called end marks the end of the matches.
    for (std::sregex_iterator match(wxs.begin(), wxs.end(), guid), end; match != end; ++match) {
        guids.push_back((*match)[1].str());
    }
    return guids;
}

// The product code of the source.
std::string productCode(const std::string& wxs) {
    static const std::regex code("<Product Id=\"([0-9A-F-]{36})\"");
    std::smatch match;
    // Empty when there is no match, so callers check for that before they compare two codes.
    return std::regex_search(wxs, match, code) ? match[1].str() : "";
}

// Windows Installer recognises a component by its GUID across versions and products. If an
// unchanged path got a new GUID, an upgrade would treat the file as a different component; if two
// products shared one, they would share its reference count.
TEST_F(InstallerSourceTest, ComponentGuidsStayTheSameForTheSameUpgradeCodeScopeAndPaths) {
    const tstring image = layOutImage(L"1.0.0");
    const std::string first = InstallerSource(request(image)).wxsText(dir.path());
    EXPECT_THAT(first, HasSubstr("UpgradeCode=\"" + tstrings::toUtf8(upgradeCode) + "\""));
    // A later version, laid out elsewhere, installs the same components as another
    // product; the same version laid out elsewhere is the same product.
    const tstring later = layOutImage(L"2.0.0", L"later");
    const std::string again = InstallerSource(request(later)).wxsText(dir.path());
    // Two empty lists would be equal as well, so the comparison below says something only once
    // GUIDs have been found.
    ASSERT_FALSE(componentGuids(first).empty());
    EXPECT_EQ(componentGuids(again), componentGuids(first));
    ASSERT_NE(productCode(first), "");
    // Components stay while the product changes: the version takes part in the product code but
    // not in the component GUIDs.
    EXPECT_NE(productCode(again), productCode(first));
    // The directory an image happens to lie in must not influence the product code, or building
    // the same version in another place would yield another product.
    EXPECT_EQ(
        productCode(
            InstallerSource(request(layOutImage(L"1.0.0", L"elsewhere"))).wxsText(dir.path())),
        productCode(first));

    InstallerRequest otherProduct = request(image);
    // Differs from the shared upgrade code in its first digit only, which has to be enough to
    // change all the component GUIDs.
    otherProduct.upgradeCode = L"7F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F";
    InstallerRequest perUser = request(image);
    // Same image and upgrade code as the first source, so the scope alone has to account for the
    // new GUIDs.
    perUser.scope = InstallScope::PerUser;
    for (const InstallerRequest& other : {otherProduct, perUser}) {
        const std::vector<std::string> guids =
            componentGuids(InstallerSource(other).wxsText(dir.path()));
        // Another scope may add components but not lose any. The check also rules out an empty
        // list, in which the search below would find nothing to object to.
        EXPECT_GE(guids.size(), componentGuids(first).size());
        for (const std::string& guid : componentGuids(first)) {
            EXPECT_THAT(guids, Not(Contains(guid)));
        }
    }
}

} // namespace
