// stovel-image: lays out an application image around the launcher executable.
#include <algorithm>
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
#include "ExecutableBranding.h"
#include "InstallerSource.h"
#include "Interruption.h"
#include "LaunchCheck.h"
#include "OptionsFile.h"
#include "Packaging.h"
#include "RuntimeCheck.h"
#include "SysInfo.h"
#include "app.h"

namespace {

// Printed by main byte for byte, without the conversion printLine makes, so the text should stay
// plain ASCII. It is kept by hand: an option added to valueOptions or flagOptions works without
// appearing here, and needs its own lines in this text.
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
    "  --runtime DIR             the Java runtime to copy to DIR\\runtime: one for\n"
    "                            64-bit Windows (bin\\jli.dll, bin\\server\\jvm.dll);\n"
    "                            on Linux, jlink with a Windows JDK's jmods makes one\n"
    "  --copy PATH               a file or directory to copy into DIR\\app (repeats)\n"
    "  --follow-links            copy every link in the runtime and the copied\n"
    "                            directories as what it points to (default: only a\n"
    "                            link whose target lies inside the same tree; any\n"
    "                            other link is refused, naming it)\n"
    "  --main-jar JAR            the main jar, one that --copy brings into DIR\\app,\n"
    "                            named relative to it (lib\\hello.jar)\n"
    "  --main-class CLASS        the main class (org.example.Hello, Outer$Inner)\n"
    "  --main-module MODULE[/CLASS]\n"
    "                            the main module, and its main class\n"
    "  --class-path ENTRY        a class path entry (repeats), relative to DIR\\app\n"
    "                            unless it starts with $APPDIR, $ROOTDIR or $BINDIR\n"
    "  --module-path ENTRY       a module path entry (repeats), as --class-path\n"
    "  --main-class-elsewhere    the main class is not in the image's files (a module\n"
    "                            of the runtime): it is not looked for\n"
    "  --runtime-dir-value TEXT  app.runtime, as the launcher is to read it: without\n"
    "                            --runtime, where the launcher finds the runtime\n"
    "  --splash FILE             app.splash\n"
    "  --java-option OPTION      java-options in [JavaOptions] (repeats)\n"
    "  --argument ARG            arguments in [ArgOptions] (repeats)\n"
    "  --package NAME            the package name, written to DIR\\app\\.package\n"
    "\n"
    "How the main options combine, so that a Java runtime starts the application\n"
    "from any working directory (the tool reads the jars and refuses an image whose\n"
    "main class the runtime would not find, saying where it looked):\n"
    "\n"
    "  --main-jar JAR alone      the class path starts with $APPDIR\\JAR, and the main\n"
    "                            class is the Main-Class of its manifest (refused\n"
    "                            without one: give --main-class)\n"
    "  --main-jar with --main-class\n"
    "                            the jar first on the class path, the class the main\n"
    "                            class; never -jar, whose class path would be the\n"
    "                            jar's alone\n"
    "  --main-class alone        the class, from the class path\n"
    "  no --class-path           the class path is every jar --copy brings into\n"
    "                            DIR\\app, at any depth: the main jar first, then the\n"
    "                            others in name order (not those in a --module-path\n"
    "                            directory)\n"
    "  --class-path ENTRY        only the entries given, after the main jar; each\n"
    "                            must name a file or directory of the image\n"
    "                            (DIR\\* stands for its jars)\n"
    "  --main-module M[/C]       -m M/C; a --main-class goes into it; C is looked\n"
    "                            for in the module path's jars and directories\n"
    "                            (without --module-path the module is the\n"
    "                            runtime's, which is not read); not with --main-jar\n"
    "\n"
    "The copied launcher's version block is the application's: FileDescription and\n"
    "ProductName NAME, InternalName and OriginalFilename NAME.exe, and nothing of the\n"
    "launcher's own, unless these give more:\n"
    "\n"
    "  --icon FILE.ico           the icon, with all the images of the file\n"
    "  --app-version X.Y.Z[.W]   the file and product version, numbers up to 65535\n"
    "  --vendor TEXT             CompanyName\n"
    "  --description TEXT        FileDescription\n"
    "  --copyright TEXT          LegalCopyright\n"
    "  --product-name TEXT       ProductName\n"
    "\n"
    "Other values are written as given; $APPDIR, $BINDIR and $ROOTDIR are left for\n"
    "the launcher to expand.\n"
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
    "                            it takes --upgrade-code, --vendor, --app-version\n"
    "                            (what Add/Remove Programs shows), --product-name\n"
    "                            (default NAME) and the installer options below\n"
    "                            (not --wix-source and --image); without it they\n"
    "                            are noted as unused, so that one options file\n"
    "                            serves the image and the package.\n"
    "                            The same inputs give the same package, byte for\n"
    "                            byte, when SOURCE_DATE_EPOCH is set (its times,\n"
    "                            and without it those of now, are the only\n"
    "                            difference)\n"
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
    "  --version                 the tool's version and the launchers' beside it\n"
    "  --help                    this text\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set (seconds since 1970-01-01 UTC, e.g. of the last\n"
    "commit), is the time of every file and directory of the image and of a package.\n";

// All that the arguments ask for. The setters of valueOptions and flagOptions fill it while
// parseCommandLine runs; afterwards main treats it as constant. Which of the three tasks it
// describes follows from two members: a non-empty wixSource means an installer source, otherwise
// packaging.type decides between an image and a package.
struct Request {
    AppImage image;
    ToolPath destDir;
    // Set when an installer source is to be written instead of an image laid out.
    ToolPath wixSource;
    // With the installer's options, for the installer source and for a package.
    PackagingRequest packaging;
    // The console launcher of the tool's own directory, when no --launcher is given.
    bool consoleLauncher = false;
    // Parsing sets only the flag for --main-class-elsewhere; checkedImage adds the lookup of
    // origins to a copy of it.
    LaunchCheck::Options launchCheck;
    bool helpWanted = false;
    bool versionWanted = false;
    // Where the option being read was given, for the refusals of its value.
    tstring origin;
    // Where each value read from an options file was given, for the checks' refusals.
    std::map<std::pair<tstring, tstring>, tstring> valueOrigins;
    // What the packager should know: installer options that an image does not use.
    tstring_list notes;
};

// A refusal of what the command line or an options file gave, naming the file and line.
[[noreturn]] void refuse(const tstring& origin, const tstrings::TextBuilder& why) {
    // An empty origin marks an argument typed on the command line itself, where there is no file
    // or line to name, so the reason stands alone.
    if (origin.empty()) {
        throw LxError<std::runtime_error>(why, THIS_LOCATION);
    }
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << origin << L": " << why.tstr(),
                                      THIS_LOCATION);
}

