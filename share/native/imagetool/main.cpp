// stovel-image: lays out an application image around the launcher executable.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include "AppImage.h"
#include "ErrorHandling.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "InstallerSource.h"
#include "Interruption.h"
#include "OptionsFile.h"
#include "Packaging.h"
#include "SysInfo.h"
#include "app.h"

namespace {

const char usage[] =
    "Usage: stovel-image --name NAME --dest DIR [--launcher EXE | --console] [options]\n"
    "\n"
    "Lays out an application image in DIR: the launcher copied to DIR\\NAME.exe, the\n"
    "runtime to DIR\\runtime, the application's files to DIR\\app, and the launcher\n"
    "configuration file DIR\\app\\NAME.cfg. Options that may repeat add one value each,\n"
    "in the order given.\n"
    "\n"
    "  --launcher EXE            the launcher executable to copy: stovel-launcher.exe\n"
    "                            for a GUI application, stovel-launcher-console.exe\n"
    "                            for a command-line application (default: the one\n"
    "                            beside this tool, as a release archive holds them)\n"
    "  --console                 without --launcher: stovel-launcher-console.exe from\n"
    "                            beside this tool instead of stovel-launcher.exe\n"
    "  --name NAME               the application's name\n"
    "  --dest DIR                the image's root directory: created when missing; an\n"
    "                            earlier image there is replaced whole, and anything\n"
    "                            else there is refused\n"
    "  --runtime DIR             a Java runtime directory to copy to DIR\\runtime\n"
    "  --copy PATH               a file or directory to copy into DIR\\app (repeats)\n"
    "  --follow-links            copy every link in the runtime and the copied\n"
    "                            directories as what it points to (default: only a\n"
    "                            link whose target lies inside the same tree; any\n"
    "                            other link is refused, naming it)\n"
    "  --main-jar JAR            app.mainjar\n"
    "  --main-class CLASS        app.mainclass\n"
    "  --main-module MODULE      app.mainmodule\n"
    "  --class-path ENTRY        app.classpath (repeats)\n"
    "  --module-path ENTRY       app.modulepath (repeats)\n"
    "  --runtime-dir-value TEXT  app.runtime, as the launcher is to read it\n"
    "  --splash FILE             app.splash\n"
    "  --java-option OPTION      java-options in [JavaOptions] (repeats)\n"
    "  --argument ARG            arguments in [ArgOptions] (repeats)\n"
    "  --package NAME            the package name, written to DIR\\app\\.package\n"
    "\n"
    "The copied launcher keeps its own icon and version block unless these are given:\n"
    "\n"
    "  --icon FILE.ico           the icon, with all the images of the file\n"
    "  --app-version X.Y.Z[.W]   the file and product version, numbers up to 65535\n"
    "  --vendor TEXT             CompanyName\n"
    "  --description TEXT        FileDescription\n"
    "  --copyright TEXT          LegalCopyright\n"
    "  --product-name TEXT       ProductName\n"
    "\n"
    "With any of the last five, InternalName and OriginalFilename become NAME.exe.\n"
    "Values are written as given; $APPDIR, $BINDIR and $ROOTDIR are left for the\n"
    "launcher to expand.\n"
    "\n"
    "The image is laid out complete in a staging directory beside DIR, then put in\n"
    "place by renames; a failure leaves no half image. Everything is checked before\n"
    "anything is written: FIFOs, sockets and devices, names that Windows keeps no\n"
    "file under (CON, NUL ... with any extension, <>:\"/\\|?*, a trailing dot or\n"
    "space, names that are not UTF-8) and two names that are one on Windows (case\n"
    "aside) are refused, and so are a DIR inside a source, values that are not\n"
    "UTF-8 and version texts past what the version block holds. SIGINT, SIGTERM and\n"
    "SIGHUP stop the tool and the programs it runs, remove what was made on the way\n"
    "and end it with status 128 plus the signal's number.\n"
    "\n"
    "A release archive (stovel-VERSION-linux-x64.tar.gz with this tool for Linux,\n"
    "stovel-VERSION-windows-x64.zip with the one for Windows) holds the tool, both\n"
    "launchers beside it, README.md, LICENSE and docs/: without --launcher the\n"
    "tool takes stovel-launcher.exe, or with --console stovel-launcher-console.exe,\n"
    "from its own directory.\n"
    "\n"
    "Making a package, and signing:\n"
    "\n"
    "  --type app-image|msi      app-image (the default) lays out the image in DIR;\n"
    "                            msi lays it out in a directory of its own, builds\n"
    "                            its Windows Installer package with wixl (Debian's\n"
    "                            package wixl) and leaves only DIR/NAME-VERSION.msi;\n"
    "                            it takes --upgrade-code and the installer options\n"
    "                            below (not --wix-source and --image). The same\n"
    "                            inputs give the same package, byte for byte, when\n"
    "                            SOURCE_DATE_EPOCH is set (its times, and without\n"
    "                            it those of now, are the only difference)\n"
    "  --sign-certs CERT.pem     the code-signing certificate and its chain, with\n"
    "  --sign-key KEY.pem        its private key, or\n"
    "  --sign-pkcs12 FILE.pfx    both in one PKCS#12 file: the image's launcher is\n"
    "                            signed, and then the package, with osslsigncode\n"
    "                            (Debian's package osslsigncode); every signature is\n"
    "                            verified, and a failure leaves nothing behind\n"
    "  --sign-pkcs11-module LIB.so\n"
    "                            or a key in a hardware token or HSM, through its\n"
    "                            PKCS#11 library: --sign-key then takes the key's URI\n"
    "                            (pkcs11:token=...;object=...), and the certificate\n"
    "                            comes from --sign-certs or from the token with\n"
    "  --sign-pkcs11-cert URI    the certificate's URI in the token\n"
    "  --sign-password-file FILE the password of the key or the PKCS#12 file, or the\n"
    "                            token's PIN, which osslsigncode reads from FILE\n"
    "  --sign-command PROGRAM    or a program that signs a file in place (a signing\n"
    "                            service's tool), run without a shell for each\n"
    "                            launcher and then the package; every signature it\n"
    "                            makes is verified\n"
    "  --sign-command-arg ARG    one of its arguments (repeats); {} in it stands for\n"
    "                            the file to sign\n"
    "  --timestamp-url URL       a timestamp server (RFC 3161), so that the signature\n"
    "                            outlives the certificate; the timestamp is verified\n"
    "  --timestamp-ca FILE       the roots of the timestamp server's certificate, when\n"
    "                            the system's do not hold them\n"
    "  --timestamp-timeout SECONDS\n"
    "                            how long the server may take to answer (default 60)\n"
    "  --sign-verbose            a failed signing shows all that osslsigncode printed,\n"
    "                            not only the lines that say why\n"
    "\n"
    "The Windows build of the tool does neither: it writes the installer source for\n"
    "WiX 3 (below), and the Windows SDK's signtool signs.\n"
    "\n"
    "Writing the installer source of an image instead:\n"
    "\n"
    "stovel-image --wix-source FILE.wxs --image DIR --upgrade-code GUID [options]\n"
    "\n"
    "Writes a WiX 3 source of a Windows Installer package (MSI) that installs the\n"
    "image in DIR; wixl -a x64 builds it on Linux, WiX 3's candle and light on\n"
    "Windows (docs/packaging.md). The product name, vendor and version are those\n"
    "of the image's launcher (--product-name, --vendor and --app-version when it\n"
    "was laid out). File sources are named relative to the directory of FILE.wxs.\n"
    "The image's file and folder names, the product name, vendor and document types\n"
    "must be in code page 1252 (Western European), which the package declares:\n"
    "wixl's packages hold no other.\n"
    "\n"
    "  --wix-source FILE.wxs     the source to write\n"
    "  --image DIR               the application image to install\n"
    "\n"
    "The installer's options, with --wix-source or --type msi:\n"
    "\n"
    "  --upgrade-code GUID       the product's upgrade code: made once, kept for every\n"
    "                            version, so that a higher version replaces a lower one\n"
    "  --per-user-install        install for the current user only, under\n"
    "                            %LOCALAPPDATA%\\Programs, without elevation (default:\n"
    "                            for all users, under Program Files)\n"
    "  --desktop-shortcut        a desktop shortcut besides the Start-menu one\n"
    "  --license-file FILE       a license text installed beside the application\n"
    "  --file-association EXT    documents *.EXT open with the application (repeats)\n"
    "  --association-description TEXT\n"
    "                            what Explorer calls that file type\n"
    "  --association-content-type TYPE\n"
    "                            its MIME type, e.g. text/plain\n"
    "\n"
    "The last two apply to the --file-association before them.\n"
    "\n"
    "  @FILE                     the arguments FILE holds, in its place: blanks\n"
    "                            separate them, double or single quotes keep blanks\n"
    "                            inside one, a line that starts with # is a comment\n"
    "  --help                    this text\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set (seconds since 1970-01-01 UTC, e.g. of the last\n"
    "commit), is the time of every file and directory of the image and of a package.\n";

struct Request {
    AppImage image;
    tstring destDir;
    // Set when an installer source is to be written instead of an image laid out.
    tstring wixSource;
    InstallerRequest installer;
    PackagingRequest packaging;
    // The console launcher of the tool's own directory, when no --launcher is given.
    bool consoleLauncher = false;
    bool helpWanted = false;
};

// The association that the options after --file-association describe.
FileAssociation& lastAssociation(Request& request, const tstring& option) {
    if (request.installer.fileAssociations.empty()) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Option " << option
                                              << L" describes a --file-association given before it",
                                          THIS_LOCATION);
    }
    return request.installer.fileAssociations.back();
}

