/*
 * Reads a version block into a tree of nodes, changes strings and version numbers in it, and
 * writes the tree back as bytes. parse builds the tree through the recursive parseNode, the
 * default constructor builds a minimal one, and bytes flattens either through nodeBytes, which
 * works out the lengths of the nodes afresh. strings and setString both find their table through
 * stringTableKey, so that what one sets the other reads. Values stay raw little-endian bytes in
 * the nodes, and each change must keep valueLength in step with them.
 */
#include "VersionResource.h"

#include <algorithm>
#include <stdexcept>

#include "ErrorHandling.h"
#include "LittleEndian.h"

namespace {

using LittleEndian::read16;

constexpr std::size_t nodeHeaderSize = 6; // length, value length, type
constexpr std::size_t nodeAlignment = 4;
constexpr std::uint16_t textType = 1;
constexpr std::uint16_t binaryType = 0;

// VS_FIXEDFILEINFO: thirteen 32-bit fields.
constexpr std::size_t fixedInfoSize = 52;
// Each version takes two 32-bit fields, the high half at this offset and the low half 4 bytes on.
constexpr std::size_t fixedFileVersion = 8;
constexpr std::size_t fixedProductVersion = 16;

constexpr std::uint16_t englishUs = 0x0409;
constexpr std::uint16_t utf16CodePage = 1200;

const std::u16string rootKey = u"VS_VERSION_INFO";
const std::u16string stringFileInfoKey = u"StringFileInfo";
const std::u16string varFileInfoKey = u"VarFileInfo";
const std::u16string translationKey = u"Translation";

[[noreturn]] void refuse(const tstring& path, const tstring& reason) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"The version block of \"" << path
                                                              << L"\" cannot be read: " << reason,
                                      THIS_LOCATION);
}

// The order of the fields fixes their offsets: the four zeros after the first two fields fill
// bytes 8 to 23, where setVersion writes.
std::string fixedInfo() {
    std::string fixed;
    for (const std::uint32_t field : {0xFEEF04BDu,    // signature
                                      0x00010000u,    // structure version
                                      0u, 0u, 0u, 0u, // file and product versions
                                      0x3Fu,          // the flags that are defined
                                      0u,             // flags
                                      0x00040004u,    // VOS_NT_WINDOWS32
                                      1u,             // VFT_APP
                                      0u, 0u, 0u}) {
        LittleEndian::append32(fixed, field);
    }
    return fixed;
}

// The terminating null is part of the value, so a text node's valueLength must count it too.
std::string textValue(const std::u16string& text) {
    std::string value;
    LittleEndian::appendUtf16(value, text + u'\0');
    return value;
}

// Stops at the first null or at the end of the value, whichever comes first, so a value without a
// terminator is read whole and an odd last byte is ignored.
std::u16string textOf(std::string_view value) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.size() && read16(value, i) != 0; i += 2) {
        text += static_cast<char16_t>(read16(value, i));
    }
    return text;
}

// Always four digits, highest first: 0x0409 gives "0409" and 1200 gives "04B0", which joined make
// the table key "040904B0".
std::u16string hex4(std::uint16_t number) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[number >> shift & 0xF];
    }
    return text;
}

// Folds ASCII letters only; other characters must match exactly when child compares keys.
std::u16string upper(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return text;
}

} // namespace

VersionResource::VersionResource() {
    root = {rootKey, binaryType, fixedInfoSize, fixedInfo(), {}};
    // The translation's value and the string table's key state the same pair, language first;
    // stringTableKey derives the key from the value, so the two must agree.
    std::string translation;
    LittleEndian::append16(translation, englishUs);
    LittleEndian::append16(translation, utf16CodePage);
    root.children.push_back({stringFileInfoKey,
                             textType,
                             0,
                             {},
                             {{hex4(englishUs) + hex4(utf16CodePage), textType, 0, {}, {}}}});
    root.children.push_back(
        {varFileInfoKey, textType, 0, {}, {{translationKey, binaryType, 4, translation, {}}}});
}