// The association that the options after --file-association describe.
FileAssociation& lastAssociation(Request& request, const tstring& option) {
    // Calling back() on an empty list would be undefined, so an --association option that comes
    // before any --file-association is refused here.
    if (request.packaging.installer.fileAssociations.empty()) {
        refuse(request.origin, tstrings::TextBuilder()
                                   << L"Option " << option
                                   << L" describes a --file-association given before it");
    }
    // The reference points into the list and is valid only until the next --file-association is
    // added. The setters assign through it at once and do not keep it.
    return request.packaging.installer.fileAssociations.back();
}

// The match is exact, so "MSI" is refused like any unknown word. The last path needs no return
// value because refuse does not come back.
PackageType packageType(const Request& request, const tstring& value) {
    if (value == L"app-image") {
        return PackageType::AppImage;
    }
    if (value == L"msi") {
        return PackageType::Msi;
    }
    refuse(request.origin, tstrings::TextBuilder() << L"Unknown package type \"" << value
                                                   << L"\": --type takes app-image or msi");
}

// Whole seconds, from one to an hour: a server that takes longer is not answering.
std::chrono::seconds timestampTimeLimit(const tstring& value) {
    // The length and digit tests come before std::stoul so that it cannot throw: four digits give
    // at most 9999. Whatever fails them, such as "", "-5" or "1.5", counts as 0 and gets the same
    // refusal as a number out of range. "3600" is accepted and "3601" is not; "0060" means 60.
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

// A path option's value; an empty one names no path, as if the option were not given.
ToolPath givenPath(const tstring& value) {
    // The empty ToolPath matters to later steps, which ask empty() to learn whether the option was
    // given; an empty --launcher therefore falls back to the launcher beside the tool.
    return value.empty() ? ToolPath() : ToolPath::given(value);
}

// What the tool writes to or reads an image from: its messages and what it prints name
// the path absolute, as it was given.
ToolPath givenDestination(const tstring& value) {
    // The empty value is set apart before toAbsolutePath is called, so that requireRequiredOptions
    // still sees an empty --dest or --image as missing.
    return value.empty() ? ToolPath() : ToolPath::given(FileUtils::toAbsolutePath(value));
}

using OptionSetter = std::function<void(Request&, const tstring&)>;

// The one table of options that take a value, built on the first call and shared by all later
// ones. An entry here is enough for parseCommandLine to accept an option, for closestOption to
// suggest it and for commandArgs to name it. Setters that assign let the last of several values
// win; those that use push_back collect them in the order given. A setter may raise through
// refuse, which relies on Request::origin being set before it runs.
const std::map<tstring, OptionSetter>& valueOptions() {
    static const std::map<tstring, OptionSetter> options = {
        {L"--launcher",
         [](Request& r, const tstring& v) { r.image.launcherExecutable = givenPath(v); }},
        {L"--name", [](Request& r, const tstring& v) { r.image.name = v; }},
        {L"--dest", [](Request& r, const tstring& v) { r.destDir = givenDestination(v); }},
        {L"--runtime", [](Request& r, const tstring& v) { r.image.runtimeSource = givenPath(v); }},
        {L"--copy",
         [](Request& r, const tstring& v) { r.image.appFiles.push_back(ToolPath::given(v)); }},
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
        {L"--icon", [](Request& r, const tstring& v) { r.image.branding.iconFile = givenPath(v); }},
        {L"--app-version", [](Request& r, const tstring& v) { r.image.branding.version = v; }},
        {L"--vendor", [](Request& r, const tstring& v) { r.image.branding.vendor = v; }},
        {L"--description", [](Request& r, const tstring& v) { r.image.branding.description = v; }},
        {L"--copyright", [](Request& r, const tstring& v) { r.image.branding.copyright = v; }},
        {L"--product-name", [](Request& r, const tstring& v) { r.image.branding.productName = v; }},
        {L"--type", [](Request& r, const tstring& v) { r.packaging.type = packageType(r, v); }},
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
             // Converted while the arguments are read, so a bad number is refused before the tool
             // begins any work on an image.
             r.packaging.signing.timestampTimeLimit = timestampTimeLimit(v);
         }},
        {L"--wix-source", [](Request& r, const tstring& v) { r.wixSource = givenDestination(v); }},
        {L"--image",
         [](Request& r, const tstring& v) {
             r.packaging.installer.imageDir = givenDestination(v);
         }},
        {L"--upgrade-code",
         [](Request& r, const tstring& v) { r.packaging.installer.upgradeCode = v; }},
        {L"--license-file",
         [](Request& r, const tstring& v) {
             r.packaging.installer.licenseFile = ToolPath::given(FileUtils::toAbsolutePath(v));
         }},
        {L"--file-association",
         [](Request& r, const tstring& v) {
             // Each use starts a new association with an empty description and content type. The
             // two --association options that follow fill in this newest entry, so their position
             // on the command line matters.
             r.packaging.installer.fileAssociations.push_back({v, {}, {}});
         }},
        {L"--association-description",
         [](Request& r, const tstring& v) {
             // The option's name is passed along only for the message when there is no association
             // to describe.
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

// The options without a value. Each setter only switches something on, so giving a flag twice
// changes nothing and no argument takes it back. An option belongs in this table or in
// valueOptions, not in both: parseCommandLine looks here first and would then leave the value to
// be read as an option.
const std::map<tstring, FlagSetter>& flagOptions() {
    static const std::map<tstring, FlagSetter> options = {
        {L"--per-user-install",
         [](Request& r) { r.packaging.installer.scope = InstallScope::PerUser; }},
        {L"--desktop-shortcut", [](Request& r) { r.packaging.installer.desktopShortcut = true; }},
        {L"--console", [](Request& r) { r.consoleLauncher = true; }},
        {L"--main-class-elsewhere", [](Request& r) { r.launchCheck.mainClassElsewhere = true; }},
        {L"--follow-links", [](Request& r) { r.image.sourceLinks = SourceLinks::Followed; }},
        {L"--sign-verbose", [](Request& r) { r.packaging.signing.fullOutput = true; }},
    };
    return options;
}

// Raises for the first option not given: "Option X is required", then why.
void requireOptions(const std::vector<std::pair<const wchar_t*, bool>>& required,
                    const wchar_t* why = L"; --help lists the options") {
    // The pairs are tested in the caller's order and the first missing option ends the run, so a
    // user who left out several learns of them one at a time.
    for (const auto& [option, given] : required) {
        if (!given) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"Option " << option << L" is required" << why,
                                              THIS_LOCATION);
        }
    }
}

// What the package installs, with --wix-source or --type msi.
const std::set<tstring>& installerOptions() {
    // These are compared as text with the options given, so each must be spelled exactly as its
    // key in valueOptions or flagOptions. A new installer option that is left out here would be
    // refused with --wix-source, as one that lays out an image.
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
    // Refused in every run that does not write an installer source, unlike the installer options,
    // which an image merely notes.
    static const std::set<tstring> options = {L"--wix-source", L"--image"};
    return options;
}

// The options of one task must not reach another, where they would be silently
// ignored: writing an installer source takes its own and the installer's, an image the
// rest, and a package the image's and the installer's. An image notes the installer's
// options it does not use instead, so that one options file serves both.
void requireOptionsOfTask(Request& request, const OptionsFile::Arguments& seen) {
    // Both answers depend on the whole command line, so this runs after the last argument was
    // read: "--upgrade-code X --type msi" is judged the same as the reverse order.
    const bool wixSource = !request.wixSource.empty();
    const bool package = request.packaging.type == PackageType::Msi;
    // The options already noted in this run, so that a repeated one is mentioned once.
    std::set<tstring> noted;
    for (const OptionsFile::Argument& given : seen) {
        const tstring& option = given.text;
        // With --wix-source only the two sets are allowed. --vendor or --name is refused, for
        // instance, as is --type.
        if (wixSource && !wixSourceOptions().count(option) && !installerOptions().count(option)) {
            refuse(given.origin, tstrings::TextBuilder()
                                     << L"Option " << option
                                     << L" lays out an image and does not go with --wix-source");
        }
        if (!wixSource && wixSourceOptions().count(option)) {
            refuse(given.origin, tstrings::TextBuilder()
                                     << L"Option " << option << L" belongs to --wix-source");
        }
        // The order of the conditions matters: insert runs only for an installer option that the
        // image does not use, and its second member is true the first time alone. Three
        // --file-association options thus leave a single note.
        if (!wixSource && !package && installerOptions().count(option) &&
            noted.insert(option).second) {
            request.notes.push_back(option + L" applies to packages only (--type msi or "
                                             L"--wix-source): the image does not use it");
        }
    }
}

// The number of single-character edits between two names.
std::size_t editDistance(const tstring& a, const tstring& b) {
    // A single row replaces the full table of the Levenshtein distance. After the turn for i,
    // row[j] holds the number of edits between the first i characters of a and the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Before any character of a is taken, reaching j characters of b costs j insertions.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the loop below has already overwritten by
        // the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or replacing one by
            // the other, which is free when they are equal. Two swapped letters count as two
            // edits: "--nmae" is 2 away from "--name".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    // With an empty b the row has one cell, which ends at the length of a; with an empty a the
    // starting row is the answer.
    return row[b.size()];
}

// Read from the two tables, so suggestions keep up with them. --help and --version are named by
// hand because parseCommandLine handles them itself and neither table holds them.
tstring_list knownOptions() {
    tstring_list names = {L"--help", L"--version"};
    for (const auto& option : valueOptions()) {
        names.push_back(option.first);
    }
    for (const auto& option : flagOptions()) {
        names.push_back(option.first);
    }
    return names;
}

// The known option a mistyped one is closest to, when it is close: a few letters off.
std::optional<tstring> closestOption(const tstring& given) {
    std::optional<tstring> closest;
    // One more than the edits tolerated, since the test below is a strict one. A name of up to 11
    // characters may be 2 edits off; one of 16 gives max(2, 4) + 1 = 5 and so may be 4 off.
    // Anything farther away gets no suggestion.
    std::size_t best = std::max<std::size_t>(2, given.size() / 4) + 1;
    for (const tstring& known : knownOptions()) {
        // Only the given text is lowered, as the known options are written in lower case already:
        // "--NAME" is at distance 0 from "--name".
        const std::size_t distance = editDistance(tstrings::toLower(given), known);
        // The strict comparison also settles ties: the first of two equally close options stays,
        // in the order of knownOptions.
        if (distance < best) {
            best = distance;
            closest = known;
        }
    }
    return closest;
}

[[noreturn]] void refuseUnknownOption(const OptionsFile::Argument& given) {
    const tstring& option = given.text;
    // The first equals sign splits option from value, so later ones stay in the value:
    // "--java-option=-Da=b" is answered with "--java-option -Da=b".
    const std::size_t equals = option.find(L'=');
    // Only options that take a value get this advice. For a flag written with an equals sign a
    // blank would not help, so it goes on to the general message below.
    if (equals != tstring::npos && valueOptions().count(option.substr(0, equals))) {
        refuse(given.origin, tstrings::TextBuilder()
                                 << L"Unknown option \"" << option << L"\": give the value after "
                                 << L"a blank, " << option.substr(0, equals) << L" "
                                 << option.substr(equals + 1));
    }
    tstrings::TextBuilder why;
    why << L"Unknown option \"" << option << L"\"";
    // With a close match the message names it, as --runtime for "--runtme"; otherwise it points to
    // the help.
    if (const std::optional<tstring> closest = closestOption(option)) {
        why << L": did you mean " << *closest << L"?";
    } else {
        why << L"; --help lists the options";
    }
    refuse(given.origin, why);
}

// A release archive holds the launchers beside the image tool, and so does the build.
tstring launcherBesideTool(bool console) {
    const tstring name = console ? L"stovel-launcher-console.exe" : L"stovel-launcher.exe";
    // Taken from the executable's own location and not from the working directory, so the tool
    // finds its launchers wherever it is called from.
    const tstring toolDir = FileUtils::dirname(SysInfo::getExecutablePath());
    tstring launcher = FileOperations::nativePath(toolDir, name);
    // Tested here so that the refusal can name the option to give and the directory searched,
    // before any work on the image starts.
    if (!FileUtils::pathExists(launcher)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Option --launcher is required: there is no "
                                              << name << L" beside the image tool in " << toolDir,
                                          THIS_LOCATION);
    }
    return launcher;
}