PackageType packageType(const tstring& value) {
    if (value == L"app-image") {
        return PackageType::AppImage;
    }
    if (value == L"msi") {
        return PackageType::Msi;
    }
    throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                          << L"Unknown package type \"" << value
                                          << L"\": --type takes app-image or msi",
                                      THIS_LOCATION);
}

// Whole seconds, from one to an hour: a server that takes longer is not answering.
std::chrono::seconds timestampTimeLimit(const tstring& value) {
    const bool digits = !value.empty() && value.size() <= 4 &&
                        value.find_first_not_of(L"0123456789") == tstring::npos;
    const unsigned long seconds = digits ? std::stoul(value) : 0;
    if (seconds == 0 || seconds > 3600) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Option --timestamp-timeout takes whole seconds "
                                                 L"from 1 to 3600, not \""
                                              << value << L"\"",
                                          THIS_LOCATION);
    }
    return std::chrono::seconds(seconds);
}

using OptionSetter = std::function<void(Request&, const tstring&)>;

const std::map<tstring, OptionSetter>& valueOptions() {
    static const std::map<tstring, OptionSetter> options = {
        {L"--launcher", [](Request& r, const tstring& v) { r.image.launcherExecutable = v; }},
        {L"--name", [](Request& r, const tstring& v) { r.image.name = v; }},
        {L"--dest", [](Request& r, const tstring& v) { r.destDir = v; }},
        {L"--runtime", [](Request& r, const tstring& v) { r.image.runtimeSource = v; }},
        {L"--copy", [](Request& r, const tstring& v) { r.image.appFiles.push_back(v); }},
        {L"--main-jar", [](Request& r, const tstring& v) { r.image.mainJar = v; }},
        {L"--main-class", [](Request& r, const tstring& v) { r.image.mainClass = v; }},
        {L"--main-module", [](Request& r, const tstring& v) { r.image.mainModule = v; }},
        {L"--class-path", [](Request& r, const tstring& v) { r.image.classPath.push_back(v); }},
        {L"--module-path", [](Request& r, const tstring& v) { r.image.modulePath.push_back(v); }},
        {L"--runtime-dir-value", [](Request& r, const tstring& v) { r.image.runtimeDir = v; }},
        {L"--splash", [](Request& r, const tstring& v) { r.image.splash = v; }},
        {L"--java-option", [](Request& r, const tstring& v) { r.image.javaOptions.push_back(v); }},
        {L"--argument", [](Request& r, const tstring& v) { r.image.arguments.push_back(v); }},
        {L"--package", [](Request& r, const tstring& v) { r.image.packageName = v; }},
        {L"--icon", [](Request& r, const tstring& v) { r.image.branding.iconFile = v; }},
        {L"--app-version", [](Request& r, const tstring& v) { r.image.branding.version = v; }},
        {L"--vendor", [](Request& r, const tstring& v) { r.image.branding.vendor = v; }},
        {L"--description", [](Request& r, const tstring& v) { r.image.branding.description = v; }},
        {L"--copyright", [](Request& r, const tstring& v) { r.image.branding.copyright = v; }},
        {L"--product-name", [](Request& r, const tstring& v) { r.image.branding.productName = v; }},
        {L"--type", [](Request& r, const tstring& v) { r.packaging.type = packageType(v); }},
        {L"--sign-certs",
         [](Request& r, const tstring& v) { r.packaging.signing.certificates = v; }},
        {L"--sign-key", [](Request& r, const tstring& v) { r.packaging.signing.privateKey = v; }},
        {L"--sign-pkcs12", [](Request& r, const tstring& v) { r.packaging.signing.pkcs12 = v; }},
        {L"--sign-password-file",
         [](Request& r, const tstring& v) { r.packaging.signing.passwordFile = v; }},
        {L"--sign-pkcs11-module",
         [](Request& r, const tstring& v) { r.packaging.signing.pkcs11Module = v; }},
        {L"--sign-pkcs11-cert",
         [](Request& r, const tstring& v) { r.packaging.signing.pkcs11Certificate = v; }},
        {L"--sign-command", [](Request& r, const tstring& v) { r.packaging.signing.command = v; }},
        {L"--sign-command-arg",
         [](Request& r, const tstring& v) { r.packaging.signing.commandArguments.push_back(v); }},
        {L"--timestamp-url",
         [](Request& r, const tstring& v) { r.packaging.signing.timestampUrl = v; }},
        {L"--timestamp-ca",
         [](Request& r, const tstring& v) { r.packaging.signing.timestampRoots = v; }},
        {L"--timestamp-timeout",
         [](Request& r, const tstring& v) {
             r.packaging.signing.timestampTimeLimit = timestampTimeLimit(v);
         }},
        {L"--wix-source", [](Request& r, const tstring& v) { r.wixSource = v; }},
        {L"--image", [](Request& r, const tstring& v) { r.installer.imageDir = v; }},
        {L"--upgrade-code", [](Request& r, const tstring& v) { r.installer.upgradeCode = v; }},
        {L"--license-file", [](Request& r, const tstring& v) { r.installer.licenseFile = v; }},
        {L"--file-association",
         [](Request& r, const tstring& v) {
             r.installer.fileAssociations.push_back({v, {}, {}});
         }},
        {L"--association-description",
         [](Request& r, const tstring& v) {
             lastAssociation(r, L"--association-description").description = v;
         }},
        {L"--association-content-type",
         [](Request& r, const tstring& v) {
             lastAssociation(r, L"--association-content-type").contentType = v;
         }},
    };
    return options;
}

