/*
 * Turns an option's text or a file-system entry into a path that can be asked what lies there,
 * where its links lead and how a message may print it. given keeps the option's text beside the
 * normalized path; operator/ and child extend both together, so that asGiven can answer in that
 * spelling and falls back to shown when there is none. The questions put to the file system use
 * error codes instead of exceptions: a failed one gives Missing or the unresolved path. shownText
 * escapes what does not decode, and isText is built on it.
 */
#include "ToolPath.h"

#include <cstdio>
#include <system_error>

#include "FileOperations.h"
#include "FileUtils.h"

namespace fs = std::filesystem;

namespace {

// A query that fails yields the type none, so a path that cannot be examined counts as Missing,
// just like one that is not there.
ToolPath::Kind kindOf(const fs::file_status& status) {
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return ToolPath::Kind::Missing;
    case fs::file_type::regular:
        return ToolPath::Kind::File;
    case fs::file_type::directory:
        return ToolPath::Kind::Directory;
    case fs::file_type::symlink:
        return ToolPath::Kind::Link;
    default:
        return ToolPath::Kind::Special;
    }
}

tstring escaped(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return tstring(text, text + std::char_traits<char>::length(text));
}

// The length of the UTF-8 sequence a lead byte starts; 0 for no lead byte.
std::size_t sequenceLength(unsigned char lead) {
    // C0 and C1 could only start overlong forms, and code points end at U+10FFFF, hence the limits
    // C2 and F4. Continuation bytes (80 to BF) get 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

bool isHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

ToolPath ToolPath::given(const tstring& text) {
    fs::path path =
        FileOperations::toFileSystemPath(FileUtils::toAbsolutePath(text)).lexically_normal();
    // Normalizing "/a/b/.." leaves "/a/", whose last name is empty; its parent path is "/a". A
    // root has no relative path and stays whole.
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return ToolPath(path, FileUtils::stripTrailingSeparators(text));
}

tstring ToolPath::text() const {
    return FileOperations::fromFileSystemPath(path);
}

tstring ToolPath::shown() const {
    return shownText(path.native());
}

tstring ToolPath::asGiven() const {
    return givenText.empty() ? shown() : givenText;
}

tstring ToolPath::name() const {
    return FileOperations::fromFileSystemPath(path.filename());
}

bool ToolPath::nameIsText() const {
    return isText(path.filename().native());
}

ToolPath ToolPath::operator/(const tstring& name) const {
    return child(FileOperations::toFileSystemPath(name));
}

ToolPath ToolPath::child(const fs::path& name) const {
    return ToolPath(path / name, givenText.empty()
                                     ? tstring()
                                     : FileOperations::nativePath(
                                           givenText, FileOperations::fromFileSystemPath(name)));
}

ToolPath::Kind ToolPath::kind() const {
    std::error_code error;
    return kindOf(fs::symlink_status(path, error));
}

ToolPath::Kind ToolPath::target() const {
    std::error_code error;
    return kindOf(fs::status(path, error));
}

fs::path ToolPath::resolved() const {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

bool ToolPath::liesWithin(const ToolPath& other) const {
    // Compared name by name, not as text: "/a/bc" does not lie within "/a/b", though its text
    // starts with it.
    const fs::path inner = resolved();
    const fs::path outer = other.resolved();
    auto component = inner.begin();
    for (auto part = outer.begin(); part != outer.end(); ++part, ++component) {
        // A path that ends in a separator has an empty last component, which must not be demanded
        // of the inner path.
        if (part->empty() && std::next(part) == outer.end()) {
            break;
        }
        if (component == inner.end() || *component != *part) {
            return false;
        }
    }
    return true;
}

bool isText(const std::string& name) {
    // Compared with the plain decoding, so that a valid name that happens to contain a backslash
    // and "xFF" as characters still counts as text.
    return shownText(name) == tstrings::fromUtf8(name);
}

bool isText(const std::wstring& name) {
    return shownText(name) == name;
}

tstring shownText(const std::string& name) {
    tstring shown;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            shown += static_cast<wchar_t>(byte);
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(byte);
        // A sequence cut short by the end of the name is not decoded: a final E2 82 lacks its
        // third byte and shows as \xE2\x82, one byte per round.
        const tstring decoded = length > 0 && i + length <= name.size()
                                    ? tstrings::fromUtf8(name.substr(i, length))
                                    : tstring();
        if (decoded.empty()) {
            shown += escaped("\\x%02X", byte);
            ++i;
        } else {
            shown += decoded;
            i += length;
        }
    }
    return shown;
}

tstring shownText(const std::wstring& name) {
    tstring shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isHighSurrogate(name[i]) && i + 1 < name.size() && isLowSurrogate(name[i + 1])) {
            // The increment here and the loop's own step together pass over both halves of the
            // pair.
            shown += name.substr(i++, 2);
        } else if (isHighSurrogate(name[i]) || isLowSurrogate(name[i])) {
            shown += escaped("\\u%04X", static_cast<unsigned>(name[i]));
        } else {
            shown += name[i];
        }
    }
    return shown;
}