void requireRequiredOptions(const Request& request) {
    // An installer source is made from an image that exists already, so --name and --dest do not
    // apply; requireOptionsOfTask has refused them by now. Returning here keeps the demands below
    // from being made of this task.
    if (!request.wixSource.empty()) {
        requireOptions({{L"--image", !request.packaging.installer.imageDir.empty()},
                        {L"--upgrade-code", !request.packaging.installer.upgradeCode.empty()}});
        return;
    }
    // Needed by the image and the package alike, as a package is built from an image too.
    requireOptions(
        {{L"--name", !request.image.name.empty()}, {L"--dest", !request.destDir.empty()}});
    // Checked after the common options, so a package that lacks both --dest and --upgrade-code is
    // told of --dest first.
    if (request.packaging.type == PackageType::Msi) {
        requireOptions({{L"--upgrade-code", !request.packaging.installer.upgradeCode.empty()}});
        // Add/Remove Programs shows them, and the package's upgrades compare the version.
        requireOptions({{L"--vendor", request.image.branding.vendor.has_value()},
                        {L"--app-version", request.image.branding.version.has_value()}},
                       L" with --type msi: Add/Remove Programs shows the package's vendor and "
                       L"version, and upgrades compare the version");
    }
}

// Reads the arguments in one pass, applying each option as it comes, and judges them together only
// afterwards: first whether they belong to one task, then whether that task has what it needs, and
// last the default launcher. The arguments must already be expanded, since an @FILE is not
// recognised here and would be refused as an unknown option.
Request parseCommandLine(const OptionsFile::Arguments& args) {
    Request request;
    // The options alone, without their values, each with its origin; requireOptionsOfTask works
    // from this list.
    OptionsFile::Arguments seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const tstring& option = args[i].text;
        // Set before any setter runs, because packageType and lastAssociation take the origin for
        // their refusals from the request.
        request.origin = args[i].origin;
        // Either one ends the reading at once and skips the checks below, so "--name X --help"
        // prints the help without asking for --dest. What stands before it was still read: an
        // unknown option ahead of --help is refused.
        if (option == L"--help" || option == L"--version") {
            (option == L"--help" ? request.helpWanted : request.versionWanted) = true;
            return request;
        }
        const auto flag = flagOptions().find(option);
        if (flag != flagOptions().end()) {
            flag->second(request);
            seen.push_back(args[i]);
            continue;
        }
        const auto known = valueOptions().find(option);
        if (known == valueOptions().end()) {
            refuseUnknownOption(args[i]);
        }
        // Guards the step to the next argument below, which would otherwise read past the end of
        // the list.
        if (i + 1 == args.size()) {
            refuse(request.origin, tstrings::TextBuilder()
                                       << L"Option " << option << L" needs a value");
        }
        // The next argument is the value whatever it looks like, so "--argument --help" hands
        // --help to the application. From here on args[i] is the value and args[i - 1] the option,
        // while the reference named option still refers to the option's own text.
        known->second(request, args[++i].text);
        // Values typed on the command line have no origin and are left out; a lookup that finds
        // nothing then means exactly that. When the same option has the same value twice, the
        // later origin is kept.
        if (!args[i].origin.empty()) {
            request.valueOrigins[{option, args[i].text}] = args[i].origin;
        }
        // The index has moved on to the value, so the option itself is one back.
        seen.push_back(args[i - 1]);
    }
    // The task is checked before the required options so that the more telling message wins:
    // "--image DIR" alone is answered with the option belonging to --wix-source, not with --name
    // being required.
    requireOptionsOfTask(request, seen);
    requireRequiredOptions(request);
    // Looked up last and only when needed: a launcher that was named is left alone, and an
    // installer source copies none, so neither case depends on what lies beside the tool.
    if (request.wixSource.empty() && request.image.launcherExecutable.empty() &&
        !request.versionWanted) {
        request.image.launcherExecutable =
            ToolPath::given(launcherBesideTool(request.consoleLauncher));
    }
    return request;
}

