#include "CfgFile.h"

#include <stdexcept>
#include <utility>

#include "ErrorHandling.h"
#include "Log.h"
#include "MacroExpander.h"
#include "TextFileReader.h"

const CfgSection CfgSection::Application(L"Application");
const CfgSection CfgSection::JavaOptions(L"JavaOptions");
const CfgSection CfgSection::AppCDSJavaOptions(L"AppCDSJavaOptions");
const CfgSection CfgSection::AppCDSGenerateCacheJavaOptions(L"AppCDSGenerateCacheJavaOptions");
const CfgSection CfgSection::ArgOptions(L"ArgOptions");
const CfgSection CfgSection::NoSection(L"");

const CfgKey CfgKey::version(L"app.version");
const CfgKey CfgKey::mainJar(L"app.mainjar");
const CfgKey CfgKey::mainModule(L"app.mainmodule");
const CfgKey CfgKey::mainClass(L"app.mainclass");
const CfgKey CfgKey::classPath(L"app.classpath");
const CfgKey CfgKey::modulePath(L"app.modulepath");
const CfgKey CfgKey::runtimeDir(L"app.runtime");
const CfgKey CfgKey::splashImage(L"app.splash");
const CfgKey CfgKey::memory(L"app.memory");
const CfgKey CfgKey::arguments(L"arguments");
const CfgKey CfgKey::javaOptions(L"java-options");

CfgSection CfgSection::fromName(const tstring& name) {
    for (const CfgSection* section : {&Application, &JavaOptions, &AppCDSJavaOptions,
                                      &AppCDSGenerateCacheJavaOptions, &ArgOptions}) {
        if (section->hasName(name)) {
            return *section;
        }
    }
    return NoSection;
}

// The known property whose name the test accepts.
template <typename Test>
std::optional<CfgKey> CfgKey::findKnown(const Test& hasThatName) {
    for (const CfgKey* key : {&version, &mainJar, &mainModule, &mainClass, &classPath, &modulePath,
                              &runtimeDir, &splashImage, &memory, &arguments, &javaOptions}) {
        if (hasThatName(*key)) {
            return *key;
        }
    }
    return std::nullopt;
}

std::optional<CfgKey> CfgKey::fromUtf8Name(std::string_view name) {
    return findKnown([&](const CfgKey& key) { return key.hasAsciiName(name); });
}

std::optional<CfgKey> CfgKey::fromName(const tstring& name) {
    return findKnown([&](const CfgKey& key) { return key.hasName(name); });
}

namespace {

// The name ends at the first "=" that no backslash escapes. In UTF-8 both are the
// bytes of their own, never part of another character, so the bytes of a line split
// where its text does.
template <typename Text>
std::size_t nameEnd(const Text& line) {
    std::size_t equals = line.find('=');
    while (equals != Text::npos && equals > 0 && line[equals - 1] == '\\') {
        equals = line.find('=', equals + 1);
    }
    return equals;
}

// Without an "=" that ends the name, the whole line is the name and the value is
// empty.
std::pair<tstring, tstring> splitPropertyLine(const tstring& line) {
    const std::size_t equals = nameEnd(line);
    if (equals == tstring::npos) {
        return {line, tstring()};
    }
    return {line.substr(0, equals), line.substr(equals + 1)};
}

// The trace tells why a setting did not take: the file, the line and the reason.
void warnIgnoredLine(const SourceLocation& location, const tstring& path, std::size_t lineNumber,
                     const tstring& reason) {
    logWarning(location, L"Ignored line ", lineNumber, L" of \"", path, L"\": ", reason);
}

// A value as an error message quotes it: whole when it is short, its beginning
// otherwise, so that a line of megabytes does not become the message.
tstring quotedInMessage(const tstring& value) {
    constexpr std::size_t longest = 200;
    return value.size() <= longest ? value : value.substr(0, longest) + L"...";
}

} // namespace