using FlagSetter = std::function<void(Request&)>;

const std::map<tstring, FlagSetter>& flagOptions() {
    static const std::map<tstring, FlagSetter> options = {
        {L"--per-user-install", [](Request& r) { r.installer.scope = InstallScope::PerUser; }},
        {L"--desktop-shortcut", [](Request& r) { r.installer.desktopShortcut = true; }},
        {L"--console", [](Request& r) { r.consoleLauncher = true; }},
        {L"--follow-links", [](Request& r) { r.image.sourceLinks = SourceLinks::Followed; }},
        {L"--sign-verbose", [](Request& r) { r.packaging.signing.fullOutput = true; }},
    };
    return options;
}

void requireOptions(const std::vector<std::pair<const wchar_t*, bool>>& required) {
    for (const auto& [option, given] : required) {
        if (!given) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"Option " << option
                                                  << L" is required; --help lists the options",
                                              THIS_LOCATION);
        }
    }
}

// What the package installs, with --wix-source or --type msi.
const std::set<tstring>& installerOptions() {
    static const std::set<tstring> options = {L"--upgrade-code",
                                              L"--license-file",
                                              L"--file-association",
                                              L"--association-description",
                                              L"--association-content-type",
                                              L"--per-user-install",
                                              L"--desktop-shortcut"};
    return options;
}

