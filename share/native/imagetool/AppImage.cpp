#include "AppImage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "Interruption.h"
#include "PeFile.h"
#include "SourceDateEpoch.h"
#include "SourceTree.h"
#include "StagingDirectory.h"
#include "ToolPath.h"
#include "WindowsNames.h"

namespace fs = std::filesystem;

using FileOperations::createDirectories;
using FileOperations::Existing;
using FileOperations::nativePath;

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

[[noreturn]] void refuse(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

void requireWindowsName(const tstring& name) {
    const tstring fault = WindowsNames::fault(name);
    if (!fault.empty()) {
        refuse(tstrings::TextBuilder() << L"The application name \"" << name
                                       << L"\" cannot be a file name on Windows: " << fault);
    }
}

// A source must be there as the kind it is used as; a link that the packager named is
// read as what it points to.
void requireSource(const ToolPath& source, const wchar_t* role, std::vector<ToolPath::Kind> kinds) {
    const ToolPath::Kind kind = source.target();
    if (kind == ToolPath::Kind::Missing) {
        refuse(tstrings::TextBuilder() << L"Failed to copy \"" << source.asGiven()
                                       << L"\": there is no such file or directory");
    }
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
        return;
    }
    const wchar_t* what = kind == ToolPath::Kind::Directory ? L"a directory"
                          : kind == ToolPath::Kind::File    ? L"a file"
                                                            : L"a FIFO, a socket or a device";
    refuse(tstrings::TextBuilder() << L"The " << role << L" \"" << source.asGiven() << L"\" is "
                                   << what << L", which it cannot be");
}

// Every copy is branded with the application's names, which breaks a signature the
// launcher carries: a packager signs the branded copy instead.
void requireUnsigned(const ToolPath& launcher) {
    if (PeFile::isSigned(FileBytes::read(launcher), launcher.asGiven())) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The launcher \"" << launcher.asGiven()
                << L"\" carries a signature, which branding the copy with the application's "
                << L"names would break: brand an unsigned launcher and sign the branded copy "
                << L"instead",
            THIS_LOCATION);
    }
}

// Every entry of the image, where it comes from, checked as Windows will take it:
// each name one that Windows keeps, and no two names that Windows takes for one.
class ImagePlan {
public:
    struct Entry {
        tstring relative;
        // Empty for what the tool writes itself.
        std::optional<ToolPath> source;
        bool directory = false;
    };

    void add(const tstring& relative, const tstring& origin, std::optional<ToolPath> source,
             bool directory) {
        names.add(relative, origin);
        entries.push_back({relative, std::move(source), directory});
    }

    void addTree(const tstring& relative, const ToolPath& source, SourceLinks links) {
        add(relative, source.asGiven(), source, true);
        for (const TreeEntry& entry : listTree(source, links)) {
            add(relative + L"\\" + entry.relative, entry.source.shown(), entry.source,
                entry.directory);
        }
    }

    // Creates the directories and copies the files under the root, in the order added.
    void copyUnder(const tstring& rootDir) const {
        for (const Entry& entry : entries) {
            Interruption::checkpoint();
            const tstring target = nativePath(rootDir, entry.relative);
            if (entry.directory) {
                createDirectories(target);
            } else if (entry.source) {
                FileOperations::copyFile(entry.source->text(), target);
            }
        }
    }

private:
    WindowsNames::Registry names;
    std::vector<Entry> entries;
};

// What DEST holds: nothing, or an earlier image (NAME.exe beside app\NAME.cfg), which
// the new one replaces whole. Anything else is not the tool's to replace.
void requireReplaceableDestination(const ToolPath& destination) {
    const ToolPath::Kind kind = destination.kind();
    if (kind == ToolPath::Kind::Missing) {
        return;
    }
    if (kind == ToolPath::Kind::Link) {
        refuse(tstrings::TextBuilder()
               << L"The image directory \"" << destination.shown()
               << L"\" is a link: the tool replaces an earlier image whole and follows no link "
                  L"in its destination; give the directory the link leads to");
    }
    if (kind != ToolPath::Kind::Directory) {
        refuse(tstrings::TextBuilder()
               << L"The image directory \"" << destination.shown() << L"\" is a file");
    }
    std::vector<tstring> names;
    bool earlierImage = false;
    for (const ToolPath& path : entriesIn(destination)) {
        names.push_back(path.shown());
        const tstring name = path.name();
        const bool launcher = name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0 &&
                              path.kind() == ToolPath::Kind::File;
        const ToolPath cfg = destination / appDirName / (name.substr(0, name.size() - 4) + L".cfg");
        earlierImage =
            earlierImage ||
            (launcher && (destination / appDirName).kind() == ToolPath::Kind::Directory &&
             cfg.kind() == ToolPath::Kind::File);
    }
    if (!names.empty() && !earlierImage) {
        std::sort(names.begin(), names.end());
        refuse(tstrings::TextBuilder()
               << L"The image directory \"" << destination.shown()
               << L"\" holds something that is no application image (" << names.front()
               << (names.size() > 1 ? L" and more" : L"")
               << L"): the tool replaces only an earlier image, whole; give a new or empty "
                  L"directory");
    }
}

// The sources that may be directories, copied with all they hold: the application's
// files and the runtime.
std::vector<ToolPath> copiedSources(const AppImage& image) {
    std::vector<ToolPath> sources = image.appFiles;
    if (!image.runtimeSource.empty()) {
        sources.push_back(image.runtimeSource);
    }
    return sources;
}