// A value that is not text would reach the image as an empty one.
tstring_list commandArgs() {
    // The program's name is left out here and in the call below alike. The positions returned by
    // the second call are used as indexes into this list, so the two must count from the same
    // argument.
    tstring_list args = SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut);
    for (const std::size_t position :
         SysInfo::getCommandArgsNotText(SysInfo::ProgramName::LeaveOut)) {
        // The test for position 0 comes first because the first argument has none before it. When
        // the argument before is an option that takes a value, the message can name that option,
        // which says more than a number.
        if (position > 0 && valueOptions().count(args[position - 1]) != 0) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"The value of " << args[position - 1]
                                                  << L" is not UTF-8 text: give it in UTF-8",
                                              THIS_LOCATION);
        }
        // Counted from one for the reader: position 0 is reported as argument 1. The text itself
        // is not shown, as it could not be converted. Both branches raise, so only the first such
        // argument is reported.
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Argument " << position + 1
                                              << L" is not UTF-8 text: give it in UTF-8",
                                          THIS_LOCATION);
    }
    return args;
}

void printLine(const tstring& text) {
    // The line is converted to UTF-8 and written as bytes, so what is printed does not depend on
    // the locale of the C library.
    std::fputs((tstrings::toUtf8(text) + "\n").c_str(), stdout);
}

