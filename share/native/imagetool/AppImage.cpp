#include "AppImage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "PeFile.h"
#include "SourceDateEpoch.h"
#include "StagingDirectory.h"

namespace fs = std::filesystem;

using FileOperations::createDirectories;
using FileOperations::Existing;
using FileOperations::exists;
using FileOperations::nativePath;
using FileOperations::toFileSystemPath;

namespace {

const tstring appDirName = L"app";
const tstring runtimeDirName = L"runtime";
const tstring packageFileName = L".package";
const std::string lineEnd = "\r\n";

// A line break would start a new line of the file, and Ctrl-Z ends a file that is
// read in text mode.
bool fitsOnOneLine(const tstring& value) {
    return value.find_first_of(L"\r\n\x1A") == tstring::npos;
}

// Composes the configuration file section by section, one line per value.
class CfgWriter {
public:
    CfgWriter& section(const tstring& name) {
        if (!text.empty()) {
            text += lineEnd;
        }
        text += "[" + tstrings::toUtf8(name) + "]" + lineEnd;
        return *this;
    }

    CfgWriter& property(const tstring& name, const tstring& value) {
        if (!fitsOnOneLine(value)) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"The value of " << name
                                        << L" holds a line break or Ctrl-Z: \"" << value << L"\"",
                THIS_LOCATION);
        }
        text += tstrings::toUtf8(name) + "=" + tstrings::toUtf8(value) + lineEnd;
        return *this;
    }

    CfgWriter& property(const tstring& name, const std::optional<tstring>& value) {
        return value ? property(name, *value) : *this;
    }

    CfgWriter& property(const tstring& name, const tstring_list& values) {
        for (const tstring& value : values) {
            property(name, value);
        }
        return *this;
    }

    const std::string& str() const { return text; }

private:
    std::string text;
};

void requirePlainFileName(const tstring& name) {
    if (name.empty() || name == L"." || name == L".." ||
        name.find_first_of(L"\\/:") != tstring::npos) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"The application name \"" << name
                                              << L"\" is not a plain file name",
                                          THIS_LOCATION);
    }
}

void requireSource(const tstring& source) {
    std::error_code error;
    if (!fs::exists(toFileSystemPath(source), error)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to copy \"" << source
                                              << L"\": there is no such file or directory",
                                          THIS_LOCATION);
    }
}

// Copies a file, or a directory with everything in it, to the target path,
// replacing files that are there already.
void copyTo(const tstring& source, const tstring& target) {
    std::error_code error;
    if (!fs::is_directory(toFileSystemPath(source), error)) {
        FileOperations::copyFile(source, target);
        return;
    }
    createDirectories(target);
    for (fs::directory_iterator entry(toFileSystemPath(source), error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring name = FileOperations::fromFileSystemPath(entry->path().filename());
        copyTo(nativePath(source, name), nativePath(target, name));
    }
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to list \"" << source << L"\" directory: "
                                              << error.message().c_str(),
                                          THIS_LOCATION);
    }
}

// Branding changes the executable, which breaks a signature it carries: a packager
// signs the branded copy instead.
void requireUnsigned(const tstring& launcher) {
    if (PeFile::isSigned(FileBytes::read(launcher), launcher)) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The launcher \"" << launcher
                << L"\" carries a signature, which branding would "
                << L"break: brand an unsigned launcher and sign the branded copy instead",
            THIS_LOCATION);
    }
}

bool isDirectory(const tstring& path) {
    std::error_code error;
    return fs::is_directory(toFileSystemPath(path), error);
}

// Moves a file or directory to the target path; into a directory that is there
// already, entry by entry, replacing files of the same names.
void moveOver(const tstring& source, const tstring& target) {
    if (!isDirectory(source) || !isDirectory(target)) {
        FileOperations::moveFile(source, target,
                                 exists(target) ? Existing::Replace : Existing::Keep);
        return;
    }
    std::error_code error;
    tstring_list names;
    for (fs::directory_iterator entry(toFileSystemPath(source), error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(FileOperations::fromFileSystemPath(entry->path().filename()));
    }
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to list \"" << source << L"\" directory: "
                                              << error.message().c_str(),
                                          THIS_LOCATION);
    }
    for (const tstring& name : names) {
        moveOver(nativePath(source, name), nativePath(target, name));
    }
}

// An image assembled beside its destination and moved into place only when it is
// complete: a failure on the way leaves neither a half-made image nor the directory it
// was assembled in, nor the parents created for it.
class StagedImage {
public:
    explicit StagedImage(const tstring& destination)
        : destination(requireImageDirectory(destination)),
          staging(parentOf(destination), FileUtils::basename(destination)) {}

    const tstring& dir() const { return staging.dir(); }

