#include "AppImage.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileUtils.h"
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

void writeFile(const tstring& path, const std::string& bytes) {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
            << L"Failed to write \"" << path << L"\" file", THIS_LOCATION);
    }
}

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
    if (!runtimeSource.empty()) {
        requireSource(runtimeSource);
    }
    for (const tstring& source : appSources) {
        requireSource(source);
    }
    const AppImageLayout layout = layoutIn(rootDir);

    createDirectories(layout.appDir);
    copyTo(launcherExecutable, layout.executable);
    executableBranding.applyTo(layout.executable, name + L".exe");
    if (!runtimeSource.empty()) {
        copyTo(runtimeSource, layout.runtimeDir);
    }
    for (const tstring& source : appSources) {
        copyTo(source, FileUtils::joinPath(layout.appDir, FileUtils::basename(source)));
    }
    writeFile(layout.cfgFile, cfgText);
    if (packageName) {
        writeFile(layout.packageFile, tstrings::toUtf8(*packageName) + lineEnd);
    }
    return layout;
}