// A source directory must not hold the image, which would be copied into itself.
void requireOutsideSources(const ToolPath& destination, const std::vector<ToolPath>& sources) {
    for (const ToolPath& source : sources) {
        if (source.target() == ToolPath::Kind::Directory && destination.liesWithin(source)) {
            refuse(tstrings::TextBuilder()
                   << L"The image directory \"" << destination.asGiven() << L"\" lies inside \""
                   << source.asGiven() << L"\", which is copied into it: it would be copied into "
                   << L"itself. Give a destination outside the sources");
        }
    }
}

// The image replaces whatever its directory held: it must not hold a source.
void requireSourcesOutside(const ToolPath& destination, const std::vector<ToolPath>& sources) {
    for (const ToolPath& source : sources) {
        if (source.liesWithin(destination)) {
            refuse(tstrings::TextBuilder()
                   << L"The source \"" << source.asGiven()
                   << L"\" lies inside the image directory \"" << destination.asGiven()
                   << L"\", which the new image replaces whole. Give a source outside it");
        }
    }
}

// Puts the assembled image in place by renames: into a destination that is not there,
// or over an earlier image, which is moved aside first and removed once the new one is
// in place, or moved back when that fails.
void moveIntoPlace(StagingDirectory& staging, const ToolPath& destination) {
    if (destination.kind() == ToolPath::Kind::Missing) {
        FileOperations::moveFile(staging.dir(), destination.text(), Existing::Keep);
        staging.movedAway();
        return;
    }
    StagingDirectory replaced(destination.parent());
    const ToolPath earlier = replaced.path() / L"earlier";
    FileOperations::moveFile(destination.text(), earlier.text(), Existing::Keep);
    struct Restore {
        const ToolPath& from;
        const ToolPath& to;
        bool wanted = true;
        ~Restore() {
            std::error_code ignored;
            if (wanted) {
                fs::rename(from.fsPath(), to.fsPath(), ignored);
            }
        }
    } restore{earlier, destination};
    FileOperations::moveFile(staging.dir(), destination.text(), Existing::Keep);
    restore.wanted = false;
    staging.movedAway();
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
    layout.executable = nativePath(rootDir, name + L".exe");
    layout.appDir = nativePath(rootDir, appDirName);
    layout.cfgFile = nativePath(layout.appDir, name + L".cfg");
    layout.runtimeDir = nativePath(rootDir, runtimeDirName);
    if (packageName) {
        layout.packageFile = nativePath(layout.appDir, packageFileName);
    }
    return layout;
}

void AppImage::requireNotInsideSources(const ToolPath& dir) const {
    requireOutsideSources(dir, copiedSources(*this));
}

AppImageLayout AppImage::layOut(const ToolPath& destination, const FinishingStep& finish) const {
    requireWindowsName(name);
    const std::string cfgText = cfgFileText();
    if (packageName && !fitsOnOneLine(*packageName)) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The package name holds a line break or Ctrl-Z: \"" << *packageName << L"\"",
            THIS_LOCATION);
    }
    const ExecutableBranding executableBranding(branding);
    const std::optional<std::int64_t> sourceDateEpoch = SourceDateEpoch::fromEnvironment();
    requireSource(launcherExecutable, L"launcher", {ToolPath::Kind::File});
    requireUnsigned(launcherExecutable);
    executableBranding.checkApplicableTo(launcherExecutable);
    if (!runtimeSource.empty()) {
        requireSource(runtimeSource, L"runtime", {ToolPath::Kind::Directory});
    }
    for (const ToolPath& file : appFiles) {
        requireSource(file, L"application file", {ToolPath::Kind::File, ToolPath::Kind::Directory});
    }
    if (destination.name().empty()) {
        refuse(tstrings::TextBuilder() << L"The image directory \"" << destination.asGiven()
                                       << L"\" has no parent directory to assemble the image in");
    }
    requireNotInsideSources(destination);
    std::vector<ToolPath> allSources = copiedSources(*this);
    allSources.push_back(launcherExecutable);
    requireSourcesOutside(destination, allSources);
    requireReplaceableDestination(destination);

    ImagePlan plan;
    plan.add(name + L".exe", launcherExecutable.asGiven(), launcherExecutable, false);
    plan.add(appDirName, L"the application directory", std::nullopt, true);
    plan.add(appDirName + L"\\" + name + L".cfg", L"the launcher configuration file", std::nullopt,
             false);
    if (packageName) {
        plan.add(appDirName + L"\\" + packageFileName, L"the package file", std::nullopt, false);
    }
    if (!runtimeSource.empty()) {
        plan.addTree(runtimeDirName, runtimeSource, sourceLinks);
    }
    for (const ToolPath& source : appFiles) {
        const tstring relative = appDirName + L"\\" + source.name();
        if (source.target() == ToolPath::Kind::Directory) {
            plan.addTree(relative, source, sourceLinks);
        } else {
            plan.add(relative, source.asGiven(), source, false);
        }
    }

    StagingDirectory staging(destination.parent());
    const AppImageLayout parts = layoutIn(staging.dir());
    plan.copyUnder(staging.dir());
    // The copy is the image's own, to brand and sign whatever the launcher's mode.
    std::error_code error;
    fs::permissions(FileOperations::toFileSystemPath(parts.executable), fs::perms::owner_write,
                    fs::perm_options::add, error);
    executableBranding.applyTo(parts.executable, name + L".exe");
    FileBytes::write(parts.cfgFile, cfgText);
    if (packageName) {
        FileBytes::write(parts.packageFile, tstrings::toUtf8(*packageName) + lineEnd);
    }
    if (finish) {
        finish(parts);
    }
    // A reproducible build's image: the same files with the same times (a rename keeps
    // them).
    if (sourceDateEpoch) {
        SourceDateEpoch::stampTree(staging.dir(), *sourceDateEpoch);
    }
    Interruption::checkpoint();
    moveIntoPlace(staging, destination);
    return layoutIn(destination.asGiven());
}
