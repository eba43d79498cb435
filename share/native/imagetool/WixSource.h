#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tstrings.h"

// A WiX 3 source as the image tool writes it: a product, its directories, components,
// files, shortcuts and registry values, and one writer that turns it into XML. The model
// holds every text as the installed package is to show it; the writer alone knows how
// each kind of text is written (XML's entities, wixl's '$', the brackets of formatted
// columns), so that no text is escaped twice or not at all.
namespace Wix {

// The text of a formatted column (the Registry table's keys, names and values, a launch
// condition's message): literal text, in which a bracket is the character itself, and
// references the installer replaces ([ProductName], [#FileId]).
class FormattedText {
public:
    FormattedText() = default;
    // Literal text only.
    FormattedText(const tstring& literal) { text(literal); }
    FormattedText(const wchar_t* literal) { text(literal); }

    FormattedText& text(const tstring& literal);
    // [NAME]: the value of a property.
    FormattedText& property(const tstring& name);
    // [#ID]: the installed path of a file of the package.
    FormattedText& filePath(const tstring& fileId);

    struct Part {
        bool reference;
        tstring text;
    };
    const std::vector<Part>& parts() const { return pieces; }

private:
    std::vector<Part> pieces;
};

struct RegistryValue {
    // HKLM, HKCU.
    tstring root;
    FormattedText key;
    // Unset: the key's default value.
    std::optional<FormattedText> name;
    enum class Type { String, Integer } type = Type::String;
    FormattedText value;
    bool keyPath = false;
};

struct File {
    tstring id;
    // "SHORT|long", or the name alone when it is a short name.
    tstring name;
    // The path wixl and candle read it from.
    tstring source;
};

struct Shortcut {
    tstring id;
    // "SHORT|long", or the name alone when it is a short name.
    tstring name;
    tstring targetFileId;
    tstring workingDirectoryId;
};

struct Component {
    tstring id;
    tstring guid;
    std::vector<RegistryValue> registryValues;
    // Removes the component's directory at uninstallation, when set.
    std::optional<tstring> removeFolderId;
    // Creates the component's directory for its own sake.
    bool createFolder = false;
    std::vector<File> files;
    std::vector<Shortcut> shortcuts;
};

struct Directory {
    tstring id;
    // "SHORT|long", or the name alone; unset for the system's folders
    // (ProgramFiles64Folder, ProgramMenuFolder ...), which have none of their own.
    std::optional<tstring> name;
    // Written before the components: Wine removes folders in the order of their
    // components and leaves one that still holds something.
    std::vector<Directory> directories;
    std::vector<Component> components;
};

struct Product {
    // The product code, upper-case without braces.
    tstring productCode;
    tstring upgradeCode;
    tstring name;
    tstring version;
    tstring manufacturer;
    bool perUser = false;
    tstring packageDescription;
    // The refusal of a lower version than the installed one.
    FormattedText downgradeMessage;
    tstring cabinet;
    tstring iconId;
    tstring iconSource;
    std::vector<std::pair<tstring, tstring>> properties;
    // TARGETDIR, the root of every directory.
    Directory root;
    // The one feature, which holds every component.
    tstring featureTitle;
};

// Raises, naming the text, for a text that no source can carry: a control character (a
// line break would not survive into the package) or "$(" (wixl reads it as a variable
// whatever precedes it).
void checkCarried(const tstring& text);

// The source, UTF-8, with the one comment given (which must hold no packager's text,
// in which "--" would end it). Raises as checkCarried does for any of its texts.
std::string write(const Product& product, const std::string& comment);

} // namespace Wix
