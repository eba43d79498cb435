#include "LaunchCheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileOperations.h"
#include "FileUtils.h"
#include "JarFile.h"

namespace fs = std::filesystem;

namespace {

const tstring appDirName = L"app";
const tstring runtimeDirName = L"runtime";

[[noreturn]] void refuse(const tstrings::TextBuilder& why) {
    throw LxError<std::runtime_error>(why, THIS_LOCATION);
}

[[noreturn]] void refuse(const tstring& why) {
    refuse(tstrings::TextBuilder() << why);
}

// A refusal of a value the packager gave, naming the options file and line it came from.
[[noreturn]] void refuseGiven(const tstring& origin, const tstrings::TextBuilder& why) {
    if (origin.empty()) {
        refuse(why);
    }
    refuse(tstrings::TextBuilder() << origin << L": " << why.tstr());
}

tstring originOf(const LaunchCheck::Options& options, const tstring& option, const tstring& value) {
    return options.originOf ? options.originOf(option, value) : tstring();
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A path inside the image, from its root: its names, "." and empty ones dropped.
using ImagePath = tstring_list;

std::optional<ImagePath> imagePath(const tstring& relative, ImagePath path = {}) {
    tstring name;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && !isSeparator(relative[i])) {
            name += relative[i];
            continue;
        }
        if (name == L"..") {
            if (path.empty()) {
                return std::nullopt;
            }
            path.pop_back();
        } else if (!name.empty() && name != L".") {
            path.push_back(name);
        }
        name.clear();
    }
    return path;
}

// Windows finds a file whatever the case of its name.
tstring keyOf(const ImagePath& path) {
    return tstrings::toLower(tstrings::join(path, L"\\"));
}

bool isJarName(const tstring& name) {
    return tstrings::endsWith(tstrings::toLower(name), L".jar");
}

bool isDirectory(const tstring& path) {
    std::error_code error;
    return fs::is_directory(FileOperations::toFileSystemPath(path), error);
}

