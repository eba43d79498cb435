#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tstrings.h"

// The version block of an executable (RT_VERSION): the tree VS_VERSIONINFO with the
// fixed file information (VS_FIXEDFILEINFO), the StringFileInfo tables of strings and
// the VarFileInfo translations. Read from a resource and written back, it keeps every
// node it does not change.
class VersionResource {
public:
    // The block of a plain application that has none yet: a fixed part that names an
    // application for Windows NT, an empty U.S. English table of UTF-16 strings and its
    // translation.
    VersionResource();

    // Raises with a message that names the file when the bytes are no version block.
    static VersionResource parse(std::string_view bytes, const tstring& path);

    // The strings of the table the first translation names.
    std::map<tstring, tstring> strings() const;

    // Sets a string of that table, adding it after the others when it is new.
    void setString(const tstring& name, const tstring& value);

    // The numeric file and product versions of the fixed part.
    void setVersion(const std::array<std::uint16_t, 4>& version);

    std::string bytes() const;

private:
    // A node: its key, its type (1 text, 0 binary), the length of its value (in
    // characters for text, in bytes otherwise), its value and its children.
    struct Node {
        std::u16string key;
        std::uint16_t type = 0;
        std::uint16_t valueLength = 0;
        std::string value;
        std::vector<Node> children;
    };

    static Node parseNode(std::string_view bytes, std::size_t offset, std::size_t limit,
                          const tstring& path);
    static std::string nodeBytes(const Node& node);
    // The child of the key, named as the system finds it, without regard to case.
    template <typename N>
    static N* child(N& parent, const std::u16string& key);
    std::u16string stringTableKey() const;

    Node root;
};
