/*
 * Builds the text of a WiX 3 source from a product model in two stages. First write assembles a
 * tree of Element nodes, descending through the directories recursively and collecting component
 * ids on the way, since the feature has to reference them afterwards. Every attribute value is
 * escaped as it joins the tree: brackets first where the column is formatted, then dollar signs,
 * then XML entities. Only the finished tree is turned into a string, so a text that cannot be
 * carried raises before any output exists.
 */
#include "WixSource.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorHandling.h"

namespace Wix {

// Brackets in the literal are kept as they are; formattedColumnText escapes them when the source
// is written, so a caller must not do it.
FormattedText& FormattedText::text(const tstring& literal) {
    pieces.push_back({false, literal});
    return *this;
}

FormattedText& FormattedText::property(const tstring& name) {
    pieces.push_back({true, name});
    return *this;
}

// The "#" is stored with the id, which makes a file path an ordinary reference: the id F1 is kept
// as "#F1" and written as [#F1].
FormattedText& FormattedText::filePath(const tstring& fileId) {
    pieces.push_back({true, L"#" + fileId});
    return *this;
}

// wixl's preprocessor reads "$(" as the start of a variable, and no escaping keeps it
// from doing so.
void checkCarried(const tstring& text) {
    // The bound 0x20 takes in the tab as well as line breaks; the space itself passes.
    if (text.find(L"$(") != tstring::npos ||
        std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; })) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The text \"" << text
                << L"\" cannot go into an installer: it holds a line break, a control "
                   L"character or \"$(\", which wixl reads as the start of a variable",
            THIS_LOCATION);
    }
}

namespace {

// A text as wixl's preprocessor is to give it back: it reads a run of N dollar signs as
// N - 1 of them (a lone one is dropped), so each run gets one more.
tstring preprocessorText(const tstring& text) {
    // The check comes first because doubling cannot help here: "$(" would become "$$(", which
    // still holds the refused sequence. Each attribute value passes this line, which is how write
    // comes to raise for a product's texts.
    checkCarried(text);
    tstring escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        escaped += text[i];
        // The extra sign is added at the last dollar of a run only: "a$$b" becomes "a$$$b", and a
        // closing "5$" becomes "5$$".
        if (text[i] == L'$' && (i + 1 == text.size() || text[i + 1] != L'$')) {
            escaped += L'$';
        }
    }
    return escaped;
}

// A formatted column's text: a literal bracket is [\[] or [\]], a reference stays one.
tstring formattedColumnText(const FormattedText& formatted) {
    // The escaping has to happen part by part: once the parts are joined, a literal bracket could
    // no longer be told from one that opens a reference.
    tstring text;
    for (const FormattedText::Part& part : formatted.parts()) {
        if (part.reference) {
            text += L"[" + part.text + L"]";
            continue;
        }
        for (const wchar_t c : part.text) {
            if (c == L'[' || c == L']') {
                // The text "a[b" comes out as "a[\[]b", so the installer shows the bracket and
                // does not look for a property.
                text += tstring(L"[\\") + c + L"]";
            } else {
                text += c;
            }
        }
    }
    return text;
}

// An XML element of the source and the escaping of its attributes.
class Element {
public:
    explicit Element(std::string name) : tag(std::move(name)) {}

    Element& attribute(const char* name, const tstring& value) {
        // The value is stored fully escaped, and writeTo puts it out untouched. Dollars are
        // doubled on the plain text, before entities are put in.
        attributes.emplace_back(name, xmlAttribute(preprocessorText(value)));
        return *this;
    }
    Element& formattedAttribute(const char* name, const FormattedText& value) {
        return attribute(name, formattedColumnText(value));
    }
    // Children are held by value, so an element owns its whole subtree; one that was built
    // beforehand can be moved in to spare a copy.
    Element& child(Element element) {
        children.push_back(std::move(element));
        return *this;
    }

    // Attributes and children appear in the order they were added. Each level of depth indents by
    // two spaces.
    void writeTo(std::string& out, int depth) const {
        const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
        out.append(indent).append("<").append(tag);
        for (const auto& [name, value] : attributes) {
            out.append(" ").append(name).append("=\"").append(value).append("\"");
        }
        if (children.empty()) {
            out += " />\n";
            return;
        }
        out += ">\n";
        for (const Element& element : children) {
            element.writeTo(out, depth + 1);
        }
        out.append(indent).append("</").append(tag).append(">\n");
    }

private:
    static std::string xmlAttribute(const tstring& text) {
        std::string escaped;
        // The loop runs over UTF-8 bytes. Those of a character outside ASCII are all 0x80 or
        // above, so they match no case and pass through whole.
        for (const char c : tstrings::toUtf8(text)) {
            switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            // Needed because writeTo encloses the values in double quotes; an apostrophe may stand
            // as it is.
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
            }
        }
        return escaped;
    }

    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
};

