#include "InstallerSource.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "ExecutableBranding.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "ShortFileNames.h"
#include "VersionString.h"

namespace fs = std::filesystem;

using FileOperations::fromFileSystemPath;
using FileOperations::toFileSystemPath;

namespace {

const tstring appDirName = L"app";
// The file id of the launcher, which shortcuts and the association's verb name.
const tstring launcherFileId = L"LauncherExe";
const tstring installDirId = L"INSTALLDIR";

[[noreturn]] void refuse(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

bool isDirectory(const tstring& path) {
    std::error_code error;
    return fs::is_directory(toFileSystemPath(path), error);
}

bool isFile(const tstring& path) {
    std::error_code error;
    return fs::is_regular_file(toFileSystemPath(path), error);
}

tstring lowerCase(tstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// A path under the image as the package names it, whatever the platform: its
// components joined with a backslash, in the order and case they were listed in.
tstring relativeName(const fs::path& relative) {
    FileUtils::PathBuilder name;
    for (const fs::path& component : relative) {
        name << fromFileSystemPath(component);
    }
    return name;
}

// The launcher of an image: the one NAME.exe in its root with app\NAME.cfg beside it.
tstring findLauncherName(const tstring& imageDir) {
    if (!isDirectory(imageDir)) {
        refuse(tstrings::TextBuilder()
               << L"There is no application image in \"" << imageDir << L"\": no such directory");
    }
    tstring_list names;
    std::error_code error;
    for (fs::directory_iterator entry(toFileSystemPath(imageDir), error), end;
         !error && entry != end; entry.increment(error)) {
        const tstring file = fromFileSystemPath(entry->path().filename());
        const tstring name = FileUtils::withoutExtension(file);
        if (lowerCase(file) == lowerCase(name + L".exe") &&
            isFile(
                FileUtils::joinPath(FileUtils::joinPath(imageDir, appDirName), name + L".cfg"))) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        refuse(tstrings::TextBuilder() << L"There is no application image in \"" << imageDir
                                       << L"\": no NAME.exe with app\\NAME.cfg beside it");
    }
    if (names.size() > 1) {
        refuse(tstrings::TextBuilder()
               << L"The image \"" << imageDir << L"\" holds more than one launcher: "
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

// Text in a double-quoted XML attribute. WiX reads "$(" as the start of one of its
// variables, and a line break would not survive into the package.
tstring xmlText(const tstring& text) {
    if (text.find(L"$(") != tstring::npos ||
        std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; })) {
        refuse(tstrings::TextBuilder()
               << L"The text \"" << text
               << L"\" cannot go into an installer: it holds a line break, a control "
                  L"character or \"$(\"");
    }
    tstring escaped;
    for (const wchar_t c : text) {
        switch (c) {
        case L'&':
            escaped += L"&amp;";
            break;
        case L'<':
            escaped += L"&lt;";
            break;
        case L'>':
            escaped += L"&gt;";
            break;
        case L'"':
            escaped += L"&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Text in a formatted column of the package (the keys, names and values of the
// Registry table, a shortcut's target and arguments), where brackets name properties:
// a literal bracket is written as [\[] or [\]]. Columns of other types (file and
// directory names, the product's name and vendor) take the text as it is.
tstring formattedText(const tstring& text) {
    tstring escaped;
    for (const wchar_t c : text) {
        if (c == L'[' || c == L']') {
            escaped += tstring(L"[\\") + c + L"]";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool isAscii(const tstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

// Whether Windows code page 1252 (Western European) holds the character: Latin-1 from
// U+00A0 on, and the 27 characters it puts between 0x80 and 0x9F.
bool inCodePage1252(wchar_t c) {
    static const tstring between80And9F =
        L"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"
        L"\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178";
    return c < 0x80 || (c >= 0xA0 && c <= 0xFF) || between80And9F.find(c) != tstring::npos;
}

// wixl writes every text of the package in code page 1252 into a database that names
// no code page, and drops a text that code page cannot hold: a product without a name.
void checkPackageText(const tstring& text) {
    xmlText(text);
    if (!std::all_of(text.begin(), text.end(), inCodePage1252)) {
        refuse(tstrings::TextBuilder()
               << L"The text \"" << text
               << L"\" cannot go into an installer: it holds characters outside code page 1252 "
                  L"(Western European), the only one wixl writes a package's texts in, and "
                  L"would be lost");
    }
}

// Windows Installer reads the names of a package that names no code page in the ANSI
// code page of the system it installs on: a name outside ASCII is installed under
// another name there, or not at all, and the application does not find its file.
void checkFileName(const tstring& relative) {
    if (!isAscii(relative)) {
        refuse(tstrings::TextBuilder()
               << L"The name of \"" << relative
               << L"\" cannot go into an installer: it holds characters outside ASCII. "
                  L"wixl writes names in code page 1252 into a package that names no code page, "
                  L"which Windows Installer reads in the installing system's ANSI code page: "
                  L"such a name is lost or read as another, and the file installed under a "
                  L"name the application does not look for, or not at all. Give it a name in "
                  L"ASCII");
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
    const tstring launcher = FileOperations::nativePath(request.imageDir, launcherName + L".exe");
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
    if (!isAscii(product) || !isAscii(vendor)) {
        packagerNotes.push_back(
            L"The product name \"" + product + L"\" or the vendor \"" + vendor +
            L"\" holds characters outside ASCII. wixl writes them in code page 1252 into a "
            L"package that names no code page, which Windows Installer reads in the system's "
            L"ANSI code page: they show as written only where that is 1252 (Western "
            L"European systems).");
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
    if (request.licenseFile) {
        this->request.licenseFile = FileUtils::toAbsolutePath(*request.licenseFile);
    }
    if (request.licenseFile && !isFile(*request.licenseFile)) {
        refuse(tstrings::TextBuilder()
               << L"The license file \"" << *request.licenseFile << L"\" does not exist");
    }
    if (request.licenseFile) {
        checkFileName(FileUtils::basename(*request.licenseFile));
    }

    directories.push_back(L"");
    std::error_code error;
    const fs::path root(request.imageDir);
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring relative = relativeName(entry->path().lexically_relative(root));
        (entry->is_directory() ? directories : files).push_back(relative);
    }
    if (error) {
        refuse(tstrings::TextBuilder() << L"Failed to list \"" << request.imageDir
                                       << L"\" directory: " << error.message().c_str());
    }
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());
    for (const tstring_list* names : {&directories, &files}) {
        std::for_each(names->begin(), names->end(), checkFileName);
    }
}

namespace {

// Writes the source element by element, with the names and GUIDs that stay the same
// from build to build for the same upgrade code, scope and path.
class WxsWriter {
public:
    WxsWriter(const NameBasedUuid::Bytes& upgradeCode, InstallScope scope)
        : upgradeCode(upgradeCode),
          scopeTag(scope == InstallScope::PerUser ? "per-user:" : "per-machine:") {}

    WxsWriter& line(int depth, const tstring& text) {
        out.append(2 * static_cast<std::size_t>(depth), ' ');
        out += tstrings::toUtf8(text);
        out += '\n';
        return *this;
    }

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

    const std::string& str() const { return out; }

private:
    const NameBasedUuid::Bytes upgradeCode;
    const std::string scopeTag;
    std::string out;
};

tstring quoted(const tstring& text) {
    return L"\"" + xmlText(text) + L"\"";
}

// The path of a file of the image as the source names it: relative to the source's
// directory with forward slashes, which wixl needs and WiX takes.
tstring sourcePath(const tstring& imageDir, const tstring& sourceDir, const tstring& relative) {
    fs::path path = toFileSystemPath(FileUtils::joinPath(imageDir, relative)).lexically_normal();
    const fs::path fromSource =
        path.lexically_relative(toFileSystemPath(sourceDir).lexically_normal());
    if (!fromSource.empty()) {
        path = fromSource;
    }
    tstring text = fromFileSystemPath(path);
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

} // namespace

std::string InstallerSource::wxsText(const tstring& sourceDir) const {
    const bool perUser = request.scope == InstallScope::PerUser;
    const tstring registryRoot = perUser ? L"HKCU" : L"HKLM";
    tstring vendorKey = vendor;
    std::replace(vendorKey.begin(), vendorKey.end(), L'\\', L'_');
    const tstring productKey = L"Software\\" + vendorKey + L"\\" + launcherName;
    const tstring shortcutName = fileNameOf(product, launcherName);
    WxsWriter wxs(upgradeCode, request.scope);
    tstring_list componentIds;

    // Every component has a registry value as its key path, under HKCU for a per-user
    // installation, as Windows Installer wants for what lies in the user's profile, and
    // for shortcuts, which WiX's validation takes to lie there.
    const auto beginComponent = [&](int depth, const tstring& componentId,
                                    const tstring& keyPathRoot) {
        componentIds.push_back(componentId);
        wxs.line(depth, L"<Component Id=\"" + componentId + L"\" Guid=\"" + wxs.guid(componentId) +
                            L"\" Win64=\"yes\">");
        wxs.line(depth + 1, L"<RegistryValue Root=\"" + keyPathRoot + L"\" Key=" +
                                quoted(formattedText(productKey)) + L" Name=\"" + componentId +
                                L"\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\" />");
    };
    // A file by its name in the File table ("SHORT|long") and its source path.
    const auto file = [&](int depth, const tstring& fileId, const tstring& name,
                          const tstring& source) {
        wxs.line(depth, L"<File Id=\"" + fileId + L"\" Name=" + quoted(name) + L" Source=" +
                            quoted(source) + L" />");
    };

    wxs.line(0, L"<?xml version=\"1.0\" encoding=\"utf-8\"?>")
        // A comment holds none of the packager's text, in which "--" would end it.
        .line(0, L"<!-- The installer of an application image, written by stovel-image. Build it "
                 L"with wixl -a x64 or WiX 3's candle -arch x64 and light. -->")
        .line(0, L"<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">")
        .line(1, L"<Product Id=\"*\" Name=" + quoted(product) + L" Language=\"1033\" Version=\"" +
                     productVersion + L"\" Manufacturer=" + quoted(vendor) + L" UpgradeCode=\"" +
                     NameBasedUuid::format(upgradeCode) + L"\">")
        .line(2, L"<Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"" +
                     tstring(perUser ? L"perUser" : L"perMachine") + L"\" Description=" +
                     quoted(product + L" " + productVersion) + L" Manufacturer=" + quoted(vendor) +
                     L" />")
        .line(2,
              L"<MajorUpgrade DowngradeErrorMessage=" +
                  quoted(L"A newer version of [ProductName] is already installed. To install this "
                         L"version, uninstall that one first.") +
                  L" />")
        .line(2, L"<Media Id=\"1\" Cabinet=\"image.cab\" EmbedCab=\"yes\" />")
        .line(2, L"<Icon Id=\"ProductIcon.exe\" SourceFile=" +
                     quoted(sourcePath(request.imageDir, sourceDir, launcherName + L".exe")) +
                     L" />")
        .line(2, L"<Property Id=\"ARPPRODUCTICON\" Value=\"ProductIcon.exe\" />")
        // There is no user interface that could change the installation.
        .line(2, L"<Property Id=\"ARPNOMODIFY\" Value=\"1\" />")
        .line(2, L"<Directory Id=\"TARGETDIR\" Name=\"SourceDir\">");
    int depth = 3;
    if (perUser) {
        wxs.line(depth, L"<Directory Id=\"LocalAppDataFolder\">")
            .line(depth + 1, L"<Directory Id=\"UserProgramsFolder\" Name=\"Programs\">");
        depth += 2;
        // This folder stays while other applications' folders are in it.
        beginComponent(depth, L"UserProgramsFolder", registryRoot);
        wxs.line(depth + 1, L"<RemoveFolder Id=\"RemoveUserPrograms\" On=\"uninstall\" />")
            .line(depth, L"</Component>");
    } else {
        wxs.line(depth++, L"<Directory Id=\"ProgramFiles64Folder\">");
    }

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
        tstring_list names;
        for (const tstring_list* entries : {&children[dir], &filesIn[dir]}) {
            for (const tstring& entry : *entries) {
                names.push_back(FileUtils::basename(entry));
            }
        }
        if (dir.empty() && request.licenseFile) {
            names.push_back(FileUtils::basename(*request.licenseFile));
        }
        return ShortFileNames(names);
    };
    // Each extension names its type; the type's open verb starts the launcher with the
    // document's path in quotes, so that a path with blanks stays one argument.
    const auto associations = [&](int at) {
        beginComponent(at, L"FileAssociations", registryRoot);
        const tstring classes = L"Software\\Classes\\";
        // The key and the name are the text as given; the value is formatted text.
        const auto value = [&](const tstring& key, const std::optional<tstring>& name,
                               const tstring& text) {
            wxs.line(at + 1, L"<RegistryValue Root=\"" + registryRoot + L"\" Key=" +
                                 quoted(formattedText(classes + key)) +
                                 (name ? L" Name=" + quoted(formattedText(*name)) : tstring()) +
                                 L" Type=\"string\" Value=" + quoted(text) + L" />");
        };
        for (const FileAssociation& association : request.fileAssociations) {
            const tstring progId = launcherName + L"." + association.extension;
            value(L"." + association.extension, std::nullopt, formattedText(progId));
            if (association.contentType) {
                value(L"." + association.extension, tstring(L"Content Type"),
                      formattedText(*association.contentType));
            }
            value(progId, std::nullopt,
                  formattedText(association.description.value_or(product + L" document")));
            value(progId + L"\\DefaultIcon", std::nullopt, L"[#" + launcherFileId + L"],0");
            value(progId + L"\\shell\\open\\command", std::nullopt,
                  L"\"[#" + launcherFileId + L"]\" \"%1\"");
        }
        wxs.line(at, L"</Component>");
    };
    const std::function<void(const tstring&, int, const ShortFileNames&)> directory =
        [&](const tstring& dir, int at, const ShortFileNames& namesInParent) {
            const bool root = dir.empty();
            const tstring name = root ? launcherName : FileUtils::basename(dir);
            wxs.line(at, L"<Directory Id=\"" + (root ? installDirId : wxs.id(L"dir", dir)) +
                             L"\" Name=" + quoted(namesInParent.filenameValue(name)) + L">");
            const ShortFileNames namesInHere = shortNamesIn(dir);
            // The subdirectories and the other components of a folder come before the
            // component that removes it: Wine removes folders in the order of their
            // components and leaves a folder that still holds something.
            for (const tstring& child : children[dir]) {
                directory(child, at + 1, namesInHere);
            }
            if (root && request.licenseFile) {
                const tstring license = FileUtils::basename(*request.licenseFile);
                beginComponent(at + 1, L"License", registryRoot);
                file(at + 2, L"LicenseFile", namesInHere.filenameValue(license),
                     sourcePath(FileUtils::dirname(*request.licenseFile), sourceDir, license));
                wxs.line(at + 1, L"</Component>");
            }
            if (root && !request.fileAssociations.empty()) {
                associations(at + 1);
            }
            beginComponent(at + 1, wxs.id(L"cmp", dir), registryRoot);
            // Windows Installer must remove a folder of the user's profile when told to;
            // Wine leaves even an empty folder under Program Files unless told to.
            wxs.line(at + 2,
                     L"<RemoveFolder Id=\"" + wxs.id(L"rmdir", dir) + L"\" On=\"uninstall\" />");
            const tstring_list& inHere = filesIn[dir];
            // Only a folder that holds nothing needs to be created for its own sake; Wine
            // keeps a created folder at uninstallation, and with it its parents.
            if (inHere.empty() && children[dir].empty()) {
                wxs.line(at + 2, L"<CreateFolder />");
            }
            for (const tstring& relative : inHere) {
                const bool isLauncher =
                    root && lowerCase(relative) == lowerCase(launcherName + L".exe");
                file(at + 2, isLauncher ? launcherFileId : wxs.id(L"file", relative),
                     namesInHere.filenameValue(FileUtils::basename(relative)),
                     sourcePath(request.imageDir, sourceDir, relative));
            }
            wxs.line(at + 1, L"</Component>");
            wxs.line(at, L"</Directory>");
        };
    directory(L"", depth, ShortFileNames({launcherName}));
    wxs.line(--depth, L"</Directory>");
    if (perUser) {
        wxs.line(--depth, L"</Directory>");
    }

    // The shortcuts start the launcher in the installation directory.
    const auto shortcut = [&](const tstring& folderId, const tstring& componentId) {
        wxs.line(depth, L"<Directory Id=\"" + folderId + L"\">");
        beginComponent(depth + 1, componentId, L"HKCU");
        wxs.line(depth + 2, L"<Shortcut Id=\"" + componentId + L"\" Name=" + quoted(shortcutName) +
                                L" Target=\"[#" + launcherFileId + L"]\" WorkingDirectory=\"" +
                                installDirId + L"\" />");
        wxs.line(depth + 1, L"</Component>").line(depth, L"</Directory>");
    };
    shortcut(L"ProgramMenuFolder", L"StartMenuShortcut");
    if (request.desktopShortcut) {
        shortcut(L"DesktopFolder", L"DesktopShortcut");
    }
    wxs.line(--depth, L"</Directory>");

    wxs.line(depth, L"<Feature Id=\"Application\" Title=" + quoted(product) + L" Level=\"1\">");
    for (const tstring& componentId : componentIds) {
        wxs.line(depth + 1, L"<ComponentRef Id=\"" + componentId + L"\" />");
    }
    wxs.line(depth, L"</Feature>").line(1, L"</Product>").line(0, L"</Wix>");
    return wxs.str();
}

void InstallerSource::writeTo(const tstring& wxsFile) const {
    const tstring sourceDir = FileUtils::dirname(FileUtils::toAbsolutePath(wxsFile));
    std::error_code error;
    fs::create_directories(toFileSystemPath(sourceDir), error);
    if (error) {
        refuse(tstrings::TextBuilder() << L"Failed to create \"" << sourceDir << L"\" directory: "
                                       << error.message().c_str());
    }
    FileBytes::write(wxsFile, wxsText(sourceDir));
}