// The root's key must match exactly, case included, unlike the keys that child looks up. Bytes
// after the length the root states are not read.
VersionResource VersionResource::parse(std::string_view bytes, const tstring& path) {
    VersionResource block;
    block.root = parseNode(bytes, 0, bytes.size(), path);
    if (block.root.key != rootKey) {
        refuse(path, L"it does not start with VS_VERSION_INFO");
    }
    return block;
}

// Every part of a node starts at a 32-bit boundary of the block.
VersionResource::Node VersionResource::parseNode(std::string_view bytes, std::size_t offset,
                                                 std::size_t limit, const tstring& path) {
    // The limit is the end of the enclosing node, so a child cannot reach past its parent.
    // Demanding at least a header's length also makes the loop over the children advance with each
    // one.
    if (!LittleEndian::holds(bytes, offset, nodeHeaderSize) ||
        read16(bytes, offset) < nodeHeaderSize || offset + read16(bytes, offset) > limit) {
        refuse(path, L"a node lies outside the block");
    }
    const std::size_t end = offset + read16(bytes, offset);
    Node node;
    node.valueLength = read16(bytes, offset + 2);
    node.type = read16(bytes, offset + 4);
    std::size_t at = offset + nodeHeaderSize;
    for (; at + 1 < end && read16(bytes, at) != 0; at += 2) {
        node.key += static_cast<char16_t>(read16(bytes, at));
    }
    if (at + 1 >= end) {
        refuse(path, L"a key runs to the end of its node");
    }
    // A node may end right after its key, without the padding; capping the start at the end keeps
    // the subtraction below from wrapping around.
    const std::size_t valueStart = std::min(LittleEndian::alignUp(at + 2, nodeAlignment), end);
    // Text lengths count UTF-16 units: a length of 5 means 10 bytes.
    const std::size_t valueSize =
        node.type == textType ? 2 * std::size_t(node.valueLength) : node.valueLength;
    if (valueSize <= end - valueStart) {
        node.value = std::string(bytes.substr(valueStart, valueSize));
    } else {
        // A value that claims more than its node holds ends with the node, and its
        // length becomes what it holds: written with the claimed one, the value would
        // take in a child added after it, a string set by the image tool.
        const std::size_t held =
            (end - valueStart) & (node.type == textType ? ~std::size_t(1) : ~std::size_t(0));
        node.value = std::string(bytes.substr(valueStart, held));
        node.valueLength = static_cast<std::uint16_t>(node.type == textType ? held / 2 : held);
    }
    // A zero where a child's length would stand is padding and ends the list. A child's length
    // leaves out the padding after it, so the next one is sought at the following boundary: a
    // child at 92 of length 30 ends at 122, and the next starts at 124.
    for (std::size_t child = LittleEndian::alignUp(valueStart + node.value.size(), nodeAlignment);
         child + nodeHeaderSize <= end && read16(bytes, child) != 0;
         child = LittleEndian::alignUp(child + read16(bytes, child), nodeAlignment)) {
        node.children.push_back(parseNode(bytes, child, end, path));
    }
    return node;
}

// Padding is counted from the node's own start, which matches the block's boundaries because each
// child is itself placed on one. For the root, the header and the key take 6 + 32 = 38 bytes,
// padded to 40; a fixed part of 52 bytes then ends at 92, where the first child starts.
std::string VersionResource::nodeBytes(const Node& node) {
    std::string bytes(nodeHeaderSize, '\0');
    LittleEndian::appendUtf16(bytes, node.key + u'\0');
    LittleEndian::padTo(bytes, nodeAlignment);
    bytes += node.value;
    for (const Node& child : node.children) {
        LittleEndian::padTo(bytes, nodeAlignment);
        bytes += nodeBytes(child);
    }
    // Every node states its length in 16 bits: a longer one would be read as another.
    if (bytes.size() > 0xFFFF) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder()
                << L"The version block cannot hold " << LittleEndian::fromUtf16(node.key)
                << L": it would take " << bytes.size()
                << L" bytes, and an entry of the block, as the whole block, holds at most 65535 "
                   L"(about 32 000 characters of text in all); shorten the branding's texts",
            THIS_LOCATION);
    }
    // The length can be written only now, when the children are in place; it includes them and the
    // padding between them.
    LittleEndian::write16(bytes, 0, static_cast<std::uint16_t>(bytes.size()));
    LittleEndian::write16(bytes, 2, node.valueLength);
    LittleEndian::write16(bytes, 4, node.type);
    return bytes;
}