void printLayout(const AppImage& image, const AppImageLayout& layout) {
    printLine(L"Laid out \"" + image.name + L"\" in " + layout.rootDir);
    printLine(L"  launcher       " + layout.executable);
    printLine(L"  configuration  " + layout.cfgFile);
    // The runtime's line appears only when a runtime was copied; with --runtime-dir-value alone
    // the image holds none to point to.
    if (!image.runtimeSource.empty()) {
        printLine(L"  runtime        " + layout.runtimeDir);
    }
    // An empty path means the layout has no package file, and a line without a path would say
    // nothing.
    if (!layout.packageFile.empty()) {
        printLine(L"  package file   " + layout.packageFile);
    }
}

void printNotes(const tstring_list& notes) {
    for (const tstring& note : notes) {
        printLine(L"Note: " + note);
    }
}

// The version of the launcher, as its version block says.
tstring launcherVersion(const tstring& launcher) {
    // A missing launcher is an answer here and not an error, so --version still reports the tool
    // itself and the other launcher.
    if (!FileUtils::pathExists(launcher)) {
        return L"missing";
    }
    const std::map<tstring, tstring> strings = readVersionStrings(launcher);
    const auto found = strings.find(L"ProductVersion");
    // A launcher whose version block lacks this entry is told apart from one that does not exist.
    return found == strings.end() ? L"without a version" : found->second;
}

