#pragma once

#include <filesystem>
#include <string>

#include "tstrings.h"

// A path that the tool reads a source from or writes an image to, with the questions
// the tool's rules ask of it: what is there (links not followed, or followed), whether
// it lies inside another once its links are resolved, and how a message shows it.
class ToolPath {
public:
    ToolPath() = default;
    explicit ToolPath(std::filesystem::path path) : path(std::move(path)) {}

    // A path as an option gives it: absolute, "." and ".." resolved by name as Windows
    // resolves them ("dir/.." names the directory dir is in), a trailing separator
    // dropped ("DEST/" names DEST, as a shell completes it).
    static ToolPath given(const tstring& text);

    const std::filesystem::path& fsPath() const { return path; }
    // The path as the tool's other functions take it.
    tstring text() const;
    // The path for a message: bytes of a name that are no UTF-8 show as \xNN.
    tstring shown() const;
    // The last name; empty for a root.
    tstring name() const;
    bool nameIsText() const;
    ToolPath parent() const { return ToolPath(path.parent_path()); }
    ToolPath operator/(const tstring& name) const;

    enum class Kind { Missing, File, Directory, Link, Special };
    // What the path itself is: a link is a link.
    Kind kind() const;
    // What the path leads to, through its links.
    Kind target() const;

    // The path with its links resolved as far as it exists.
    std::filesystem::path resolved() const;
    // Whether it is the other or lies under it, both with their links resolved.
    bool liesWithin(const ToolPath& other) const;

private:
    std::filesystem::path path;
};

// Whether a name of the platform's file system is text: UTF-8 on Linux, UTF-16 without
// an unpaired surrogate on Windows; and the name for a message, with what is not text
// escaped (\xNN, \uNNNN).
bool isText(const std::string& name);
bool isText(const std::wstring& name);
tstring shownText(const std::string& name);
tstring shownText(const std::wstring& name);
