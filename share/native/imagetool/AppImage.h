#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ExecutableBranding.h"
#include "SourceTree.h"
#include "tstrings.h"

// Where the parts of a laid-out application image are.
struct AppImageLayout {
    tstring rootDir;
    // rootDir\NAME.exe: the launcher under the application's name.
    tstring executable;
    // rootDir\app: the configuration file, the application's files, .package.
    tstring appDir;
    tstring cfgFile;
    // rootDir\runtime, whether or not a runtime was copied there.
    tstring runtimeDir;
    // appDir\.package; empty when the image has no package name.
    tstring packageFile;
};

// An application image: the launcher, the Java runtime and the application's files,
// and what its launcher configuration file says. Unset or empty fields write nothing.
struct AppImage {
    tstring name;
    tstring launcherExecutable;
    // Copied with its contents to rootDir\runtime; empty copies no runtime.
    tstring runtimeSource;
    // Files and directories copied into the application directory.
    tstring_list appFiles;
    // How the links inside the runtime and the copied directories are read.
    SourceLinks sourceLinks = SourceLinks::InsideTree;

    std::optional<tstring> mainJar;
    std::optional<tstring> mainClass;
    std::optional<tstring> mainModule;
    tstring_list classPath;
    tstring_list modulePath;
    // The text of app.runtime, macros and all; unset leaves the launcher its default.
    std::optional<tstring> runtimeDir;
    std::optional<tstring> splash;
    tstring_list javaOptions;
    tstring_list arguments;
    // The first line of app\.package; unset writes no .package file.
    std::optional<tstring> packageName;
    // The icon and version block of the copied launcher; unset fields keep the launcher's.
    Branding branding;

    // The launcher configuration file, UTF-8 with CR LF line ends: [Application],
    // then [JavaOptions] and [ArgOptions] when they have values; repeated
    // properties one line per value, in order. Raises for a value that holds a
    // line break, which the file cannot express.
    std::string cfgFileText() const;

    // The image's paths under rootDir, without touching the file system.
    AppImageLayout layoutIn(const tstring& rootDir) const;

    // Lays the image out complete in a staging directory beside rootDir (created with
    // its parents when missing), then puts it in place by renames: an earlier image in
    // rootDir (NAME.exe beside app/NAME.cfg) is replaced whole, nothing of it left; a
    // rootDir that holds anything else, or is a link, is refused. Copies the launcher
    // and brands the copy, copies the runtime and the application's files and writes the
    // configuration and package files. Raises before anything is created for a name
    // Windows keeps no file under, a source that is missing or of the wrong kind, a
    // source tree with a link out of it, a special file or a name that is not text
    // (listTree), two names that are one on Windows (case aside, the generated
    // NAME.cfg and .package included), a rootDir inside a source directory or a source
    // inside rootDir, an icon file that is no usable icon file and a malformed or too
    // long version field. A failure or a stop on the way (Interruption) leaves no half
    // image, no staging directory and no parent made for it.
    // A finishing step, when given, runs on the complete image where it is assembled,
    // before the image is moved into place; when it raises, nothing is left behind.
    using FinishingStep = std::function<void(const AppImageLayout&)>;
    AppImageLayout layOut(const tstring& rootDir, const FinishingStep& finish = {}) const;

    // Raises when the directory lies inside the runtime or a copied directory: what is
    // made there would be copied into itself. For what is made beside the image before it
    // is laid out (a package's staging directory).
    void requireNotInsideSources(const tstring& dir) const;
};