Element registryValueElement(const RegistryValue& value) {
    Element element("RegistryValue");
    element.attribute("Root", value.root).formattedAttribute("Key", value.key);
    // An unset name leaves the attribute out altogether, which is how the source addresses the
    // key's default value.
    if (value.name) {
        element.formattedAttribute("Name", *value.name);
    }
    element.attribute("Type", value.type == RegistryValue::Type::String ? L"string" : L"integer")
        .formattedAttribute("Value", value.value);
    if (value.keyPath) {
        element.attribute("KeyPath", L"yes");
    }
    return element;
}

Element componentElement(const Component& component, tstring_list& componentIds) {
    // Recorded here, where the component is written, so that the feature's list cannot differ from
    // the components in the source.
    componentIds.push_back(component.id);
    Element element("Component");
    element.attribute("Id", component.id)
        .attribute("Guid", component.guid)
        .attribute("Win64", L"yes");
    for (const RegistryValue& value : component.registryValues) {
        element.child(registryValueElement(value));
    }
    if (component.removeFolderId) {
        element.child(Element("RemoveFolder")
                          .attribute("Id", *component.removeFolderId)
                          .attribute("On", L"uninstall"));
    }
    if (component.createFolder) {
        element.child(Element("CreateFolder"));
    }
    for (const File& file : component.files) {
        element.child(Element("File")
                          .attribute("Id", file.id)
                          .attribute("Name", file.name)
                          .attribute("Source", file.source));
    }
    for (const Shortcut& shortcut : component.shortcuts) {
        element.child(
            Element("Shortcut")
                .attribute("Id", shortcut.id)
                .attribute("Name", shortcut.name)
                .formattedAttribute("Target", FormattedText().filePath(shortcut.targetFileId))
                .attribute("WorkingDirectory", shortcut.workingDirectoryId));
    }
    return element;
}

Element directoryElement(const Directory& directory, tstring_list& componentIds) {
    Element element("Directory");
    element.attribute("Id", directory.id);
    if (directory.name) {
        element.attribute("Name", *directory.name);
    }
    // Subdirectories go first, at every level, so their component ids also come before those of
    // the directory that holds them.
    for (const Directory& child : directory.directories) {
        element.child(directoryElement(child, componentIds));
    }
    for (const Component& component : directory.components) {
        element.child(componentElement(component, componentIds));
    }
    return element;
}

} // namespace

std::string write(const Product& product, const std::string& comment) {
    Element productElement("Product");
    productElement.attribute("Id", product.productCode)
        .attribute("Name", product.name)
        .attribute("Language", L"1033")
        // Read by WiX 3; wixl ignores both, and the tool declares the code page after it.
        .attribute("Codepage", L"1252")
        .attribute("Version", product.version)
        .attribute("Manufacturer", product.manufacturer)
        .attribute("UpgradeCode", product.upgradeCode)
        .child(Element("Package")
                   .attribute("InstallerVersion", L"500")
                   .attribute("SummaryCodepage", L"1252")
                   .attribute("Compressed", L"yes")
                   .attribute("InstallScope", product.perUser ? L"perUser" : L"perMachine")
                   .attribute("Description", product.packageDescription)
                   .attribute("Manufacturer", product.manufacturer))
        .child(Element("MajorUpgrade")
                   .formattedAttribute("DowngradeErrorMessage", product.downgradeMessage))
        .child(Element("Media")
                   .attribute("Id", L"1")
                   .attribute("Cabinet", product.cabinet)
                   .attribute("EmbedCab", L"yes"))
        .child(Element("Icon")
                   .attribute("Id", product.iconId)
                   .attribute("SourceFile", product.iconSource));
    for (const auto& [id, value] : product.properties) {
        productElement.child(Element("Property").attribute("Id", id).attribute("Value", value));
    }
    // Filled by directoryElement on the next line; the feature's references can be made only after
    // that call.
    tstring_list componentIds;
    productElement.child(directoryElement(product.root, componentIds));
    Element feature("Feature");
    feature.attribute("Id", L"Application")
        .attribute("Title", product.featureTitle)
        .attribute("Level", L"1");
    for (const tstring& id : componentIds) {
        feature.child(Element("ComponentRef").attribute("Id", id));
    }
    productElement.child(std::move(feature));

    // The comment is inserted raw, without the escaping that attributes get, and must already be
    // UTF-8.
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- " + comment + " -->\n";
    Element("Wix")
        .attribute("xmlns", L"http://schemas.microsoft.com/wix/2006/wi")
        .child(std::move(productElement))
        .writeTo(out, 0);
    return out;
}

} // namespace Wix
