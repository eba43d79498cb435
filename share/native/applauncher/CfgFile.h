#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "tstrings.h"

// A name of the configuration file's model: a reference to one constant wide
// string, with its length, so that comparing names does not measure them. Names of
// one kind compare and order by their strings' code units.
template <typename Kind>
class CfgName {
public:
    tstring name() const { return tstring(text); }
    bool hasName(const tstring& candidate) const { return view() == candidate; }
    // For names of ASCII characters, as all of the launcher's are.
    bool hasAsciiName(std::string_view bytes) const {
        const std::wstring_view own = view();
        return own.size() == bytes.size() &&
               std::equal(own.begin(), own.end(), bytes.begin(), [](wchar_t c, char byte) {
                   return c == static_cast<wchar_t>(static_cast<unsigned char>(byte));
               });
    }

    friend bool operator==(const Kind& a, const Kind& b) { return a.view() == b.view(); }
    friend bool operator!=(const Kind& a, const Kind& b) { return !(a == b); }
    friend bool operator<(const Kind& a, const Kind& b) { return a.view() < b.view(); }

protected:
    constexpr explicit CfgName(const wchar_t* text) : text(text) {}

private:
    std::wstring_view view() const { return text; }

    std::wstring_view text;
};

// The sections the launcher knows.
class CfgSection : public CfgName<CfgSection> {
public:
    static const CfgSection Application;
    static const CfgSection JavaOptions;
    static const CfgSection AppCDSJavaOptions;
    static const CfgSection AppCDSGenerateCacheJavaOptions;
    static const CfgSection ArgOptions;
    // Stands for "no section": the empty name.
    static const CfgSection NoSection;

    // The known section of that name, or NoSection.
    static CfgSection fromName(const tstring& name);

private:
    constexpr explicit CfgSection(const wchar_t* text) : CfgName(text) {}
};

// The properties the launcher knows.
class CfgKey : public CfgName<CfgKey> {
public:
    static const CfgKey version;
    static const CfgKey mainJar;
    static const CfgKey mainModule;
    static const CfgKey mainClass;
    static const CfgKey classPath;
    static const CfgKey modulePath;
    static const CfgKey runtimeDir;
    static const CfgKey splashImage;
    static const CfgKey memory;
    static const CfgKey arguments;
    static const CfgKey javaOptions;

    // The known property of that name; nothing for any other text.
    static std::optional<CfgKey> fromName(const tstring& name);
    // The same for a name in UTF-8 bytes.
    static std::optional<CfgKey> fromUtf8Name(std::string_view name);

private:
    constexpr explicit CfgKey(const wchar_t* text) : CfgName(text) {}

    template <typename Test>
    static std::optional<CfgKey> findKnown(const Test& hasThatName);
};

// The parsed launcher configuration file: known sections holding known properties,
// each with the values of its lines in file order.
class CfgFile {
public:
    typedef std::map<CfgKey, tstring_list> KeyValues;
    typedef std::map<tstring, tstring> MacroTable;

    static CfgFile load(const tstring& path);

    // A copy with every occurrence of a macro name in a value replaced, pass after
    // pass until the values settle; fails for a value that never settles.
    CfgFile withMacrosExpanded(const MacroTable& macros) const&;
    // The same for a file that is not used otherwise: each value is expanded where it
    // is, and its unexpanded text released as soon as the expansion exists.
    CfgFile withMacrosExpanded(const MacroTable& macros) &&;

    // Gives the property exactly these values, adding it (and its section) if absent.
    CfgFile& replaceValues(const CfgSection& section, const CfgKey& key,
                           const tstring_list& values);

    // The section's properties; an empty map for a section the file lacks.
    const KeyValues& sectionValues(const CfgSection& section) const;

    // Takes the property's values out of the file, which then lacks the property;
    // nothing for a property it lacks. For a file not used otherwise, so that long
    // values need not be copied.
    std::optional<tstring_list> takeValues(const CfgSection& section, const CfgKey& key);

    // For the value list of a present property, which is never empty.
    static tstring lastValue(const tstring_list& values);
    static tstring joinPathList(const tstring_list& values);
    // The same, releasing each value as soon as the joined text holds it.
    static tstring joinPathList(tstring_list&& values);

private:
    std::map<CfgSection, KeyValues> sections;
    KeyValues noValues;
};