// The installer source of an image laid out before.
const std::set<tstring>& wixSourceOptions() {
    static const std::set<tstring> options = {L"--wix-source", L"--image"};
    return options;
}

// The options of one task must not reach another, where they would be silently
// ignored: writing an installer source takes its own and the installer's, an image the
// rest, and a package the image's and the installer's.
void requireOptionsOfTask(const Request& request, const tstring_list& seen) {
    const bool wixSource = !request.wixSource.empty();
    const bool package = request.packaging.type == PackageType::Msi;
    for (const tstring& option : seen) {
        if (wixSource && !wixSourceOptions().count(option) && !installerOptions().count(option)) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"Option " << option
                                        << L" lays out an image and does not go with --wix-source",
                THIS_LOCATION);
        }
        if (!wixSource && wixSourceOptions().count(option)) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"Option " << option << L" belongs to --wix-source",
                THIS_LOCATION);
        }
        if (!wixSource && !package && installerOptions().count(option)) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"Option " << option
                                                  << L" belongs to --type msi or --wix-source",
                                              THIS_LOCATION);
        }
    }
}

// A release archive holds the launchers beside the image tool, and so does the build.
tstring launcherBesideTool(bool console) {
    const tstring name = console ? L"stovel-launcher-console.exe" : L"stovel-launcher.exe";
    const tstring toolDir = FileUtils::dirname(SysInfo::getExecutablePath());
    tstring launcher = FileOperations::nativePath(toolDir, name);
    if (!FileUtils::pathExists(launcher)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Option --launcher is required: there is no "
                                              << name << L" beside the image tool in " << toolDir,
                                          THIS_LOCATION);
    }
    return launcher;
}