tstring_list directoryNames(const tstring& dir) {
    tstring_list names;
    std::error_code error;
    for (fs::directory_iterator entry(FileOperations::toFileSystemPath(dir), error), end;
         !error && entry != end; entry.increment(error)) {
        // A name that is no text (not UTF-8 on Linux) holds no jar or class the tool
        // could name; the layout refuses it, naming it.
        tstring name = FileOperations::fromFileSystemPath(entry->path().filename());
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    if (error) {
        refuse(tstrings::TextBuilder()
               << L"Failed to list \"" << dir << L"\" directory: " << error.message().c_str());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a path of the image will be: a file or directory copied from source.
struct Place {
    tstring source;
    bool directory = false;
};

// The files the image will hold where the runtime may look for classes, known before
// it is laid out: what --copy brings into the app directory, and the runtime.
class PlannedImage {
public:
    explicit PlannedImage(const AppImage& image) : runtimeSource(image.runtimeSource) {
        for (const tstring& file : image.appFiles) {
            const tstring source = FileUtils::stripTrailingSeparators(file);
            add({appDirName, FileUtils::basename(source)}, source);
        }
    }

    std::optional<Place> find(const ImagePath& path) const {
        if (!path.empty() && tstrings::toLower(path.front()) == runtimeDirName &&
            !runtimeSource.empty()) {
            tstring source = runtimeSource;
            for (std::size_t i = 1; i < path.size(); ++i) {
                source = FileOperations::nativePath(source, path[i]);
            }
            if (!FileOperations::exists(source)) {
                return std::nullopt;
            }
            return Place{source, isDirectory(source)};
        }
        if (path.size() == 1 && tstrings::toLower(path.front()) == appDirName) {
            return Place{{}, true};
        }
        const auto found = files.find(keyOf(path));
        return found == files.end() ? std::nullopt : std::optional<Place>(found->second.place);
    }

    // The jars right in the directory, in name order.
    std::vector<std::pair<ImagePath, Place>> jarsIn(const ImagePath& dir) const {
        std::vector<std::pair<ImagePath, Place>> jars;
        const std::optional<Place> place = find(dir);
        if (!place || !place->directory) {
            return jars;
        }
        if (tstrings::toLower(dir.front()) == runtimeDirName) {
            for (const tstring& name : directoryNames(place->source)) {
                ImagePath path = dir;
                path.push_back(name);
                if (const std::optional<Place> jar = find(path); jar && isJarName(name)) {
                    jars.emplace_back(std::move(path), *jar);
                }
            }
            return jars;
        }
        for (const auto& [key, file] : files) {
            if (file.path.size() == dir.size() + 1 && keyOf(dir) == keyOf(parentOf(file.path)) &&
                !file.place.directory && isJarName(file.path.back())) {
                jars.emplace_back(file.path, file.place);
            }
        }
        return jars;
    }

    // Every jar in the app directory and under it, in name order.
    std::vector<ImagePath> appJars() const {
        std::vector<ImagePath> jars;
        for (const auto& [key, file] : files) {
            if (!file.place.directory && isJarName(file.path.back())) {
                jars.push_back(file.path);
            }
        }
        return jars;
    }

private:
    static ImagePath parentOf(ImagePath path) {
        path.pop_back();
        return path;
    }

    // A later copy of the same name replaces an earlier one's files, as the layout does.
    void add(const ImagePath& path, const tstring& source) {
        if (!FileOperations::exists(source)) {
            // A link to nothing inside a copied directory is the layout's to refuse.
            if (path.size() > 2) {
                return;
            }
            refuse(tstrings::TextBuilder()
                   << L"Failed to copy \"" << source << L"\": there is no such file or directory");
        }
        const bool directory = isDirectory(source);
        files[keyOf(path)] = {path, {source, directory}};
        // A link to a directory is not gone into: one may lead to a directory it lies
        // in, which the layout refuses, and a packager's jars are not behind one.
        std::error_code error;
        if (!directory || fs::is_symlink(FileOperations::toFileSystemPath(source), error)) {
            return;
        }
        for (const tstring& name : directoryNames(source)) {
            ImagePath child = path;
            child.push_back(name);
            add(child, FileOperations::nativePath(source, name));
        }
    }

    struct File {
        ImagePath path;
        Place place;
    };
    std::map<tstring, File> files;
    tstring runtimeSource;
};

// A class path entry: as the configuration writes it, and what it names in the image.
struct Entry {
    tstring written;
    ImagePath path;
    // "DIR\*": the jars in DIR, as the runtime expands it.
    bool wildcard = false;
};

// Where a path given relative to the app directory, or from a macro, lies in the image;
// none for one outside it.
std::optional<ImagePath> placeOf(const tstring& given) {
    const std::pair<tstring, ImagePath> macros[] = {
        {L"$APPDIR", {appDirName}}, {L"$ROOTDIR", {}}, {L"$BINDIR", {}}};
    for (const auto& [macro, base] : macros) {
        if (tstrings::startsWith(given, macro) &&
            (given.size() == macro.size() || isSeparator(given[macro.size()]))) {
            return imagePath(given.substr(macro.size()), base);
        }
    }
    if (!FileUtils::isRelativePath(given)) {
        return std::nullopt;
    }
    return imagePath(given, {appDirName});
}

bool startsWithMacro(const tstring& given) {
    return !given.empty() && given.front() == L'$';
}

tstring appRelative(const tstring& given) {
    tstring written = given;
    std::replace(written.begin(), written.end(), L'/', L'\\');
    return L"$APPDIR\\" + written;
}

tstring shown(const ImagePath& path) {
    return tstrings::join(path, L"\\");
}

// The main jar, a file that --copy brings into the app directory.
ImagePath mainJarPath(const tstring& given, const PlannedImage& image, const tstring& origin) {
    const std::optional<ImagePath> path = placeOf(given);
    const std::optional<Place> place = path ? image.find(*path) : std::nullopt;
    if (!place || place->directory || path->size() < 2 ||
        tstrings::toLower(path->front()) != appDirName) {
        refuseGiven(
            origin,
            tstrings::TextBuilder()
                << L"The main jar \"" << given
                << L"\" is not among the files --copy brings into the image's app directory: "
                   L"--main-jar names one of them, relative to that directory");
    }
    return *path;
}

JarFile openJar(const Place& place) {
    return JarFile::parse(FileBytes::read(place.source), place.source);
}

// The class file of a binary class name ("org.example.App$Part"), as jars hold it.
std::string classEntry(const tstring& className) {
    tstring entry = className;
    std::replace(entry.begin(), entry.end(), L'.', L'/');
    return tstrings::toUtf8(entry) + ".class";
}

// Where the runtime looks for classes, in its order, and whether one holds the class.
class ClassSearch {
public:
    explicit ClassSearch(const PlannedImage& image) : image(image) {}

    void addJar(const ImagePath& path) { places.push_back({path, false}); }
    void addEntry(const Entry& entry) {
        if (entry.wildcard) {
            for (const auto& [path, place] : image.jarsIn(entry.path)) {
                places.push_back({path, false});
            }
            return;
        }
        const std::optional<Place> place = image.find(entry.path);
        places.push_back({entry.path, place && place->directory});
    }

    bool holds(const tstring& className) const {
        const std::string entry = classEntry(className);
        for (const auto& [path, directory] : places) {
            if (directory) {
                if (const std::optional<ImagePath> file =
                        imagePath(tstrings::fromUtf8(entry), path);
                    file && image.find(*file)) {
                    return true;
                }
            } else if (const std::optional<Place> place = image.find(path);
                       place && openJar(*place).contains(entry)) {
                return true;
            }
        }
        return false;
    }

    tstring placesShown() const {
        tstring_list names;
        for (const auto& place : places) {
            names.push_back(shown(place.first));
        }
        return names.empty() ? L"nowhere: the class path is empty" : tstrings::join(names, L", ");
    }

    bool empty() const { return places.empty(); }

private:
    const PlannedImage& image;
    std::vector<std::pair<ImagePath, bool>> places;
};

// A nested class written with a dot where its binary name has a "$".
std::optional<tstring> nestedSpelling(const tstring& className, const ClassSearch& search) {
    tstring candidate = className;
    for (std::size_t dot = candidate.rfind(L'.'); dot != tstring::npos && dot > 0;
         dot = candidate.rfind(L'.', dot - 1)) {
        candidate[dot] = L'$';
        if (search.holds(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void requireClass(const tstring& className, const ClassSearch& search, const tstring& where,
                  const tstring& origin) {
    if (search.holds(className)) {
        return;
    }
    tstrings::TextBuilder why;
    why << L"The main class " << className << L" is in none of " << where << L" ("
        << search.placesShown() << L")";
    if (const std::optional<tstring> nested = nestedSpelling(className, search)) {
        why << L": a nested class goes by its binary name, did you mean " << *nested << L"?";
    } else {
        why << L": check its name and package, or give --main-class-elsewhere when it comes "
               L"from outside the image's files";
    }
    refuseGiven(origin, why);
}

// A path entry (of the class path or the module path): as the configuration is to
// write it, relative ones under $APPDIR; refused when it names nothing in the image.
Entry pathEntry(const tstring& given, const PlannedImage& image, const wchar_t* kind,
                const tstring& origin) {
    Entry entry;
    entry.written = startsWithMacro(given) ? given : appRelative(given);
    tstring named = given;
    if (!named.empty() && named.back() == L'*' &&
        (named.size() == 1 || isSeparator(named[named.size() - 2]))) {
        entry.wildcard = true;
        named.pop_back();
    }
    const std::optional<ImagePath> path = placeOf(named);
    const std::optional<Place> place = path ? image.find(*path) : std::nullopt;
    if (!place || (entry.wildcard && !place->directory)) {
        refuseGiven(
            origin,
            tstrings::TextBuilder()
                << L"The " << kind << L" entry \"" << given
                << L"\" names nothing in the image: an entry is relative to the image's app "
                   L"directory, which holds what --copy brings, unless it starts with $APPDIR, "
                   L"$ROOTDIR or $BINDIR");
    }
    entry.path = *path;
    return entry;
}

// The jars and exploded modules of the module path's entries.
ClassSearch moduleSearch(const std::vector<Entry>& modulePath, const PlannedImage& planned) {
    ClassSearch search(planned);
    for (const Entry& entry : modulePath) {
        const std::optional<Place> place = planned.find(entry.path);
        if (!place->directory) {
            search.addJar(entry.path);
            continue;
        }
        search.addEntry({entry.written, entry.path, true});
        for (const tstring& name : directoryNames(place->source)) {
            ImagePath module = entry.path;
            module.push_back(name);
            if (const std::optional<Place> exploded = planned.find(module);
                exploded && exploded->directory) {
                search.addEntry({entry.written, module, false});
            }
        }
    }
    return search;
}

// Whether the path is one of the places or lies in one of them.
bool isUnder(const ImagePath& path, const std::vector<Entry>& places) {
    return std::any_of(places.begin(), places.end(), [&](const Entry& place) {
        const ImagePath& dir = place.path;
        return dir.size() <= path.size() &&
               keyOf(dir) ==
                   keyOf(ImagePath(path.begin(),
                                   path.begin() + static_cast<std::ptrdiff_t>(dir.size())));
    });
}

tstring appDirEntry(const ImagePath& path) {
    return L"$APPDIR\\" + shown(ImagePath(path.begin() + 1, path.end()));
}

// The main module, and its main class when one is named, which must be in the module
// path's jars and directories.
tstring mainModule(const AppImage& image, const std::vector<Entry>& modulePath,
                   const LaunchCheck::Options& options, const PlannedImage& planned) {
    tstring module = *image.mainModule;
    if (image.mainClass) {
        if (module.find(L'/') != tstring::npos) {
            refuse(L"Option --main-class names a class for --main-module " + module +
                   L", which names its class already");
        }
        module += L"/" + *image.mainClass;
    }
    const std::size_t slash = module.find(L'/');
    // Without a module path the module is linked into the runtime, whose modules the tool
    // does not read.
    if (slash != tstring::npos && !options.mainClassElsewhere && !modulePath.empty()) {
        const tstring origin = image.mainClass
                                   ? originOf(options, L"--main-class", *image.mainClass)
                                   : originOf(options, L"--main-module", *image.mainModule);
        requireClass(module.substr(slash + 1), moduleSearch(modulePath, planned),
                     L"the module path's jars and directories", origin);
    }
    return module;
}

} // namespace

namespace LaunchCheck {

AppImage resolved(const AppImage& image, const Options& options) {
    const AppImage& given = image;
    AppImage resolvedImage = image;
    if (resolvedImage.mainJar && resolvedImage.mainModule) {
        refuse(L"Options --main-jar and --main-module do not go together: a main module's "
               L"classes come from the module path; give the module's jar with --module-path");
    }
    if (!resolvedImage.mainJar && !resolvedImage.mainClass && !resolvedImage.mainModule) {
        refuse(L"The image names no main class: give --main-jar (with its manifest's "
               L"Main-Class, or with --main-class), --main-class or --main-module");
    }
    const PlannedImage planned(resolvedImage);
    std::vector<Entry> modulePath;
    for (const tstring& entry : resolvedImage.modulePath) {
        modulePath.push_back(
            pathEntry(entry, planned, L"module path", originOf(options, L"--module-path", entry)));
    }
    ClassSearch search(planned);
    tstring_list classPath;
    std::optional<ImagePath> mainJar;
    if (resolvedImage.mainJar) {
        mainJar = mainJarPath(*resolvedImage.mainJar, planned,
                              originOf(options, L"--main-jar", *resolvedImage.mainJar));
        classPath.push_back(appDirEntry(*mainJar));
        search.addJar(*mainJar);
    }
    if (resolvedImage.classPath.empty()) {
        for (const ImagePath& jar : planned.appJars()) {
            if ((!mainJar || keyOf(jar) != keyOf(*mainJar)) && !isUnder(jar, modulePath)) {
                classPath.push_back(appDirEntry(jar));
                search.addJar(jar);
            }
        }
    } else {
        for (const tstring& entryGiven : resolvedImage.classPath) {
            const Entry entry = pathEntry(entryGiven, planned, L"class path",
                                          originOf(options, L"--class-path", entryGiven));
            if (mainJar && keyOf(entry.path) == keyOf(*mainJar)) {
                continue;
            }
            classPath.push_back(entry.written);
            search.addEntry(entry);
        }
    }
    resolvedImage.classPath = classPath;
    resolvedImage.modulePath.clear();
    for (const Entry& entry : modulePath) {
        resolvedImage.modulePath.push_back(entry.written);
    }
    if (resolvedImage.mainModule) {
        resolvedImage.mainModule = mainModule(resolvedImage, modulePath, options, planned);
        resolvedImage.mainClass.reset();
        return resolvedImage;
    }
    if (!resolvedImage.mainClass) {
        const std::optional<std::string> fromManifest =
            openJar(*planned.find(*mainJar)).mainClass();
        if (!fromManifest || fromManifest->empty()) {
            refuseGiven(originOf(options, L"--main-jar", *resolvedImage.mainJar),
                        tstrings::TextBuilder() << L"The main jar \"" << *resolvedImage.mainJar
                                                << L"\" names no Main-Class in its manifest: "
                                                   L"give the main class with --main-class");
        }
        resolvedImage.mainClass = tstrings::fromUtf8(*fromManifest);
    }
    if (!options.mainClassElsewhere) {
        const tstring origin = given.mainClass
                                   ? originOf(options, L"--main-class", *given.mainClass)
                                   : originOf(options, L"--main-jar", *given.mainJar);
        requireClass(*resolvedImage.mainClass, search, L"the class path's jars and directories",
                     origin);
    }
    resolvedImage.mainJar.reset();
    return resolvedImage;
}

} // namespace LaunchCheck
