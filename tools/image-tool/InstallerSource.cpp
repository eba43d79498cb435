/*
 * Turns an application image on disk into the text of a WiX source for a Windows Installer
 * package. The constructor does the checking and collecting: it finds the image's single launcher,
 * takes product, vendor and version from that launcher's version strings, and lists the image's
 * directories and files, throwing at the first thing it cannot accept. wxsText then only reads
 * those members and writes nested XML through a local writer, which derives identifiers and GUIDs
 * by hashing, so that they repeat from build to build. writeTo fixes the directory that source
 * paths are relative to and stores the result there.
 */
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
#include "FileUtils.h"

namespace fs = std::filesystem;

namespace {

const tstring appDirName = L"app";
// The file id of the launcher, which shortcuts and the association's verb name.
const tstring launcherFileId = L"LauncherExe";
// The Id of the root directory element. The shortcuts name it as their working directory, so both
// uses must keep the same text.
const tstring installDirId = L"INSTALLDIR";

// Because this does not return, callers use what they have just checked without an else branch, as
// versionString does with its iterator.
[[noreturn]] void refuse(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

// The error_code overload does not throw for a path that cannot be queried; such a path counts as
// no directory.
bool isDirectory(const tstring& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

bool isFile(const tstring& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

// Works on one wchar_t at a time, by the C library's current locale. WxsWriter::id hashes the
// result, so a change here can change identifiers and, through component identifiers, GUIDs.
tstring lowerCase(tstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The launcher of an image: the one NAME.exe in its root with app\NAME.cfg beside it.
tstring findLauncherName(const tstring& imageDir) {
    // Checked apart from the listing below, which passes over its own error and would report a
    // wrong path as an image without a launcher.
    if (!isDirectory(imageDir)) {
        refuse(tstrings::TextBuilder()
               << L"There is no application image in \"" << imageDir << L"\": no such directory");
    }
    tstring_list names;
    std::error_code error;
    for (fs::directory_iterator entry(fs::path(imageDir), error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring file = entry->path().filename().wstring();
        const tstring name = FileUtils::withoutExtension(file);
        // Comparing in lower case accepts the extension in any case: "Demo.EXE" gives the name
        // "Demo", and both sides become "demo.exe". An executable without its own app\Demo.cfg is
        // passed over, so helper programs may lie in the root too.
        if (lowerCase(file) == lowerCase(name + L".exe") &&
            isFile(FileUtils::joinPath(imageDir, appDirName + L"\\" + name + L".cfg"))) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        refuse(tstrings::TextBuilder()
               << L"There is no application image in \"" << imageDir
               << L"\": no NAME.exe with app\\NAME.cfg beside it");
    }
    if (names.size() > 1) {
        // The separator carries the extension of the name before it, and the last name gets its
        // own: A and B are shown as "A.exe, B.exe".
        refuse(tstrings::TextBuilder()
               << L"The image \"" << imageDir << L"\" holds more than one launcher: "
               << tstrings::join(names, L".exe, ") << L".exe");
    }
    return names.front();
}

// Windows Installer compares the first three fields of a product version, major and
// minor at most 255, build at most 65535; a fourth field it keeps and ignores.
std::vector<unsigned long> parseProductVersion(const tstring& text) {
    const unsigned long limits[] = {255, 255, 65535, 65535};
    std::vector<unsigned long> fields;
    bool wellFormed = true;
    // Takes one field per round: "1.2.300" yields "1", "2" and then, with no dot left, "300".
    // "1.2." leaves an empty last part and is refused.
    for (std::size_t start = 0; wellFormed;) {
        const std::size_t dot = text.find(L'.', start);
        const tstring part = text.substr(start, dot == tstring::npos ? tstring::npos : dot - start);
        // The order of these tests matters. At most five digits keep wcstoul from overflowing, and
        // the count is tested before limits is indexed, so a fifth field fails without a read past
        // the array.
        wellFormed = !part.empty() && part.size() <= 5 && fields.size() < 4 &&
                     part.find_first_not_of(L"0123456789") == tstring::npos &&
                     std::wcstoul(part.c_str(), nullptr, 10) <= limits[fields.size()];
        if (wellFormed) {
            fields.push_back(std::wcstoul(part.c_str(), nullptr, 10));
        }
        if (dot == tstring::npos) {
            break;
        }
        start = dot + 1;
    }
    if (!wellFormed || fields.size() < 3) {
        refuse(tstrings::TextBuilder()
               << L"The version \"" << text << L"\" cannot be an installer's version: Windows "
               << L"Installer takes X.Y.Z (a fourth field is ignored) with major and minor "
               << L"versions up to 255 and a build number up to 65535");
    }
    return fields;
}

// What the launcher's version block says of a field the installer needs.
tstring versionString(const std::map<tstring, tstring>& strings, const tstring& field,
                      const tstring& option, const tstring& launcher) {
    const auto found = strings.find(field);
    // An empty value is treated like an absent one, so product, vendor and version are not empty
    // after the constructor.
    if (found == strings.end() || found->second.empty()) {
        refuse(tstrings::TextBuilder()
               << L"The launcher \"" << launcher << L"\" names no " << field
               << L"; lay the image out with " << option);
    }
    return found->second;
}

// A file extension as the shell registers it: letters, digits, '-', '_' and further dots.
tstring checkedExtension(const tstring& given) {
    // Strips one leading dot, so "txt" and ".txt" give the same result and wxsText can add the dot
    // itself. A lone "." becomes empty and is refused, as is "txt."; "tar.gz" passes.
    const tstring extension = !given.empty() && given.front() == L'.' ? given.substr(1) : given;
    const bool plain =
        !extension.empty() && extension.back() != L'.' &&
        std::all_of(extension.begin(), extension.end(), [](wchar_t c) {
            // The ASCII bound comes first because iswalnum may accept letters of other scripts,
            // depending on the locale.
            return (c < 0x80 && std::iswalnum(c)) || c == L'-' || c == L'_' || c == L'.';
        });
    if (!plain) {
        refuse(tstrings::TextBuilder()
               << L"The file extension \"" << given
               << L"\" is not one: use letters, digits, '-' and '_', as in \"txt\" or \".txt\"");
    }
    return extension;
}

// Wants exactly one slash with text on both sides: "text/plain" passes, while "text/", "/plain"
// and "a/b/c" do not. Blanks are refused as well, so parameters as in "text/plain; charset=utf-8"
// cannot be given.
void checkContentType(const tstring& contentType) {
    const std::size_t slash = contentType.find(L'/');
    const bool wellFormed =
        slash != tstring::npos && slash > 0 && slash + 1 < contentType.size() &&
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
    // The bound 0x20 covers tabs as well as line breaks. The constructor calls this function for
    // this check alone and drops the result.
    if (text.find(L"$(") != tstring::npos ||
        std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; })) {
        refuse(tstrings::TextBuilder()
               << L"The text \"" << text
               << L"\" cannot go into an installer: it holds a line break, a control "
                  L"character or \"$(\"");
    }
    // One pass over the input, so the '&' of an entity just written is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c".
    tstring escaped;
    for (const wchar_t c : text) {
        switch (c) {
        case L'&': escaped += L"&amp;"; break;
        case L'<': escaped += L"&lt;"; break;
        case L'>': escaped += L"&gt;"; break;
        case L'"': escaped += L"&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Text in a formatted field of the package (registry values, messages), where
// brackets name properties: a literal bracket is written as [\[] or [\]].
tstring formattedText(const tstring& text) {
    tstring escaped;
    for (const wchar_t c : text) {
        if (c == L'[' || c == L']') {
            // For "a[b]" the result is "a[\[]b[\]]". Only literal text may come through here; a
            // reference such as [ProductName] would lose its meaning.
            escaped += tstring(L"[\\") + c + L"]";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A name that holds no character that a file name cannot hold.
tstring fileNameOf(const tstring& text, const tstring& fallback) {
    // A product called "Acme: Tool" holds a colon, so its shortcuts get the fallback name. Names
    // ending in a dot or a blank fall back too, since Windows drops those endings.
    return text.find_first_of(L"<>:\"/\\|?*") == tstring::npos && !text.empty() &&
                   text.back() != L'.' && text.back() != L' '
               ? text
               : fallback;
}

} // namespace

// The parameter hides the member of the same name: in this body, plain request is the caller's
// object, and this->request is the copy that wxsText reads later. Normalised values must therefore
// be stored through this->.
InstallerSource::InstallerSource(const InstallerRequest& request) : request(request) {
    const std::optional<NameBasedUuid::Bytes> code = NameBasedUuid::parse(request.upgradeCode);
    // The upgrade code goes into the Product element and seeds each component's GUID, so it is
    // checked before the image is looked at.
    if (!code || *code == NameBasedUuid::Bytes{}) {
        refuse(tstrings::TextBuilder()
               << L"The upgrade code \"" << request.upgradeCode
               << L"\" is no GUID of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (hexadecimal "
                  L"digits, not all zero); make one once per product and keep it for every "
                  L"version");
    }
    upgradeCode = *code;

    launcherName = findLauncherName(request.imageDir);
    const tstring launcher = FileUtils::joinPath(request.imageDir, launcherName + L".exe");
    const std::map<tstring, tstring> strings = readVersionStrings(launcher);
    product = versionString(strings, L"ProductName", L"--product-name", launcher);
    vendor = versionString(strings, L"CompanyName", L"--vendor", launcher);
    productVersion = versionString(strings, L"ProductVersion", L"--app-version", launcher);
    if (parseProductVersion(productVersion).size() == 4) {
        packagerNotes.push_back(
            L"Windows Installer ignores the fourth field of the version " + productVersion +
            L" when it compares versions: a package that differs only there neither replaces "
            L"nor is refused by an installed one, it installs beside it. Raise one of the first "
            L"three fields for every release.");
    }

    // Texts that cannot go into the source are refused before anything is written.
    for (const tstring& text : {product, vendor}) {
        xmlText(text);
    }
    const auto ascii = [](const tstring& text) {
        return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    };
    if (!ascii(product) || !ascii(vendor)) {
        packagerNotes.push_back(
            L"The product name \"" + product + L"\" or the vendor \"" + vendor +
            L"\" holds characters outside ASCII. wixl writes them in UTF-8 into a package "
            L"without a code page, which Windows Installer reads in the system's ANSI code "
            L"page; with WiX 3, give the Product element the Codepage of your users' "
            L"language (1252 for Western European ones).");
    }
    // Iterates by reference over the copy, so that the extension without its leading dot is what
    // wxsText sees. The description and the content type are only checked and stay as given.
    for (FileAssociation& association : this->request.fileAssociations) {
        association.extension = checkedExtension(association.extension);
        if (association.description) {
            xmlText(*association.description);
        }
        if (association.contentType) {
            checkContentType(*association.contentType);
        }
    }
    if (request.licenseFile) {
        // Made absolute so that sourcePath can relate it to the source's directory, wherever that
        // is. The check below uses the path as given, and its message shows the caller's own
        // spelling.
        this->request.licenseFile = FileUtils::toAbsolutePath(*request.licenseFile);
    }
    if (request.licenseFile && !isFile(*request.licenseFile)) {
        refuse(tstrings::TextBuilder()
               << L"The license file \"" << *request.licenseFile << L"\" does not exist");
    }

    // The empty relative path stands for the image's root. wxsText starts its recursion from it
    // and files the top-level entries under it.
    directories.push_back(L"");
    std::error_code error;
    const fs::path root(request.imageDir);
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        // Paths are kept relative to the image, so identifiers hashed from them do not depend on
        // where the image lies. make_preferred yields backslashes, which wxsText looks for when it
        // sorts files into folders.
        const tstring relative = entry->path().lexically_relative(root).make_preferred().wstring();
        (entry->is_directory() ? directories : files).push_back(relative);
    }
    // A failed increment also ends the loop, so the error has to be looked at here; otherwise a
    // partial listing would become a package with files missing.
    if (error) {
        refuse(tstrings::TextBuilder() << L"Failed to list \"" << request.imageDir
                                       << L"\" directory: " << error.message().c_str());
    }
    // Directory iteration has no specified order; sorting makes the same image give the same
    // source.
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());
}

namespace {

// Writes the source element by element, with the names and GUIDs that stay the same
// from build to build for the same upgrade code, scope and path.
class WxsWriter {
public:
    // The scope tag goes into each hash, so a per-user and a per-machine package of one product do
    // not share component GUIDs.
    WxsWriter(const NameBasedUuid::Bytes& upgradeCode, InstallScope scope)
        : upgradeCode(upgradeCode), scopeTag(scope == InstallScope::PerUser ? "per-user:" : "per-machine:") {}

    // Indents by two blanks per depth and returns the writer, so that calls can be chained. The
    // text must already be escaped, since nothing is escaped here.
    WxsWriter& line(int depth, const tstring& text) {
        out += std::string(2 * depth, ' ') + tstrings::toUtf8(text) + "\n";
        return *this;
    }

    // An identifier of the package's tables for a path, unique per kind.
    tstring id(const tstring& kind, const tstring& path) const {
        // Lower-casing makes "Lib\A.dll" and "lib\a.dll" one identifier, as they are one file to
        // Windows. A path itself could hold characters that an identifier may not.
        const auto digest = NameBasedUuid::sha1(scopeTag + tstrings::toUtf8(kind + L":" + lowerCase(path)));
        tstring hex;
        static const wchar_t digits[] = L"0123456789ABCDEF";
        // Sixteen bytes of the digest become 32 hexadecimal digits, the high half of each byte
        // first: 0xA3 gives "A3". With its kind in front, the identifier starts with a letter even
        // if the digest starts with a digit.
        for (std::size_t i = 0; i < 16; ++i) {
            hex += digits[digest[i] >> 4];
            hex += digits[digest[i] & 0xF];
        }
        return kind + L"_" + hex;
    }

    // The GUID depends on the upgrade code, the scope and the component's identifier. Renaming a
    // component therefore gives it a new GUID, and Windows Installer takes it for a different
    // component.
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

// Takes raw text and adds both the escaping and the quotes; text that is already escaped would be
// escaped twice.
tstring quoted(const tstring& text) { return L"\"" + xmlText(text) + L"\""; }

// The path of a file of the image as the source names it: relative to the source's
// directory with forward slashes, which wixl needs and WiX takes.
tstring sourcePath(const tstring& imageDir, const tstring& sourceDir, const tstring& relative) {
    // Works on the text of the paths without touching the disk. For the image C:\out\image, the
    // source directory C:\out and the file app\a.jar, the result is "image/app/a.jar".
    fs::path path = fs::path(FileUtils::joinPath(imageDir, relative)).lexically_normal();
    const fs::path fromSource = path.lexically_relative(fs::path(sourceDir).lexically_normal());
    // No relative path exists between two drives, for example; the result is then empty, and the
    // normalised path is used as it is.
    if (!fromSource.empty()) {
        path = fromSource;
    }
    return path.generic_wstring();
}

} // namespace

// sourceDir affects only the paths to source files, so identifiers and GUIDs stay the same
// wherever the source is written.
std::string InstallerSource::wxsText(const tstring& sourceDir) const {
    const bool perUser = request.scope == InstallScope::PerUser;
    const tstring registryRoot = perUser ? L"HKCU" : L"HKLM";
    tstring vendorKey = vendor;
    // A backslash separates registry keys, so the vendor "A\B" would add a level; it becomes
    // "Software\A_B\" followed by the launcher's name.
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
        // Remembered for the feature at the end, since a component that no feature refers to is
        // not installed. The element is left open: the caller writes its content one level deeper
        // and then the closing tag.
        componentIds.push_back(componentId);
        wxs.line(depth, L"<Component Id=\"" + componentId + L"\" Guid=\"" + wxs.guid(componentId) +
                            L"\" Win64=\"yes\">");
        // All components share the product's key, so the value is named after the component to
        // give each its own key path.
        wxs.line(depth + 1, L"<RegistryValue Root=\"" + keyPathRoot + L"\" Key=" + quoted(productKey) +
                                L" Name=\"" + componentId +
                                L"\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\" />");
    };
    // Writes the File element alone, so it must be called between beginComponent and the
    // component's closing tag.
    const auto file = [&](int depth, const tstring& fileId, const tstring& relative) {
        wxs.line(depth, L"<File Id=\"" + fileId + L"\" Name=" + quoted(FileUtils::basename(relative)) +
                            L" Source=" + quoted(sourcePath(request.imageDir, sourceDir, relative)) + L" />");
    };

    // The "*" gives each build a new product code while the upgrade code stays fixed, which is
    // what lets MajorUpgrade replace an older version. The brackets of [ProductName] are left
    // unescaped on purpose, because Windows Installer fills the name in when it shows the message.
    wxs.line(0, L"<?xml version=\"1.0\" encoding=\"utf-8\"?>")
        .line(0, L"<!-- The installer of " + xmlText(product) + L" " + productVersion +
                     L", from the application image " + xmlText(launcherName) +
                     L". Build it with tools/build-msi.sh (wixl) or WiX 3's candle -arch x64 and light. -->")
        .line(0, L"<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">")
        .line(1, L"<Product Id=\"*\" Name=" + quoted(product) + L" Language=\"1033\" Version=\"" +
                     productVersion + L"\" Manufacturer=" + quoted(vendor) + L" UpgradeCode=\"" +
                     NameBasedUuid::format(upgradeCode) + L"\">")
        .line(2, L"<Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"" +
                     tstring(perUser ? L"perUser" : L"perMachine") + L"\" Description=" +
                     quoted(product + L" " + productVersion) + L" Manufacturer=" + quoted(vendor) + L" />")
        .line(2, L"<MajorUpgrade DowngradeErrorMessage=" +
                     quoted(L"A newer version of [ProductName] is already installed. To install this "
                            L"version, uninstall that one first.") + L" />")
        .line(2, L"<Media Id=\"1\" Cabinet=\"image.cab\" EmbedCab=\"yes\" />")
        .line(2, L"<Icon Id=\"ProductIcon.exe\" SourceFile=" +
                     quoted(sourcePath(request.imageDir, sourceDir, launcherName + L".exe")) + L" />")
        .line(2, L"<Property Id=\"ARPPRODUCTICON\" Value=\"ProductIcon.exe\" />")
        // There is no user interface that could change the installation.
        .line(2, L"<Property Id=\"ARPNOMODIFY\" Value=\"1\" />")
        .line(2, L"<Directory Id=\"TARGETDIR\" Name=\"SourceDir\">");
    // The depth of the next element to write. It is 3 inside TARGETDIR, then 5 after the two
    // per-user folders or 4 after the per-machine one; the closing tags count it back to 3 for the
    // shortcuts and to 2 for the feature.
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
    // Groups each directory under its parent, the root being the empty string. A name that dirname
    // gives back unchanged has no parent in the image and goes under the root. As directories is
    // sorted, each list of children is sorted too.
    for (const tstring& dir : directories) {
        if (!dir.empty()) {
            children[FileUtils::dirname(dir) == dir ? L"" : FileUtils::dirname(dir)].push_back(dir);
        }
    }
    std::map<tstring, tstring_list> filesIn;
    // A path without a backslash lies in the root: "Demo.exe" goes under "", "app\Demo.cfg" under
    // "app".
    for (const tstring& relative : files) {
        filesIn[relative.find(L'\\') == tstring::npos ? L"" : FileUtils::dirname(relative)].push_back(relative);
    }
    // Each extension names its type; the type's open verb starts the launcher with the
    // document's path in quotes, so that a path with blanks stays one argument.
    const auto associations = [&](int at) {
        beginComponent(at, L"FileAssociations", registryRoot);
        const tstring classes = L"Software\\Classes\\";
        // Without a name, the RegistryValue sets the key's default value, which is where the shell
        // looks for an extension's type, a type's description and a verb's command.
        const auto value = [&](const tstring& key, const std::optional<tstring>& name, const tstring& text) {
            wxs.line(at + 1, L"<RegistryValue Root=\"" + registryRoot + L"\" Key=" + quoted(classes + key) +
                                 (name ? L" Name=" + quoted(*name) : tstring()) +
                                 L" Type=\"string\" Value=" + quoted(text) + L" />");
        };
        for (const FileAssociation& association : request.fileAssociations) {
            // For the launcher Demo and the extension txt, the type is "Demo.txt" and the key
            // ".txt" names it.
            const tstring progId = launcherName + L"." + association.extension;
            value(L"." + association.extension, std::nullopt, formattedText(progId));
            if (association.contentType) {
                value(L"." + association.extension, tstring(L"Content Type"), *association.contentType);
            }
            value(progId, std::nullopt,
                  formattedText(association.description.value_or(product + L" document")));
            // Windows Installer replaces [#LauncherExe] with the installed launcher's full path,
            // so this text and the command below must not go through formattedText. The ",0"
            // selects the launcher's first icon.
            value(progId + L"\\DefaultIcon", std::nullopt, L"[#" + launcherFileId + L"],0");
            value(progId + L"\\shell\\open\\command", std::nullopt,
                  L"\"[#" + launcherFileId + L"]\" \"%1\"");
        }
        wxs.line(at, L"</Component>");
    };
    // A std::function, because a lambda held in an auto variable cannot call itself by name. The
    // [] lookups below add empty lists for folders without children or files while an outer call
    // still loops over its own list; this works because inserting into a std::map leaves
    // references to other entries valid.
    const std::function<void(const tstring&, int)> directory = [&](const tstring& dir, int at) {
        const bool root = dir.empty();
        // The root gets the fixed Id and is named after the launcher, not the product, on the
        // target machine.
        wxs.line(at, L"<Directory Id=\"" + (root ? installDirId : wxs.id(L"dir", dir)) + L"\" Name=" +
                         quoted(root ? launcherName : FileUtils::basename(dir)) + L">");
        // The subdirectories and the other components of a folder come before the
        // component that removes it: Wine removes folders in the order of their
        // components and leaves a folder that still holds something.
        for (const tstring& child : children[dir]) {
            directory(child, at + 1);
        }
        if (root && request.licenseFile) {
            beginComponent(at + 1, L"License", registryRoot);
            // The license may lie outside the image, so its own directory is given to sourcePath
            // as the base. It is installed in the root folder under its base name.
            wxs.line(at + 2, L"<File Id=\"LicenseFile\" Name=" +
                                 quoted(FileUtils::basename(*request.licenseFile)) + L" Source=" +
                                 quoted(sourcePath(FileUtils::dirname(*request.licenseFile), sourceDir,
                                                   FileUtils::basename(*request.licenseFile))) + L" />");
            wxs.line(at + 1, L"</Component>");
        }
        if (root && !request.fileAssociations.empty()) {
            associations(at + 1);
        }
        beginComponent(at + 1, wxs.id(L"cmp", dir), registryRoot);
        // Windows Installer must remove a folder of the user's profile when told to;
        // Wine leaves even an empty folder under Program Files unless told to.
        wxs.line(at + 2, L"<RemoveFolder Id=\"" + wxs.id(L"rmdir", dir) + L"\" On=\"uninstall\" />");
        const tstring_list& inHere = filesIn[dir];
        // Only a folder that holds nothing needs to be created for its own sake; Wine
        // keeps a created folder at uninstallation, and with it its parents.
        if (inHere.empty() && children[dir].empty()) {
            wxs.line(at + 2, L"<CreateFolder />");
        }
        for (const tstring& relative : inHere) {
            // The fixed Id is what the shortcuts and the open verb refer to, so exactly the root's
            // launcher must get it. A file of the same name in a subfolder keeps a hashed Id, and
            // case is ignored because findLauncherName accepts "Demo.EXE".
            const bool isLauncher = root && lowerCase(relative) == lowerCase(launcherName + L".exe");
            file(at + 2, isLauncher ? launcherFileId : wxs.id(L"file", relative), relative);
        }
        wxs.line(at + 1, L"</Component>");
        wxs.line(at, L"</Directory>");
    };
    directory(L"", depth);
    wxs.line(--depth, L"</Directory>");
    if (perUser) {
        wxs.line(--depth, L"</Directory>");
    }

    // The shortcuts start the launcher in the installation directory.
    const auto shortcut = [&](const tstring& folderId, const tstring& componentId) {
        wxs.line(depth, L"<Directory Id=\"" + folderId + L"\">");
        beginComponent(depth + 1, componentId, L"HKCU");
        // The component's identifier also serves as the shortcut's Id.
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

    // Written last, because componentIds is complete only after the directories and shortcuts have
    // been written.
    wxs.line(depth, L"<Feature Id=\"Application\" Title=" + quoted(product) + L" Level=\"1\">");
    for (const tstring& componentId : componentIds) {
        wxs.line(depth + 1, L"<ComponentRef Id=\"" + componentId + L"\" />");
    }
    wxs.line(depth, L"</Feature>").line(1, L"</Product>").line(0, L"</Wix>");
    return wxs.str();
}

void InstallerSource::writeTo(const tstring& wxsFile) const {
    // Made absolute first, so that a bare file name also has a directory. The paths in the source
    // are relative to this directory, so the source file cannot be moved away from the image on
    // its own.
    const tstring sourceDir = FileUtils::dirname(FileUtils::toAbsolutePath(wxsFile));
    std::error_code error;
    // A directory that already exists is no error here.
    fs::create_directories(fs::path(sourceDir), error);
    if (error) {
        refuse(tstrings::TextBuilder() << L"Failed to create \"" << sourceDir << L"\" directory: "
                                       << error.message().c_str());
    }
    // The whole text is built before the file is written, so a refusal while building it leaves an
    // existing file untouched.
    FileBytes::write(wxsFile, wxsText(sourceDir));
}
