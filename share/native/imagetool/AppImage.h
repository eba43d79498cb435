#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ExecutableBranding.h"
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

    // Creates the image under rootDir (created when missing): copies the launcher and
    // brands the copy, copies the runtime and the application's files and writes the
    // configuration and package files. Existing files of the same names are replaced;
    // nothing else is removed. Raises when a copy or a write fails; raises before
    // anything is created when the name is not a plain file name, a source is missing,
    // the icon file is no usable icon file or the version is malformed.
    // A finishing step, when given, runs on the complete image where it is assembled,
    // before the image is moved into place; when it raises, nothing is left behind.
    using FinishingStep = std::function<void(const AppImageLayout&)>;
    AppImageLayout layOut(const tstring& rootDir, const FinishingStep& finish = {}) const;
};