    // A destination that does not exist yet becomes the assembled directory in one
    // rename; one that does gets its entries, files of the same names replaced.
    void moveIntoPlace() {
        if (!exists(destination)) {
            FileOperations::moveFile(staging.dir(), destination, Existing::Keep);
            staging.movedAway();
        } else {
            moveOver(staging.dir(), destination);
            staging.keepParents();
        }
    }

private:
    // A root keeps its separator ("/", "C:\"): the image goes right under it.
    static tstring parentOf(const tstring& destination) {
        return FileOperations::fromFileSystemPath(toFileSystemPath(destination).parent_path());
    }

    static const tstring& requireImageDirectory(const tstring& destination) {
        if (parentOf(destination).empty() || FileUtils::basename(destination).empty()) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"The image directory \"" << destination
                                        << L"\" has no parent directory to assemble the image in",
                THIS_LOCATION);
        }
        if (exists(destination) && !isDirectory(destination)) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                  << L"The image directory \"" << destination
                                                  << L"\" is a file",
                                              THIS_LOCATION);
        }
        return destination;
    }

    const tstring destination;
    StagingDirectory staging;
};

} // namespace

std::string AppImage::cfgFileText() const {
    CfgWriter cfg;
    cfg.section(L"Application")
        .property(L"app.mainjar", mainJar)
        .property(L"app.mainclass", mainClass)
        .property(L"app.mainmodule", mainModule)
        .property(L"app.classpath", classPath)
        .property(L"app.modulepath", modulePath)
        .property(L"app.runtime", runtimeDir)
        .property(L"app.splash", splash);
    if (!javaOptions.empty()) {
        cfg.section(L"JavaOptions").property(L"java-options", javaOptions);
    }
    if (!arguments.empty()) {
        cfg.section(L"ArgOptions").property(L"arguments", arguments);
    }
    return cfg.str();
}

AppImageLayout AppImage::layoutIn(const tstring& rootDir) const {
    AppImageLayout layout;
    layout.rootDir = rootDir;
    layout.executable = nativePath(rootDir, name + L".exe");
    layout.appDir = nativePath(rootDir, appDirName);
    layout.cfgFile = nativePath(layout.appDir, name + L".cfg");
    layout.runtimeDir = nativePath(rootDir, runtimeDirName);
    if (packageName) {
        layout.packageFile = nativePath(layout.appDir, packageFileName);
    }
    return layout;
}

AppImageLayout AppImage::layOut(const tstring& rootDir, const FinishingStep& finish) const {
    requirePlainFileName(name);
    const std::string cfgText = cfgFileText();
    if (packageName && !fitsOnOneLine(*packageName)) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The package name holds a line break or Ctrl-Z: \"" << *packageName << L"\"",
            THIS_LOCATION);
    }
    const ExecutableBranding executableBranding(branding);
    const std::optional<std::int64_t> sourceDateEpoch = SourceDateEpoch::fromEnvironment();
    tstring_list appSources;
    for (const tstring& file : appFiles) {
        appSources.push_back(FileUtils::stripTrailingSeparators(file));
    }
    requireSource(launcherExecutable);
    if (executableBranding.changesExecutable()) {
        requireUnsigned(launcherExecutable);
        executableBranding.checkApplicableTo(launcherExecutable);
    }
    if (!runtimeSource.empty()) {
        requireSource(runtimeSource);
    }
    for (const tstring& source : appSources) {
        requireSource(source);
    }
    // "DEST/" names the directory DEST, as a shell completes it.
    const tstring destination = FileUtils::stripTrailingSeparators(rootDir);
    StagedImage staged(destination);
    const AppImageLayout parts = layoutIn(staged.dir());
    createDirectories(parts.appDir);
    copyTo(launcherExecutable, parts.executable);
    executableBranding.applyTo(parts.executable, name + L".exe");
    if (!runtimeSource.empty()) {
        copyTo(runtimeSource, parts.runtimeDir);
    }
    for (const tstring& source : appSources) {
        copyTo(source, nativePath(parts.appDir, FileUtils::basename(source)));
    }
    FileBytes::write(parts.cfgFile, cfgText);
    if (packageName) {
        FileBytes::write(parts.packageFile, tstrings::toUtf8(*packageName) + lineEnd);
    }
    if (finish) {
        finish(parts);
    }
    // A reproducible build's image: the same files with the same times.
    if (sourceDateEpoch) {
        SourceDateEpoch::stampTree(staged.dir(), *sourceDateEpoch);
    }
    staged.moveIntoPlace();
    // Moving entries into an earlier image gave its root the time of now.
    if (sourceDateEpoch) {
        FileOperations::setModificationTime(destination, *sourceDateEpoch);
    }
    return layoutIn(destination);
}