void printVersions() {
    printLine(L"stovel-image " + tstrings::fromUtf8(STOVEL_IMAGE_TOOL_VERSION));
    // The same directory that launcherBesideTool searches, so the launchers listed are those an
    // image would get without --launcher.
    const tstring toolDir = FileUtils::dirname(SysInfo::getExecutablePath());
    for (const tstring name : {L"stovel-launcher.exe", L"stovel-launcher-console.exe"}) {
        const tstring launcher = FileOperations::nativePath(toolDir, name);
        tstring line = L"  " + name;
        // The full path is printed as well, which shows which copy of the tool and its launchers
        // is in use when several are installed.
        line += L" " + launcherVersion(launcher) + L" (" + launcher + L")";
        printLine(line);
    }
}

// A root directory would be the image itself: its parent, where the image is
// assembled, does not exist, and neither does a name for the image.
void requireImageDirectory(const ToolPath& destDir) {
    // False for a bare root such as "/" or "C:\", true as soon as a name follows it. The path was
    // made absolute by givenDestination, so a relative --dest such as "out" already has its full
    // form here and passes.
    if (destDir.fsPath().has_relative_path()) {
        return;
    }
    const tstring root = destDir.shown();
    // Decides how the example in the message is joined: "/" gives "/Hello" directly, while a root
    // without a closing separator, as a Windows network share may have, needs one put in by
    // nativePath.
    const bool endsWithSeparator =
        tstrings::endsWith(root, L"/") || tstrings::endsWith(root, L"\\");
    throw LxError<std::runtime_error>(
        tstrings::TextBuilder()
            << L"The image directory \"" << root
            << L"\" is the root of a file system: an image goes into a directory of its own, "
               L"such as "
            << (endsWithSeparator ? root + L"Hello" : FileOperations::nativePath(root, L"Hello")),
        THIS_LOCATION);
}

