#pragma once

#include <array>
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

// The SHA-1 digest of the bytes.
std::array<std::uint8_t, 20> sha1(const std::string& bytes);

} // namespace NameBasedUuid