Request parseCommandLine(const tstring_list& args) {
    Request request;
    tstring_list seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const tstring& option = args[i];
        if (option == L"--help") {
            request.helpWanted = true;
            return request;
        }
        const auto flag = flagOptions().find(option);
        if (flag != flagOptions().end()) {
            flag->second(request);
            seen.push_back(option);
            continue;
        }
        const auto known = valueOptions().find(option);
        if (known == valueOptions().end()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"Unknown option \"" << option
                                                  << L"\"; --help lists the options",
                                              THIS_LOCATION);
        }
        if (i + 1 == args.size()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"Option " << option << L" needs a value",
                                              THIS_LOCATION);
        }
        known->second(request, args[++i]);
        seen.push_back(option);
    }
    requireOptionsOfTask(request, seen);
    if (!request.wixSource.empty()) {
        requireOptions({{L"--image", !request.installer.imageDir.empty()},
                        {L"--upgrade-code", !request.installer.upgradeCode.empty()}});
    } else {
        requireOptions(
            {{L"--name", !request.image.name.empty()}, {L"--dest", !request.destDir.empty()}});
        if (request.packaging.type == PackageType::Msi) {
            requireOptions({{L"--upgrade-code", !request.installer.upgradeCode.empty()}});
        }
        if (request.image.launcherExecutable.empty()) {
            request.image.launcherExecutable = launcherBesideTool(request.consoleLauncher);
        }
    }
    return request;
}

// A value that is not text would reach the image as an empty one.
tstring_list commandArgs() {
    tstring_list args = SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut);
    for (const std::size_t position :
         SysInfo::getCommandArgsNotText(SysInfo::ProgramName::LeaveOut)) {
        if (position > 0 && valueOptions().count(args[position - 1]) != 0) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"The value of " << args[position - 1]
                                                  << L" is not UTF-8 text: give it in UTF-8",
                                              THIS_LOCATION);
        }
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Argument " << position + 1
                                              << L" is not UTF-8 text: give it in UTF-8",
                                          THIS_LOCATION);
    }
    return args;
}

void printLine(const tstring& text) {
    std::fputs((tstrings::toUtf8(text) + "\n").c_str(), stdout);
}

void printLayout(const AppImage& image, const AppImageLayout& layout) {
    printLine(L"Laid out \"" + image.name + L"\" in " + layout.rootDir);
    printLine(L"  launcher       " + layout.executable);
    printLine(L"  configuration  " + layout.cfgFile);
    if (!image.runtimeSource.empty()) {
        printLine(L"  runtime        " + layout.runtimeDir);
    }
    if (!layout.packageFile.empty()) {
        printLine(L"  package file   " + layout.packageFile);
    }
}

void printNotes(const tstring_list& notes) {
    for (const tstring& note : notes) {
        printLine(L"Note: " + note);
    }
}

} // namespace

int main() {
    Interruption::stopOnSignals();
    const int status = app::launch(std::nothrow, [] {
        const Request request = parseCommandLine(OptionsFile::expand(commandArgs()));
        if (request.helpWanted) {
            std::fputs(usage, stdout);
            return;
        }
        if (!request.wixSource.empty()) {
            InstallerRequest installer = request.installer;
            installer.imageDir = FileUtils::toAbsolutePath(installer.imageDir);
            const InstallerSource source(installer);
            source.writeTo(FileUtils::toAbsolutePath(request.wixSource));
            printLine(L"Wrote the installer source of " + source.productName() + L" " +
                      source.version() + L" to " + FileUtils::toAbsolutePath(request.wixSource));
            printNotes(source.notes());
            return;
        }
        PackagingRequest packaging = request.packaging;
        packaging.installer = request.installer;
        const PackagingResult result =
            Packaging::make(request.image, packaging, FileUtils::toAbsolutePath(request.destDir));
        if (result.package.empty()) {
            printLayout(request.image, result.layout);
            return;
        }
        printLine(L"Built the package of \"" + request.image.name + L"\": " + result.package);
        printNotes(result.notes);
    });
    // A stop that came after the last checkpoint found the work done.
    const int signal = Interruption::stopSignal();
    return status != 0 && signal != 0 ? Interruption::stoppedExitStatus(signal) : status;
}
