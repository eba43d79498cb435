// The installer source the image tool writes for an image: what it refuses, and that
// it names the same components the same way in every build.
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
#include "NameBasedUuid.h"
#include "WinTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const tstring upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F";

class InstallerSourceTest : public ::testing::Test {
protected:
    // An image of the GUI launcher branded with the given version.
    tstring layOutImage(const tstring& version, const tstring& name = L"image",
                        const tstring& productName = L"Probe") {
        AppImage image = testsupport::probeImage(L"Probe");
        image.branding.version = version;
        image.branding.vendor = L"Example Corp.";
        image.branding.productName = productName;
        return image.layOut(dir / name).rootDir;
    }

    InstallerRequest request(const tstring& imageDir) const {
        InstallerRequest request;
        request.imageDir = imageDir;
        request.upgradeCode = upgradeCode;
        return request;
    }

    void expectRefused(const InstallerRequest& request, const std::string& message) {
        try {
            InstallerSource source(request);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
    }

    const testsupport::TempDir dir;
};

TEST_F(InstallerSourceTest, RefusesWhatWindowsInstallerCannotTakeWithAMessageThatSaysWhy) {
    const tstring image = layOutImage(L"1.2.3");
    struct Case {
        const char* what;
        std::function<void(InstallerRequest&)> change;
        std::string message;
    };
    const std::string guidForm = "is no GUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    const Case cases[] = {
        {"a missing image", [&](InstallerRequest& r) { r.imageDir = dir / L"missing"; },
         "There is no application image in \"" + tstrings::toUtf8(dir / L"missing") + "\": no such directory"},
        {"a directory without a launcher", [&](InstallerRequest& r) { r.imageDir = image + L"\\app"; },
         "no NAME.exe with app\\NAME.cfg beside it"},
        {"no upgrade code", [](InstallerRequest& r) { r.upgradeCode = L""; }, guidForm},
        {"a short upgrade code", [](InstallerRequest& r) { r.upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F"; }, guidForm},
        {"a letter beyond F", [](InstallerRequest& r) { r.upgradeCode = L"6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6G"; }, guidForm},
        {"the nil GUID", [](InstallerRequest& r) { r.upgradeCode = L"{00000000-0000-0000-0000-000000000000}"; }, guidForm},
        {"an empty extension", [](InstallerRequest& r) { r.fileAssociations = {{L".", {}, {}}}; },
         "The file extension \".\" is not one"},
        {"an extension with a blank", [](InstallerRequest& r) { r.fileAssociations = {{L"my doc", {}, {}}}; },
         "The file extension \"my doc\" is not one"},
        {"a content type without a subtype",
         [](InstallerRequest& r) { r.fileAssociations = {{L"doc", {}, tstring(L"text")}}; },
         "The content type \"text\" is no MIME type"},
        {"a description with a line break",
         [](InstallerRequest& r) { r.fileAssociations = {{L"doc", tstring(L"two\nlines"), {}}}; },
         "cannot go into an installer: it holds a line break"},
        {"a missing license file", [&](InstallerRequest& r) { r.licenseFile = dir / L"LICENSE.txt"; },
         "The license file \"" + tstrings::toUtf8(dir / L"LICENSE.txt") + "\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerRequest changed = request(image);
        c.change(changed);
        expectRefused(changed, c.message);
    }
    for (const auto& fine : {L"6f1d2a3c-9b4e-4c7a-8d2f-1a2b3c4d5e6f", L"{6F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F}"}) {
        InstallerRequest given = request(image);
        given.upgradeCode = fine;
        EXPECT_NO_THROW(InstallerSource{given}) << tstrings::toUtf8(fine);
    }
}

TEST_F(InstallerSourceTest, TakesMajorAndMinorUpTo255AndABuildUpTo65535AndNotesAFourthField) {
    const std::string refusal = "cannot be an installer's version: Windows Installer takes X.Y.Z";
    struct Case {
        const wchar_t* version;
        bool taken;
    };
    const Case cases[] = {{L"255.255.65535", true}, {L"256.0.0", false}, {L"1.256.0", false},
                          {L"0.0.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.version));
        const tstring image = layOutImage(c.version, c.version);
        if (c.taken) {
            EXPECT_THAT(InstallerSource(request(image)).notes(), IsEmpty());
        } else {
            expectRefused(request(image), "The version \"" + tstrings::toUtf8(c.version) + "\" " + refusal);
        }
    }
    const InstallerSource fourFields(request(layOutImage(L"1.2.3.4", L"four")));
    ASSERT_EQ(fourFields.notes().size(), 1u);
    EXPECT_THAT(tstrings::toUtf8(fourFields.notes()[0]),
                HasSubstr("Windows Installer ignores the fourth field of the version 1.2.3.4"));
    EXPECT_THAT(fourFields.wxsText(dir.path()), HasSubstr("Version=\"1.2.3.4\""));
}

TEST_F(InstallerSourceTest, NotesAProductNameOutsideAscii) {
    const InstallerSource source(request(layOutImage(L"1.0.0", L"cafe", L"Caf\u00e9")));
    ASSERT_EQ(source.notes().size(), 1u);
    EXPECT_THAT(tstrings::toUtf8(source.notes()[0]), HasSubstr("holds characters outside ASCII"));
    EXPECT_THAT(source.wxsText(dir.path()), HasSubstr("Name=\"Caf\xc3\xa9\""));
}

// Every component GUID of the source, in order.
std::vector<std::string> componentGuids(const std::string& wxs) {
    static const std::regex guid("Guid=\"([0-9A-F-]{36})\"");
    std::vector<std::string> guids;
    for (std::sregex_iterator match(wxs.begin(), wxs.end(), guid), end; match != end; ++match) {
        guids.push_back((*match)[1].str());
    }
    return guids;
}

TEST_F(InstallerSourceTest, ComponentGuidsStayTheSameForTheSameUpgradeCodeScopeAndPaths) {
    const tstring image = layOutImage(L"1.0.0");
    const std::string first = InstallerSource(request(image)).wxsText(dir.path());
    EXPECT_THAT(first, HasSubstr("<Product Id=\"*\""));
    EXPECT_THAT(first, HasSubstr("UpgradeCode=\"" + tstrings::toUtf8(upgradeCode) + "\""));
    // A later version, laid out elsewhere, installs the same components.
    const tstring later = layOutImage(L"2.0.0", L"later");
    const std::string again = InstallerSource(request(later)).wxsText(dir.path());
    ASSERT_FALSE(componentGuids(first).empty());
    EXPECT_EQ(componentGuids(again), componentGuids(first));

    InstallerRequest otherProduct = request(image);
    otherProduct.upgradeCode = L"7F1D2A3C-9B4E-4C7A-8D2F-1A2B3C4D5E6F";
    InstallerRequest perUser = request(image);
    perUser.scope = InstallScope::PerUser;
    for (const InstallerRequest& other : {otherProduct, perUser}) {
        const std::vector<std::string> guids = componentGuids(InstallerSource(other).wxsText(dir.path()));
        EXPECT_GE(guids.size(), componentGuids(first).size());
        for (const std::string& guid : componentGuids(first)) {
            EXPECT_THAT(guids, Not(Contains(guid)));
        }
    }
}

TEST(NameBasedUuid, MatchesTheKnownDigestsAndVersion5Uuids) {
    const auto hex = [](const std::array<std::uint8_t, 20>& digest) {
        std::string text;
        for (const std::uint8_t byte : digest) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 0xF];
        }
        return text;
    };
    EXPECT_EQ(hex(NameBasedUuid::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(NameBasedUuid::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(NameBasedUuid::sha1(std::string(1000, 'a'))),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // The DNS namespace of RFC 4122 and a name in it.
    const auto dns = NameBasedUuid::parse(L"6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(dns);
    EXPECT_EQ(NameBasedUuid::format(NameBasedUuid::fromName(*dns, "python.org")),
              L"886313E1-3B8A-5372-9B90-0C9AEE199E5D");
}

} // namespace
