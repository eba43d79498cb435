#include "CfgFile.h"

#include <stdexcept>
#include <utility>

#include "ErrorHandling.h"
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
        if (section->name() == name) {
            return *section;
        }
    }
    return NoSection;
}

std::optional<CfgKey> CfgKey::fromName(const tstring& name) {
    for (const CfgKey* key : {&version, &mainJar, &mainModule, &mainClass, &classPath,
                              &modulePath, &runtimeDir, &splashImage, &memory, &arguments,
                              &javaOptions}) {
        if (key->name() == name) {
            return *key;
        }
    }
    return std::nullopt;
}

namespace {

// The name ends at the first "=" that no backslash escapes; without one the whole
// line is the name and the value is empty.
std::pair<tstring, tstring> splitPropertyLine(const tstring& line) {
    std::size_t equals = line.find(L'=');
    while (equals != tstring::npos && equals > 0 && line[equals - 1] == L'\\') {
        equals = line.find(L'=', equals + 1);
    }
    if (equals == tstring::npos) {
        return {line, tstring()};
    }
    return {line.substr(0, equals), line.substr(equals + 1)};
}

// A macro whose replacement holds its own name brings that name back wherever it
// is replaced, so a text holding the name never settles.
bool replacementHoldsItsName(const tstring& name, const tstring& replacement) {
    return !name.empty() && replacement.find(name) != tstring::npos;
}

// One pass: each macro in ascending order of its name. Nothing when the pass meets
// a macro that brings its own name back; it stops there, before the text grows.
std::optional<tstring> expandedOnce(const tstring& text, const CfgFile::MacroTable& macros) {
    tstring result = text;
    for (const auto& [name, replacement] : macros) {
        // A macro the text does not hold costs no copy of a possibly long value.
        if (result.find(name) == tstring::npos) {
            continue;
        }
        if (replacementHoldsItsName(name, replacement)) {
            return std::nullopt;
        }
        result = tstrings::replace(result, name, replacement);
    }
    return result;
}

// Passes repeat until one changes nothing. A pass replaces every macro name it
// finds, so what is left for the next pass are the names that replacements
// brought in. Unless a replacement leads back to its own macro's name, such a chain
// of replacements visits each macro at most once, and the value settles within one
// pass per macro plus the pass that finds nothing to change. A value still changing
// after that never settles; it has no expansion.
std::optional<tstring> expandedValue(const tstring& value, const CfgFile::MacroTable& macros) {
    tstring text = value;
    for (std::size_t pass = 0; pass <= macros.size(); ++pass) {
        std::optional<tstring> next = expandedOnce(text, macros);
        if (!next) {
            return std::nullopt;
        }
        if (*next == text) {
            return text;
        }
        text = std::move(*next);
    }
    return std::nullopt;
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
    if (!reader.isOpen()) {
        tstrings::TextBuilder message;
        throw LxError<std::runtime_error>(TextFileReader::describeOpeningError(message, path),
                                          THIS_LOCATION);
    }

    CfgFile cfgFile;
    CfgSection currentSection = CfgSection::NoSection;
    KeyValues scratch;
    const auto commit = [&] {
        if (currentSection == CfgSection::NoSection || scratch.empty()) {
            return;
        }
        cfgFile.sections[currentSection] = std::move(scratch);
        scratch.clear();
        currentSection = CfgSection::NoSection;
    };

    std::string bytes;
    int lineNumber = 0;
    while (reader.readLine(bytes)) {
        ++lineNumber;
        const tstring line = tstrings::fromUtf8(bytes);
        if (line.empty() || line.front() == L';') {
            continue;
        }
        if (line.front() == L'[') {
            const std::size_t closing = line.rfind(L']');
            if (closing == tstring::npos) {
                throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                      << L"Error parsing [" << path
                                                      << L"] file at " << lineNumber
                                                      << L": Missing ']' character",
                                                  THIS_LOCATION);
            }
            commit();
            currentSection = CfgSection::fromName(line.substr(1, closing - 1));
            continue;
        }
        const auto [name, value] = splitPropertyLine(line);
        const std::optional<CfgKey> key = CfgKey::fromName(name);
        if (currentSection != CfgSection::NoSection && key) {
            scratch[*key].push_back(value);
        }
    }
    if (!reader.reachedEnd()) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to read \"" << path
                                              << L"\" file up to the end: "
                                              << tstrings::fromUtf8(lastRuntimeErrorText()),
                                          THIS_LOCATION);
    }
    commit();
    return cfgFile;
}

CfgFile CfgFile::withMacrosExpanded(const MacroTable& macros) const {
    CfgFile copy = *this;
    for (auto& [section, keyValues] : copy.sections) {
        for (auto& [key, values] : keyValues) {
            for (tstring& value : values) {
                std::optional<tstring> expanded = expandedValue(value, macros);
                if (!expanded) {
                    throw LxError<std::runtime_error>(
                        tstrings::TextBuilder()
                            << L"Expanding the macros of property \"" << key.name()
                            << L"\" in section \"" << section.name()
                            << L"\" does not terminate (value \"" << quotedInMessage(value)
                            << L"\")",
                        THIS_LOCATION);
                }
                value = std::move(*expanded);
            }
        }
    }
    return copy;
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

tstring CfgFile::lastValue(const tstring_list& values) {
    return values.back();
}

tstring CfgFile::joinPathList(const tstring_list& values) {
    return tstrings::join(values, L";");
}