std::string VersionResource::bytes() const {
    return nodeBytes(root);
}

// Serves const and non-const parents alike. Gives the first match, or null when there is none; the
// pointer holds only until the parent's list of children grows.
template <typename N>
N* VersionResource::child(N& parent, const std::u16string& key) {
    const auto found =
        std::find_if(parent.children.begin(), parent.children.end(),
                     [&](const Node& node) { return upper(node.key) == upper(key); });
    return found == parent.children.end() ? nullptr : &*found;
}

// The language and code page of the first translation, as the key of a string table;
// U.S. English in UTF-16 when the block names none.
std::u16string VersionResource::stringTableKey() const {
    const Node* varFileInfo = child(root, varFileInfoKey);
    const Node* translation = varFileInfo ? child(*varFileInfo, translationKey) : nullptr;
    if (!translation || translation->value.size() < 4) {
        return hex4(englishUs) + hex4(utf16CodePage);
    }
    return hex4(read16(translation->value, 0)) + hex4(read16(translation->value, 2));
}

std::map<tstring, tstring> VersionResource::strings() const {
    std::map<tstring, tstring> strings;
    const Node* stringFileInfo = child(root, stringFileInfoKey);
    const Node* table = stringFileInfo ? child(*stringFileInfo, stringTableKey()) : nullptr;
    if (table) {
        // Entries of the same name share one place in the map, where the last one's text stays.
        for (const Node& string : table->children) {
            strings[LittleEndian::fromUtf16(string.key)] =
                LittleEndian::fromUtf16(textOf(string.value));
        }
    }
    return strings;
}

void VersionResource::setString(const tstring& name, const tstring& value) {
    // Missing levels are added from the top down. Each addition grows only the list below the
    // nodes already pointed to, so the earlier pointers stay valid.
    Node* stringFileInfo = child(root, stringFileInfoKey);
    if (!stringFileInfo) {
        stringFileInfo = &root.children.emplace_back(Node{stringFileInfoKey, textType, 0, {}, {}});
    }
    const std::u16string key = stringTableKey();
    Node* table = child(*stringFileInfo, key);
    if (!table) {
        table = &stringFileInfo->children.emplace_back(Node{key, textType, 0, {}, {}});
    }
    const std::u16string text = LittleEndian::utf16(value);
    Node* string = child(*table, LittleEndian::utf16(name));
    if (!string) {
        string =
            &table->children.emplace_back(Node{LittleEndian::utf16(name), textType, 0, {}, {}});
    }
    // An entry that was there keeps its place and the spelling of its key. Its type is set as
    // well, since the length that follows counts characters, which holds for text only.
    string->type = textType;
    // A text too long for this 16-bit count also makes its node longer than 65535 bytes, so
    // nodeBytes raises before a wrapped count is written.
    string->valueLength = static_cast<std::uint16_t>(text.size() + 1);
    string->value = textValue(text);
}

void VersionResource::setVersion(const std::array<std::uint16_t, 4>& version) {
    // A fixed part too short to hold all the fields is replaced as a whole; a complete one keeps
    // its flags and other fields.
    if (root.value.size() < fixedInfoSize) {
        root.value = fixedInfo();
        root.valueLength = fixedInfoSize;
    }
    const std::uint32_t high = std::uint32_t(version[0]) << 16 | version[1];
    const std::uint32_t low = std::uint32_t(version[2]) << 16 | version[3];
    for (const std::size_t field : {fixedFileVersion, fixedProductVersion}) {
        LittleEndian::write32(root.value, field, high);
        LittleEndian::write32(root.value, field + 4, low);
    }
}
