#include "InstallerSource.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <system_error>

#include "CodePage1252.h"
#include "ErrorHandling.h"
#include "ExecutableBranding.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "ShortFileNames.h"
#include "SourceTree.h"
#include "VersionString.h"
#include "WindowsNames.h"
#include "WixSource.h"

namespace fs = std::filesystem;

using FileOperations::fromFileSystemPath;

namespace {

const tstring appDirName = L"app";
// The file id of the launcher, which shortcuts and the association's verb name.
const tstring launcherFileId = L"LauncherExe";
const tstring installDirId = L"INSTALLDIR";

[[noreturn]] void refuse(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

tstring lowerCase(tstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The launcher of an image: the one NAME.exe in its root with app\NAME.cfg beside it.
tstring findLauncherName(const ToolPath& imageDir) {
    if (imageDir.target() != ToolPath::Kind::Directory) {
        refuse(tstrings::TextBuilder() << L"There is no application image in \""
                                       << imageDir.asGiven() << L"\": no such directory");
    }
    tstring_list names;
    std::error_code error;
    for (fs::directory_iterator entry(imageDir.fsPath(), error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring file = fromFileSystemPath(entry->path().filename());
        const tstring name = FileUtils::withoutExtension(file);
        if (lowerCase(file) == lowerCase(name + L".exe") &&
            (imageDir / appDirName / (name + L".cfg")).target() == ToolPath::Kind::File) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        refuse(tstrings::TextBuilder()
               << L"There is no application image in \"" << imageDir.asGiven()
               << L"\": no NAME.exe with app\\NAME.cfg beside it");
    }
    if (names.size() > 1) {
        refuse(tstrings::TextBuilder()
               << L"The image \"" << imageDir.asGiven() << L"\" holds more than one launcher: "
               << tstrings::join(names, L".exe, ") << L".exe");
    }
    return names.front();
}

// What the launcher's version block says of a field the installer needs.
tstring versionString(const std::map<tstring, tstring>& strings, const tstring& field,
                      const tstring& option, const tstring& launcher) {
    const auto found = strings.find(field);
    if (found == strings.end() || found->second.empty()) {
        refuse(tstrings::TextBuilder() << L"The launcher \"" << launcher << L"\" names no " << field
                                       << L"; lay the image out with " << option);
    }
    return found->second;
}

// A file extension as the shell registers it: letters, digits, '-', '_' and further dots.
tstring checkedExtension(const tstring& given) {
    tstring extension = !given.empty() && given.front() == L'.' ? given.substr(1) : given;
    const bool plain =
        !extension.empty() && extension.back() != L'.' &&
        std::all_of(extension.begin(), extension.end(), [](wchar_t c) {
            return (c < 0x80 && std::iswalnum(c)) || c == L'-' || c == L'_' || c == L'.';
        });
    if (!plain) {
        refuse(tstrings::TextBuilder()
               << L"The file extension \"" << given
               << L"\" is not one: use letters, digits, '-' and '_', as in \"txt\" or \".txt\"");
    }
    return extension;
}

void checkContentType(const tstring& contentType) {
    const std::size_t slash = contentType.find(L'/');
    const bool wellFormed = slash != tstring::npos && slash > 0 && slash + 1 < contentType.size() &&
                            contentType.find(L'/', slash + 1) == tstring::npos &&
                            std::all_of(contentType.begin(), contentType.end(), [](wchar_t c) {
                                return c > 0x20 && c < 0x7F && c != L'"' && c != L'\\';
                            });
    if (!wellFormed) {
        refuse(tstrings::TextBuilder()
               << L"The content type \"" << contentType
               << L"\" is no MIME type of the form type/subtype, as in \"text/plain\"");
    }
}

// wixl writes every text of the package in code page 1252, which the package declares
// as its code page, and drops a text that code page cannot hold: a product without a
// name, a file installed under another name or none.
bool fitsPackageCodePage(const tstring& text) {
    return CodePage1252::holds(text);
}

void checkPackageText(const tstring& text) {
    Wix::checkCarried(text);
    if (!fitsPackageCodePage(text)) {
        refuse(tstrings::TextBuilder()
               << L"The text \"" << text
               << L"\" cannot go into an installer: it holds characters outside code page 1252 "
                  L"(Western European), the only one wixl writes a package's texts in, and "
                  L"would be lost");
    }
}

void checkFileName(const tstring& relative) {
    if (!fitsPackageCodePage(relative)) {
        refuse(tstrings::TextBuilder()
               << L"The name of \"" << relative
               << L"\" cannot go into an installer: it holds characters outside code page 1252 "
                  L"(Western European), the only one wixl writes a package's names in: the "
                  L"file would be installed under another name or not at all. Give it a name "
                  L"in Western European letters");
    }
}

// A name that holds no character that a file name cannot hold.
tstring fileNameOf(const tstring& text, const tstring& fallback) {
    return text.find_first_of(L"<>:\"/\\|?*") == tstring::npos && !text.empty() &&
                   text.back() != L'.' && text.back() != L' '
               ? text
               : fallback;
}

} // namespace

InstallerSource::InstallerSource(const InstallerRequest& request) : request(request) {
    const std::optional<NameBasedUuid::Bytes> code = NameBasedUuid::parse(request.upgradeCode);
    if (!code || *code == NameBasedUuid::Bytes{}) {
        refuse(tstrings::TextBuilder()
               << L"The upgrade code \"" << request.upgradeCode
               << L"\" is no GUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (hexadecimal "
                  L"digits, not all zero); make one once per product and keep it for every "
                  L"version");
    }
    upgradeCode = *code;

    launcherName = findLauncherName(request.imageDir);
    const tstring launcher = (request.imageDir / (launcherName + L".exe")).asGiven();
    const std::map<tstring, tstring> strings = readVersionStrings(launcher);
    product = versionString(strings, L"ProductName", L"--product-name", launcher);
    vendor = versionString(strings, L"CompanyName", L"--vendor", launcher);
    productVersion = versionString(strings, L"ProductVersion", L"--app-version", launcher);
    if (VersionString::parseInstallerVersion(productVersion).size() == 4) {
        packagerNotes.push_back(
            L"Windows Installer ignores the fourth field of the version " + productVersion +
            L" when it compares versions: a package that differs only there neither replaces "
            L"nor is refused by an installed one, it installs beside it. Raise one of the first "
            L"three fields for every release.");
    }

    // Texts that cannot go into the source are refused before anything is written.
    for (const tstring& text : {product, vendor}) {
        checkPackageText(text);
    }
    for (FileAssociation& association : this->request.fileAssociations) {
        association.extension = checkedExtension(association.extension);
        if (association.description) {
            checkPackageText(*association.description);
        }
        if (association.contentType) {
            checkContentType(*association.contentType);
        }
    }
    if (request.licenseFile && request.licenseFile->target() != ToolPath::Kind::File) {
        refuse(tstrings::TextBuilder()
               << L"The license file \"" << request.licenseFile->asGiven() << L"\" does not exist");
    }
    if (request.licenseFile) {
        checkFileName(request.licenseFile->name());
    }

    directories.push_back(L"");
    // The image read as layout reads a source: a link inside it is what it points to, and
    // its names are checked as those of an image laid out.
    WindowsNames::Registry names;
    for (const TreeEntry& entry : listTree(request.imageDir, SourceLinks::InsideTree)) {
        names.add(entry.relative, entry.source.shown());
        (entry.directory ? directories : files).push_back(entry.relative);
    }
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());
    for (const tstring_list* names : {&directories, &files}) {
        std::for_each(names->begin(), names->end(), checkFileName);
    }
}

namespace {

// The names and GUIDs of the package's parts, the same from build to build for the
// same upgrade code, scope and path.
class StableNames {
public:
    StableNames(const NameBasedUuid::Bytes& upgradeCode, InstallScope scope)
        : upgradeCode(upgradeCode),
          scopeTag(scope == InstallScope::PerUser ? "per-user:" : "per-machine:") {}

    // An identifier of the package's tables for a path, unique per kind.
    tstring id(const tstring& kind, const tstring& path) const {
        const auto digest =
            NameBasedUuid::sha1(scopeTag + tstrings::toUtf8(kind + L":" + lowerCase(path)));
        tstring hex;
        static const wchar_t digits[] = L"0123456789ABCDEF";
        for (std::size_t i = 0; i < 16; ++i) {
            hex += digits[digest[i] >> 4];
            hex += digits[digest[i] & 0xF];
        }
        return kind + L"_" + hex;
    }

    tstring guid(const tstring& componentId) const {
        return NameBasedUuid::format(
            NameBasedUuid::fromName(upgradeCode, scopeTag + tstrings::toUtf8(componentId)));
    }

private:
    const NameBasedUuid::Bytes upgradeCode;
    const std::string scopeTag;
};

// The path of a file of the image as the source names it: relative to the source's
// directory with forward slashes, which wixl needs and WiX takes.
tstring sourcePath(const ToolPath& dir, const ToolPath& sourceDir, const tstring& relative) {
    fs::path path = (dir / relative).fsPath().lexically_normal();
    const fs::path fromSource = path.lexically_relative(sourceDir.fsPath().lexically_normal());
    if (!fromSource.empty()) {
        path = fromSource;
    }
    tstring text = fromFileSystemPath(path);
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

Wix::Directory systemFolder(const tstring& id) {
    Wix::Directory folder;
    folder.id = id;
    return folder;
}

} // namespace

std::string InstallerSource::wxsText(const ToolPath& sourceDir) const {
    const bool perUser = request.scope == InstallScope::PerUser;
    const tstring registryRoot = perUser ? L"HKCU" : L"HKLM";
    tstring vendorKey = vendor;
    std::replace(vendorKey.begin(), vendorKey.end(), L'\\', L'_');
    const tstring productKey = L"Software\\" + vendorKey + L"\\" + launcherName;
    const StableNames names(upgradeCode, request.scope);

    // Every component has a registry value as its key path, under HKCU for a per-user
    // installation, as Windows Installer wants for what lies in the user's profile, and
    // for shortcuts, which WiX's validation takes to lie there.
    const auto component = [&](const tstring& componentId, const tstring& keyPathRoot) {
        Wix::Component made;
        made.id = componentId;
        made.guid = names.guid(componentId);
        Wix::RegistryValue keyPath;
        keyPath.root = keyPathRoot;
        keyPath.key = productKey;
        keyPath.name = componentId;
        keyPath.type = Wix::RegistryValue::Type::Integer;
        keyPath.value = L"1";
        keyPath.keyPath = true;
        made.registryValues.push_back(keyPath);
        return made;
    };

    // The image's directories, each with one component for its files.
    std::map<tstring, tstring_list> children;
    for (const tstring& dir : directories) {
        if (!dir.empty()) {
            children[FileUtils::dirname(dir) == dir ? L"" : FileUtils::dirname(dir)].push_back(dir);
        }
    }
    std::map<tstring, tstring_list> filesIn;
    for (const tstring& relative : files) {
        filesIn[relative.find(L'\\') == tstring::npos ? L"" : FileUtils::dirname(relative)]
            .push_back(relative);
    }
    // The short names of each folder's entries, its subdirectories and files together.
    const auto shortNamesIn = [&](const tstring& dir) {
        tstring_list entries;
        for (const tstring_list* list : {&children[dir], &filesIn[dir]}) {
            for (const tstring& entry : *list) {
                entries.push_back(FileUtils::basename(entry));
            }
        }
        if (dir.empty() && request.licenseFile) {
            entries.push_back(request.licenseFile->name());
        }
        return ShortFileNames(entries);
    };
    // Each extension names its type; the type's open verb starts the launcher with the
    // document's path in quotes, so that a path with blanks stays one argument.
    const auto associations = [&]() {
        Wix::Component made = component(L"FileAssociations", registryRoot);
        const tstring classes = L"Software\\Classes\\";
        const auto value = [&](const tstring& key, const std::optional<tstring>& name,
                               const Wix::FormattedText& text) {
            Wix::RegistryValue registryValue;
            registryValue.root = registryRoot;
            registryValue.key = classes + key;
            if (name) {
                registryValue.name = *name;
            }
            registryValue.value = text;
            made.registryValues.push_back(registryValue);
        };
        for (const FileAssociation& association : request.fileAssociations) {
            const tstring progId = launcherName + L"." + association.extension;
            value(L"." + association.extension, std::nullopt, progId);
            if (association.contentType) {
                value(L"." + association.extension, tstring(L"Content Type"),
                      *association.contentType);
            }
            value(progId, std::nullopt, association.description.value_or(product + L" document"));
            value(progId + L"\\DefaultIcon", std::nullopt,
                  Wix::FormattedText().filePath(launcherFileId).text(L",0"));
            value(progId + L"\\shell\\open\\command", std::nullopt,
                  Wix::FormattedText().text(L"\"").filePath(launcherFileId).text(L"\" \"%1\""));
        }
        return made;
    };
    const std::function<Wix::Directory(const tstring&, const ShortFileNames&)> directory =
        [&](const tstring& dir, const ShortFileNames& namesInParent) {
            const bool root = dir.empty();
            Wix::Directory made;
            made.id = root ? installDirId : names.id(L"dir", dir);
            made.name = namesInParent.filenameValue(root ? launcherName : FileUtils::basename(dir));
            const ShortFileNames namesInHere = shortNamesIn(dir);
            // The subdirectories and the other components of a folder come before the
            // component that removes it.
            for (const tstring& child : children[dir]) {
                made.directories.push_back(directory(child, namesInHere));
            }
            if (root && request.licenseFile) {
                const tstring license = request.licenseFile->name();
                Wix::Component licenseComponent = component(L"License", registryRoot);
                licenseComponent.files.push_back(
                    {L"LicenseFile", namesInHere.filenameValue(license),
                     sourcePath(request.licenseFile->parent(), sourceDir, license)});
                made.components.push_back(licenseComponent);
            }
            if (root && !request.fileAssociations.empty()) {
                made.components.push_back(associations());
            }
            Wix::Component own = component(names.id(L"cmp", dir), registryRoot);
            // Windows Installer must remove a folder of the user's profile when told to;
            // Wine leaves even an empty folder under Program Files unless told to.
            own.removeFolderId = names.id(L"rmdir", dir);
            // Only a folder that holds nothing needs to be created for its own sake; Wine
            // keeps a created folder at uninstallation, and with it its parents.
            own.createFolder = filesIn[dir].empty() && children[dir].empty();
            for (const tstring& relative : filesIn[dir]) {
                const bool isLauncher =
                    root && lowerCase(relative) == lowerCase(launcherName + L".exe");
                own.files.push_back({isLauncher ? launcherFileId : names.id(L"file", relative),
                                     namesInHere.filenameValue(FileUtils::basename(relative)),
                                     sourcePath(request.imageDir, sourceDir, relative)});
            }
            made.components.push_back(own);
            return made;
        };

    Wix::Directory installParent;
    if (perUser) {
        Wix::Directory programs;
        programs.id = L"UserProgramsFolder";
        programs.name = L"Programs";
        programs.directories.push_back(directory(L"", ShortFileNames({launcherName})));
        // This folder stays while other applications' folders are in it.
        Wix::Component removal = component(L"UserProgramsFolder", registryRoot);
        removal.removeFolderId = L"RemoveUserPrograms";
        programs.components.push_back(removal);
        installParent = systemFolder(L"LocalAppDataFolder");
        installParent.directories.push_back(programs);
    } else {
        installParent = systemFolder(L"ProgramFiles64Folder");
        installParent.directories.push_back(directory(L"", ShortFileNames({launcherName})));
    }

    Wix::Product package;
    package.productCode = NameBasedUuid::format(productCode());
    package.upgradeCode = NameBasedUuid::format(upgradeCode);
    package.name = product;
    package.version = productVersion;
    package.manufacturer = vendor;
    package.perUser = perUser;
    package.packageDescription = product + L" " + productVersion;
    package.downgradeMessage = Wix::FormattedText(L"A newer version of ")
                                   .property(L"ProductName")
                                   .text(L" is already installed. To install this version, "
                                         L"uninstall that one first.");
    package.cabinet = cabinetName();
    package.iconId = L"ProductIcon.exe";
    package.iconSource = sourcePath(request.imageDir, sourceDir, launcherName + L".exe");
    // There is no user interface that could change the installation.
    package.properties = {{L"ARPPRODUCTICON", L"ProductIcon.exe"}, {L"ARPNOMODIFY", L"1"}};
    package.root.id = L"TARGETDIR";
    package.root.name = L"SourceDir";
    package.root.directories.push_back(installParent);

    // The shortcuts start the launcher in the installation directory. Their names are
    // file names too, with a short form beside the long one.
    const tstring shortcutName = ShortFileNames({fileNameOf(product, launcherName)})
                                     .filenameValue(fileNameOf(product, launcherName));
    const auto shortcut = [&](const tstring& folderId, const tstring& componentId) {
        Wix::Directory folder = systemFolder(folderId);
        Wix::Component made = component(componentId, L"HKCU");
        made.shortcuts.push_back({componentId, shortcutName, launcherFileId, installDirId});
        folder.components.push_back(made);
        package.root.directories.push_back(folder);
    };
    shortcut(L"ProgramMenuFolder", L"StartMenuShortcut");
    if (request.desktopShortcut) {
        shortcut(L"DesktopFolder", L"DesktopShortcut");
    }
    package.featureTitle = product;

    // The comment holds none of the packager's text, in which "--" would end it.
    return Wix::write(package, "The installer of an application image, written by "
                               "stovel-image. Build it with wixl -a x64 or WiX "
                               "3's candle -arch x64 and light.");
}

NameBasedUuid::Bytes InstallerSource::productCode() const {
    return NameBasedUuid::fromName(upgradeCode, "product-code:" + tstrings::toUtf8(productVersion));
}

void InstallerSource::writeTo(const ToolPath& wxsFile) const {
    const ToolPath sourceDir = wxsFile.parent();
    const std::string text = wxsText(sourceDir);
    FileOperations::createDirectories(sourceDir.text());
    FileBytes::write(wxsFile.text(), text);
}

tstring_list InstallerSource::carriedFiles() const {
    tstring_list carried;
    for (const tstring& relative : files) {
        carried.push_back((request.imageDir / relative).text());
    }
    if (request.licenseFile) {
        carried.push_back(request.licenseFile->text());
    }
    return carried;
}
