#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NameBasedUuid.h"
#include "ToolPath.h"
#include "tstrings.h"

// Where an installer puts the application: under Program Files for every user of the
// machine, or under the user's own LocalAppData\Programs without elevation.
enum class InstallScope { PerMachine, PerUser };

// Documents of a file type that open with the application.
struct FileAssociation {
    // Without the dot: "demo" for *.demo.
    tstring extension;
    // What Explorer says the type is; "NAME document" when not given.
    std::optional<tstring> description;
    // The MIME type, "Content Type" of the extension; none when not given.
    std::optional<tstring> contentType;
};

// What a packager asks of the installer beyond what the image says of itself.
struct InstallerRequest {
    ToolPath imageDir;
    // Stays the same across the versions of one product: an installer replaces an
    // installed lower version of the same upgrade code.
    tstring upgradeCode;
    InstallScope scope = InstallScope::PerMachine;
    bool desktopShortcut = false;
    // A text installed beside the application.
    std::optional<ToolPath> licenseFile;
    std::vector<FileAssociation> fileAssociations;
};

// The source of a Windows Installer package (WiX 3) that installs an application
// image: the image's files, a Start-menu shortcut, optionally a desktop shortcut,
// the Add/Remove Programs entry with the launcher's icon and the file associations.
// It uses what both WiX 3 (candle, light) and wixl build: every component 64-bit,
// explicit component GUIDs, no user interface elements, a short name beside every
// long file, folder and shortcut name. The product code is derived from the upgrade
// code and the version, so that the same version is the same product in every build.
class InstallerSource {
public:
    // Reads the image: its launcher (NAME.exe beside app\NAME.cfg) and the product
    // name, vendor and version of the launcher's version block. Raises with a message
    // that names the fault for a missing image, a version Windows Installer cannot
    // compare, a malformed upgrade code or association, a missing license file, and the
    // first file or folder name or text outside code page 1252, which a package built
    // with wixl cannot carry.
    explicit InstallerSource(const InstallerRequest& request);

    // The WiX source, UTF-8, with the files named relative to the directory the
    // source is written to.
    std::string wxsText(const ToolPath& sourceDir) const;

    // Writes wxsText() to the file, creating its directory when missing.
    void writeTo(const ToolPath& wxsFile) const;

    // What the packager should know about the package: the fourth field of a version.
    const tstring_list& notes() const { return packagerNotes; }

    const tstring& productName() const { return product; }
    const tstring& version() const { return productVersion; }
    const tstring& manufacturer() const { return vendor; }
    NameBasedUuid::Bytes upgrade() const { return upgradeCode; }
    NameBasedUuid::Bytes productCode() const;

    // The name of the cabinet stream that holds the files, in the package.
    static tstring cabinetName() { return L"image.cab"; }
    // Every file the package carries, in the order of the source: the image's and the
    // license file.
    tstring_list carriedFiles() const;

private:
    InstallerRequest request;
    NameBasedUuid::Bytes upgradeCode{};
    tstring launcherName;
    tstring product;
    tstring vendor;
    tstring productVersion;
    // Every directory of the image, relative to its root ("" the root), parents first.
    tstring_list directories;
    // Every file of the image, relative to its root.
    tstring_list files;
    tstring_list packagerNotes;
};
