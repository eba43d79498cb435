#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tstrings.h"

// GUIDs that stay the same for the same input: name-based UUIDs (version 5, SHA-1)
// within a namespace GUID, as an installer needs for its components across builds.
namespace NameBasedUuid {

using Bytes = std::array<std::uint8_t, 16>;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with hexadecimal digits of either case, in
// braces or not; unset for anything else.
std::optional<Bytes> parse(const tstring& text);

// Upper-case, without braces.
tstring format(const Bytes& uuid);

// The UUID of a name (its UTF-8 bytes) within the namespace.
Bytes fromName(const Bytes& namespaceId, const std::string& name);

// A SHA-1 digest of bytes given in pieces, for contents too large to hold at once.
class Sha1 {
public:
    void update(const char* bytes, std::size_t size);
    void update(const std::string& bytes);
    // The digest of everything given; the object is used up.
    std::array<std::uint8_t, 20> finish();

private:
    void compress();

    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> block{};
    std::size_t filled = 0;
    std::uint64_t length = 0;
};

// The SHA-1 digest of the bytes.
std::array<std::uint8_t, 20> sha1(const std::string& bytes);

} // namespace NameBasedUuid
