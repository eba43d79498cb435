#include "AppImage.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileUtils.h"
#include "PeFile.h"
#include "WinErrorHandling.h"

namespace fs = std::filesystem;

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
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"The value of " << name << L" holds a line break or Ctrl-Z: \""
                << value << L"\"", THIS_LOCATION);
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
            << L"The application name \"" << name << L"\" is not a plain file name",
            THIS_LOCATION);
    }
}

void createDirectories(const tstring& dir) {
    std::error_code error;
    fs::create_directories(fs::path(dir), error);
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"Failed to create \"" << dir << L"\" directory: " << error.message().c_str(),
            THIS_LOCATION);
    }
}

void requireSource(const tstring& source) {
    std::error_code error;
    if (!fs::exists(fs::path(source), error)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"Failed to copy \"" << source << L"\": there is no such file or directory",
            THIS_LOCATION);
    }
}

void copyFile(const tstring& source, const tstring& target) {
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CopyFileW),
                           L"Failed to copy \"", source, L"\" to \"", target, L"\"");
    }
}

// Copies a file, or a directory with everything in it, to the target path,
// replacing files that are there already.
void copyTo(const tstring& source, const tstring& target) {
    std::error_code error;
    if (!fs::is_directory(fs::path(source), error)) {
        copyFile(source, target);
        return;
    }
    createDirectories(target);
    for (fs::directory_iterator entry(fs::path(source), error), end; !error && entry != end;
         entry.increment(error)) {
        const tstring name = entry->path().filename().wstring();
        copyTo(FileUtils::joinPath(source, name), FileUtils::joinPath(target, name));
    }
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"Failed to list \"" << source << L"\" directory: " << error.message().c_str(),
            THIS_LOCATION);
    }
}

// Branding changes the executable, which breaks a signature it carries: a packager
// signs the branded copy instead.
void requireUnsigned(const tstring& launcher) {
    if (PeFile::isSigned(FileBytes::read(launcher), launcher)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"The launcher \"" << launcher << L"\" carries a signature, which branding would "
            << L"break: brand an unsigned launcher and sign the branded copy instead",
            THIS_LOCATION);
    }
}

bool isDirectory(const tstring& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

bool exists(const tstring& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

void moveFile(const tstring& source, const tstring& target, DWORD flags) {
    if (!MoveFileExW(source.c_str(), target.c_str(), flags)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&MoveFileExW),
                           L"Failed to move \"", source, L"\" to \"", target, L"\"");
    }
}

// Moves a file or directory to the target path; into a directory that is there
// already, entry by entry, replacing files of the same names.
void moveOver(const tstring& source, const tstring& target) {
    if (!isDirectory(source) || !isDirectory(target)) {
        moveFile(source, target, exists(target) ? MOVEFILE_REPLACE_EXISTING : 0);
        return;
    }
    std::error_code error;
    tstring_list names;
    for (fs::directory_iterator entry(fs::path(source), error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().wstring());
    }
    if (error) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"Failed to list \"" << source << L"\" directory: " << error.message().c_str(),
            THIS_LOCATION);
    }
    for (const tstring& name : names) {
        moveOver(FileUtils::joinPath(source, name), FileUtils::joinPath(target, name));
    }
}

// An image assembled beside its destination, in a directory of its own in the same
// parent, and moved into place only when it is complete: a failure on the way leaves
// neither a half-made image nor that directory, nor the parents created for it.
class StagedImage {
public:
    explicit StagedImage(const tstring& destination) : destination(destination) {
        const tstring parent = FileUtils::dirname(destination);
        if (parent.empty() || FileUtils::basename(destination).empty()) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"The image directory \"" << destination
                << L"\" has no parent directory to assemble the image in", THIS_LOCATION);
        }
        if (exists(destination) && !isDirectory(destination)) {
            throw LxError<std::runtime_error>(tstrings::TextBuilder()
                << L"The image directory \"" << destination << L"\" is a file", THIS_LOCATION);
        }
        for (tstring dir = parent; !dir.empty() && !exists(dir); dir = FileUtils::dirname(dir)) {
            created.topmostParent = dir;
        }
        createDirectories(parent);
        const tstring prefix = FileUtils::joinPath(
            parent, L"." + FileUtils::basename(destination) + L".partial-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-");
        for (unsigned attempt = 0; created.staging.empty(); ++attempt) {
            const tstring candidate = prefix + std::to_wstring(attempt);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                created.staging = candidate;
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                throw lastSysError(THIS_LOCATION, functionAddress(&CreateDirectoryW),
                                   L"Failed to create \"", candidate, L"\" directory");
            }
        }
    }

    const tstring& dir() const { return created.staging; }

    // A destination that does not exist yet becomes the assembled directory in one
    // rename; one that does gets its entries, files of the same names replaced.
    void moveIntoPlace() {
        if (!exists(destination)) {
            moveFile(created.staging, destination, 0);
            created.staging.clear();
            created.topmostParent.clear();
        } else {
            moveOver(created.staging, destination);
            created.topmostParent.clear();
        }
    }

private:
    // What was created for the image and goes when the image does not get into place;
    // a member, so that a constructor that fails half-way removes it as well.
    struct CreatedDirectories {
        // The topmost parent directory that did not exist; empty when they all did.
        tstring topmostParent;
        tstring staging;

        ~CreatedDirectories() {
            std::error_code ignored;
            for (const tstring& dir : {staging, topmostParent}) {
                if (!dir.empty()) {
                    fs::remove_all(fs::path(dir), ignored);
                }
            }
        }
    };

    const tstring destination;
    CreatedDirectories created;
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
    layout.executable = FileUtils::joinPath(rootDir, name + L".exe");
    layout.appDir = FileUtils::joinPath(rootDir, appDirName);
    layout.cfgFile = FileUtils::joinPath(layout.appDir, name + L".cfg");
    layout.runtimeDir = FileUtils::joinPath(rootDir, runtimeDirName);
    if (packageName) {
        layout.packageFile = FileUtils::joinPath(layout.appDir, packageFileName);
    }
    return layout;
}

AppImageLayout AppImage::layOut(const tstring& rootDir) const {
    requirePlainFileName(name);
    const std::string cfgText = cfgFileText();
    if (packageName && !fitsOnOneLine(*packageName)) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"The package name holds a line break or Ctrl-Z: \"" << *packageName << L"\"",
            THIS_LOCATION);
    }
    const ExecutableBranding executableBranding(branding);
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
    StagedImage staged(rootDir);
    const AppImageLayout parts = layoutIn(staged.dir());
    createDirectories(parts.appDir);
    copyTo(launcherExecutable, parts.executable);
    executableBranding.applyTo(parts.executable, name + L".exe");
    if (!runtimeSource.empty()) {
        copyTo(runtimeSource, parts.runtimeDir);
    }
    for (const tstring& source : appSources) {
        copyTo(source, FileUtils::joinPath(parts.appDir, FileUtils::basename(source)));
    }
    FileBytes::write(parts.cfgFile, cfgText);
    if (packageName) {
        FileBytes::write(parts.packageFile, tstrings::toUtf8(*packageName) + lineEnd);
    }
    staged.moveIntoPlace();
    return layoutIn(rootDir);
}