// The image as its configuration is to be written, checked before anything is made:
// a runtime that can start it, and a main class that runtime will find.
AppImage checkedImage(const Request& request) {
    // The destination is judged first, as it needs nothing but the path; the runtime and the
    // application's files are looked at only after it passed.
    requireImageDirectory(request.destDir);
    RuntimeCheck::requireWindowsRuntime(request.image);
    // A copy, because the request is constant here and the lookup of origins still has to be
    // added.
    LaunchCheck::Options options = request.launchCheck;
    // Lets the launch check name the options file and line a value came from. An empty result
    // stands for a value from the command line, in keeping with refuse. The lambda holds the
    // request by reference, so the request must live as long as these options are used.
    options.originOf = [&request](const tstring& option, const tstring& value) {
        const auto found = request.valueOrigins.find({option, value});
        return found == request.valueOrigins.end() ? tstring() : found->second;
    };
    // The result and not request.image is what has to be laid out and printed, since it carries
    // the configuration that was worked out from the options.
    return LaunchCheck::resolved(request.image, options);
}

} // namespace

int main() {
    // Comes before anything else, so a stop is noticed from the reading of the arguments on and
    // not only once files are being written.
    Interruption::stopOnSignals();
    // The whole run takes place inside this call. Refusals leave the lambda as exceptions, and
    // plain returns end a task that is done; main itself only deals with the resulting status.
    const int status = app::launch(std::nothrow, [] {
        // The order is fixed: commandArgs refuses arguments that are not text, expand then puts
        // the contents of each @FILE in its place, and only the complete list is parsed. An
        // options file may therefore hold anything the command line may.
        const Request request = parseCommandLine(OptionsFile::expand(commandArgs()));
        // At most one of the two wishes is set, because parsing stops at the first of them. Both
        // must be tested before the tasks, as the rest of such a request was not checked and may
        // be incomplete.
        if (request.helpWanted) {
            std::fputs(usage, stdout);
            return;
        }
        if (request.versionWanted) {
            printVersions();
            return;
        }
        // Writes the source of an image that exists and ends there; nothing is laid out or
        // packaged. The notes come from the source object, because requireOptionsOfTask adds none
        // to the request in this case.
        if (!request.wixSource.empty()) {
            const InstallerSource source(request.packaging.installer);
            source.writeTo(request.wixSource);
            printLine(L"Wrote the installer source of " + source.productName() + L" " +
                      source.version() + L" to " + request.wixSource.asGiven());
            printNotes(source.notes());
            return;
        }
        // Raises for an image that could not start before Packaging::make is called, so such a
        // refusal leaves the destination untouched.
        const AppImage image = checkedImage(request);
        const PackagingResult result = Packaging::make(image, request.packaging, request.destDir);
        // An empty package path means that only an image was asked for. The notes printed then are
        // those about installer options the image does not use; a package reports its own notes
        // instead.
        if (result.package.empty()) {
            printLayout(image, result.layout);
            printNotes(request.notes);
            return;
        }
        printLine(L"Built the package of \"" + image.name + L"\": " + result.package);
        printNotes(result.notes);
    });
    // A stop that came after the last checkpoint found the work done.
    const int signal = Interruption::stopSignal();
    // The signal decides the status only when the run failed. SIGINT, signal 2, then ends the tool
    // with 130, as the help text describes, while a run that finished its work still reports 0.
    return status != 0 && signal != 0 ? Interruption::stoppedExitStatus(signal) : status;
}
