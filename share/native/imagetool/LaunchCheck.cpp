#include "LaunchCheck.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "ErrorHandling.h"
#include "FileBytes.h"
#include "FileUtils.h"
#include "JarFile.h"
#include "SourceTree.h"
#include "ToolPath.h"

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

// What a path of the image will be: a file or directory copied from source.
struct Place {
    ToolPath source;
    bool directory = false;
};

// An entry of a tree read by listTree, whose names are joined with a backslash, under
// the image path of the tree's root.
ImagePath under(const ImagePath& root, const tstring& relative) {
    ImagePath path = root;
    for (const tstring& name : tstrings::split(relative, L"\\")) {
        path.push_back(name);
    }
    return path;
}

// The files the image will hold where the runtime may look for classes, known before
// it is laid out: what --copy brings into the app directory, and the runtime. The
// trees are read as the layout reads them (listTree), so that a link or a name is
// taken the same way by both, and what the layout would refuse is refused here with
// the layout's words. The runtime is read only when a path into it is asked for.
class PlannedImage {
public:
    explicit PlannedImage(const AppImage& image)
        : runtimeSource(image.runtimeSource), links(image.sourceLinks) {
        for (const ToolPath& source : image.appFiles) {
            if (source.target() == ToolPath::Kind::Missing) {
                refuse(tstrings::TextBuilder() << L"Failed to copy \"" << source.asGiven()
                                               << L"\": there is no such file or directory");
            }
            addCopy({appDirName, source.name()}, source);
        }
    }

    std::optional<Place> find(const ImagePath& path) const {
        if (!path.empty() && tstrings::toLower(path.front()) == runtimeDirName &&
            !runtimeSource.empty()) {
            readRuntime();
        }
        if (path.size() == 1 && tstrings::toLower(path.front()) == appDirName) {
            return Place{{}, true};
        }
        const auto found = files.find(keyOf(path));
        return found == files.end() ? std::nullopt : std::optional<Place>(found->second.place);
    }

    // What the directory holds right in it, in name order.
    std::vector<std::pair<ImagePath, Place>> entriesIn(const ImagePath& dir) const {
        std::vector<std::pair<ImagePath, Place>> entries;
        const std::optional<Place> place = find(dir);
        if (!place || !place->directory) {
            return entries;
        }
        for (const auto& [key, file] : files) {
            if (file.path.size() == dir.size() + 1 && keyOf(dir) == keyOf(parentOf(file.path))) {
                entries.emplace_back(file.path, file.place);
            }
        }
        return entries;
    }

    // The jars right in the directory, in name order.
    std::vector<std::pair<ImagePath, Place>> jarsIn(const ImagePath& dir) const {
        std::vector<std::pair<ImagePath, Place>> jars;
        for (const auto& [path, place] : entriesIn(dir)) {
            if (!place.directory && isJarName(path.back())) {
                jars.emplace_back(path, place);
            }
        }
        return jars;
    }

    // Every jar in the app directory and under it, in name order.
    std::vector<ImagePath> appJars() const {
        std::vector<ImagePath> jars;
        for (const auto& [key, file] : files) {
            if (tstrings::toLower(file.path.front()) == appDirName && !file.place.directory &&
                isJarName(file.path.back())) {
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

    // A copy and, for a directory, the tree under it. A later copy of the same name
    // replaces an earlier one's files (the layout refuses the two).
    void addCopy(const ImagePath& path, const ToolPath& source) const {
        const bool directory = source.target() == ToolPath::Kind::Directory;
        files[keyOf(path)] = {path, {source, directory}};
        if (!directory) {
            return;
        }
        for (const TreeEntry& entry : listTree(source, links)) {
            const ImagePath inner = under(path, entry.relative);
            files[keyOf(inner)] = {inner, {entry.source, entry.directory}};
        }
    }

    void readRuntime() const {
        if (runtimeRead) {
            return;
        }
        runtimeRead = true;
        // What is no directory the layout refuses, saying what it is.
        if (runtimeSource.target() == ToolPath::Kind::Directory) {
            addCopy({runtimeDirName}, runtimeSource);
        }
    }

    struct File {
        ImagePath path;
        Place place;
    };
    mutable std::map<tstring, File> files;
    ToolPath runtimeSource;
    SourceLinks links;
    mutable bool runtimeRead = false;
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
    return JarFile::parse(FileBytes::read(place.source.text()), place.source.asGiven());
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
        for (const auto& [module, exploded] : planned.entriesIn(entry.path)) {
            if (exploded.directory) {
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
        const tstring origin = image.mainClass
                                   ? originOf(options, L"--main-class", *image.mainClass)
                                   : originOf(options, L"--main-jar", *image.mainJar);
        requireClass(*resolvedImage.mainClass, search, L"the class path's jars and directories",
                     origin);
    }
    resolvedImage.mainJar.reset();
    return resolvedImage;
}

} // namespace LaunchCheck