CfgFile CfgFile::load(const tstring& path) {
    TextFileReader reader(path);
    reader.requireReadable(path, THIS_LOCATION);

    CfgFile cfgFile;
    CfgSection currentSection = CfgSection::NoSection;
    bool headerSeen = false;
    KeyValues scratch;
    const auto commit = [&] {
        if (currentSection == CfgSection::NoSection || scratch.empty()) {
            return;
        }
        cfgFile.sections[currentSection] = std::move(scratch);
        scratch.clear();
        currentSection = CfgSection::NoSection;
    };

    // A line an editor saved in the ANSI code page reads as the user meant it; the
    // trace says so, as a file written on a system of another code page then reads
    // otherwise than it was written.
    const auto decode = [&](std::string_view text) {
        bool inAnsiCodePage = false;
        tstring decoded = tstrings::fromUtf8OrAnsiCodePage(text, &inAnsiCodePage);
        if (inAnsiCodePage) {
            logTrace(THIS_LOCATION, L"Line ", reader.lineNumber(), L" of \"", path,
                     L"\" is not valid UTF-8; read in the ANSI code page ",
                     tstrings::activeAnsiCodePage());
        }
        return decoded;
    };

    std::string_view bytes;
    while (reader.readLine(bytes)) {
        const std::size_t lineNumber = reader.lineNumber();
        // Nearly every line is a known property of a known section: only its value
        // needs decoding. Its name is ASCII, which every code page holds as it is, so
        // the value decodes as the whole line does.
        const std::size_t equals =
            currentSection == CfgSection::NoSection ? std::string_view::npos : nameEnd(bytes);
        if (const std::optional<CfgKey> key = equals == std::string_view::npos
                                                  ? std::nullopt
                                                  : CfgKey::fromUtf8Name(bytes.substr(0, equals))) {
            scratch[*key].push_back(decode(bytes.substr(equals + 1)));
            continue;
        }
        // A comment is ignored whatever its bytes.
        if (bytes.empty() || bytes.front() == ';') {
            continue;
        }
        const tstring line = decode(bytes);
        if (line.front() == L'[') {
            const std::size_t closing = line.rfind(L']');
            if (closing == tstring::npos) {
                throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                      << L"Error parsing [" << path << L"] file at "
                                                      << lineNumber << L": Missing ']' character",
                                                  THIS_LOCATION);
            }
            commit();
            const tstring name = line.substr(1, closing - 1);
            currentSection = CfgSection::fromName(name);
            headerSeen = true;
            if (currentSection == CfgSection::NoSection) {
                warnIgnoredLine(THIS_LOCATION, path, lineNumber,
                                L"the section [" + name +
                                    L"] is unknown, and so its properties are ignored");
            }
            continue;
        }
        auto [name, value] = splitPropertyLine(line);
        const std::optional<CfgKey> key = CfgKey::fromName(name);
        if (currentSection == CfgSection::NoSection) {
            // Under an unknown header, the header's warning already tells why.
            if (!headerSeen) {
                warnIgnoredLine(THIS_LOCATION, path, lineNumber,
                                L"it comes before the first section header");
            }
        } else if (key) {
            scratch[*key].push_back(std::move(value));
        } else {
            warnIgnoredLine(THIS_LOCATION, path, lineNumber,
                            L"the property name \"" + name + L"\" is unknown");
        }
    }
    reader.requireReadable(path, THIS_LOCATION);
    commit();
    return cfgFile;
}

CfgFile CfgFile::withMacrosExpanded(const MacroTable& macros) const& {
    return CfgFile(*this).withMacrosExpanded(macros);
}

CfgFile CfgFile::withMacrosExpanded(const MacroTable& macros) && {
    const MacroExpander expander(macros);
    for (auto& [section, keyValues] : sections) {
        for (auto& [key, values] : keyValues) {
            for (tstring& value : values) {
                if (!expander.expand(value)) {
                    throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                          << L"Expanding the macros of property \""
                                                          << key.name() << L"\" in section \""
                                                          << section.name()
                                                          << L"\" does not terminate (value \""
                                                          << quotedInMessage(value) << L"\")",
                                                      THIS_LOCATION);
                }
            }
        }
    }
    return std::move(*this);
}

CfgFile& CfgFile::replaceValues(const CfgSection& section, const CfgKey& key,
                                const tstring_list& values) {
    sections[section][key] = values;
    return *this;
}

const CfgFile::KeyValues& CfgFile::sectionValues(const CfgSection& section) const {
    const auto found = sections.find(section);
    return found == sections.end() ? noValues : found->second;
}

std::optional<tstring_list> CfgFile::takeValues(const CfgSection& section, const CfgKey& key) {
    const auto found = sections.find(section);
    if (found == sections.end()) {
        return std::nullopt;
    }
    const auto property = found->second.find(key);
    if (property == found->second.end()) {
        return std::nullopt;
    }
    tstring_list values = std::move(property->second);
    found->second.erase(property);
    return values;
}

tstring CfgFile::lastValue(const tstring_list& values) {
    return values.back();
}

tstring CfgFile::joinPathList(const tstring_list& values) {
    return tstrings::join(values, L";");
}

tstring CfgFile::joinPathList(tstring_list&& values) {
    return tstrings::join(std::move(values), L";");
}
