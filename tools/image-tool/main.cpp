// stovel-image: lays out an application image around the launcher executable.
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>

#include "AppImage.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "app.h"

namespace {

const char usage[] =
    "Usage: stovel-image --launcher EXE --name NAME --dest DIR [options]\n"
    "\n"
    "Lays out an application image in DIR: the launcher copied to DIR\\NAME.exe, the\n"
    "runtime to DIR\\runtime, the application's files to DIR\\app, and the launcher\n"
    "configuration file DIR\\app\\NAME.cfg. Options that may repeat add one value each,\n"
    "in the order given.\n"
    "\n"
    "  --launcher EXE            the launcher executable to copy: stovel-launcher.exe\n"
    "                            for a GUI application, stovel-launcher-console.exe\n"
    "                            for a command-line application\n"
    "  --name NAME               the application's name\n"
    "  --dest DIR                the image's root directory (created when missing)\n"
    "  --runtime DIR             a Java runtime directory to copy to DIR\\runtime\n"
    "  --copy PATH               a file or directory to copy into DIR\\app (repeats)\n"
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
    "\n"
    "  --help                    this text\n"
    "\n"
    "Values are written as given; $APPDIR, $BINDIR and $ROOTDIR are left for the\n"
    "launcher to expand.\n";

// The outcome of parsing. When helpWanted is set the required options have not been checked, so
// launcher, name and destDir may still be empty and the image must not be laid out.
struct Request {
    AppImage image;
    tstring destDir;
    bool helpWanted = false;
};

using OptionSetter = std::function<void(Request&, const tstring&)>;

// Maps each option that takes a value to the setter that stores it. Setters that assign keep the
// last value when an option is repeated, while those that call push_back collect the values in
// command-line order: "--name A --name B" leaves B, "--copy A --copy B" leaves both. A new option
// needs an entry here and a line in the usage text; the parser itself stays as it is.
const std::map<tstring, OptionSetter>& valueOptions() {
    // Built once, on the first call. Later calls return the same map, so an iterator from one call
    // may be compared with end() from another.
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
    };
    return options;
}

// Reads the arguments from left to right as pairs of option and value, starting behind the program
// name. An unknown option, an option without a value or a missing required option raises an error,
// so a returned request is complete unless it asks for help.
Request parseCommandLine(int argc, wchar_t** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const tstring option = argv[i];
        // Help ends the parsing at once and skips the check for required options, so "--help"
        // works alone. Arguments before it have already been handled: an unknown option in front
        // of it still raises.
        if (option == L"--help") {
            request.helpWanted = true;
            return request;
        }
        const auto known = valueOptions().find(option);
        if (known == valueOptions().end()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"Unknown option \"" << option << L"\"; --help lists the options",
                THIS_LOCATION);
        }
        // Has to come before the value is read: behind the last argument argv holds only a null
        // pointer, from which no string can be made.
        if (i + 1 == argc) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"Option " << option << L" needs a value", THIS_LOCATION);
        }
        // The value is taken as it stands, even when it looks like an option: "--argument --help"
        // stores "--help" as an argument and shows no help. The increment here steps over the
        // value, and the loop's own then reaches the next option.
        known->second(request, argv[++i]);
    }
    // Runs after the loop because options may come in any order. The pairs hold pointers to the
    // request's fields, so the check sees what the setters stored, and the first empty one in this
    // order is reported.
    for (const auto& [option, value] : {std::pair{L"--launcher", &request.image.launcherExecutable},
                                        std::pair{L"--name", &request.image.name},
                                        std::pair{L"--dest", &request.destDir}}) {
        // An empty value counts as missing: --name "" fails just as leaving --name out does.
        if (value->empty()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"Option " << option << L" is required; --help lists the options",
                THIS_LOCATION);
        }
    }
    return request;
}

// Writes UTF-8 bytes whatever the console's code page is, so paths with characters outside that
// page are not lost when the output is redirected.
void printLine(const tstring& text) {
    std::fputs((tstrings::toUtf8(text) + "\n").c_str(), stdout);
}

// Reports where the parts of the image went. The launcher and configuration lines are
// unconditional; the other two depend on what was asked for.
void printLayout(const AppImage& image, const AppImageLayout& layout) {
    printLine(L"Laid out \"" + image.name + L"\" in " + layout.rootDir);
    printLine(L"  launcher       " + layout.executable);
    printLine(L"  configuration  " + layout.cfgFile);
    // Tests the request, not the layout's path: the line appears only when a runtime was given to
    // copy.
    if (!image.runtimeSource.empty()) {
        printLine(L"  runtime        " + layout.runtimeDir);
    }
    if (!layout.packageFile.empty()) {
        printLine(L"  package file   " + layout.packageFile);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    return app::launch(std::nothrow, [argc, argv] {
        // The whole command line is parsed before anything is laid out, so a mistake in it leaves
        // the destination untouched.
        const Request request = parseCommandLine(argc, argv);
        if (request.helpWanted) {
            std::fputs(usage, stdout);
            return;
        }
        // A relative destination is made absolute first, so the layout starts from a full path.
        const AppImageLayout layout =
            request.image.layOut(FileUtils::toAbsolutePath(request.destDir));
        printLayout(request.image, layout);
    });
}
