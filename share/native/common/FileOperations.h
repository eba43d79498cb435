#pragma once

#include <cstdint>
#include <filesystem>

#include "tstrings.h"

// The file operations of the image tool, which lays out trees of files where the
// launcher only reads them. Paths are the platform's own: on Windows as the launcher
// writes them; on the host the backslashes of the portable code's paths read as
// separators, and what these functions make is joined with a slash.
namespace FileOperations {

// The path as std::filesystem takes it.
std::filesystem::path toFileSystemPath(const tstring& path);
tstring fromFileSystemPath(const std::filesystem::path& path);

// The name under the directory, joined with the platform's separator: the path the
// platform's own programs print.
tstring nativePath(const tstring& dir, const tstring& name);

// Copies the file, replacing the target when it exists; raises when that fails.
void copyFile(const tstring& source, const tstring& target);

enum class Existing { Keep, Replace };

// Renames a file or a directory; a target that exists is an error with Keep, and a
// file it replaces with Replace. Raises when that fails.
void moveFile(const tstring& source, const tstring& target, Existing existing);

// Creates the directory and its missing parents; raises when that fails.
void createDirectories(const tstring& dir);

// Whether something is there; false where it cannot be told.
bool exists(const tstring& path);

// Removes the file or the directory with everything in it; what cannot be removed
// stays, silently: for clean-ups that must not fail.
void removeAll(const tstring& path) noexcept;

// Creates a new directory whose name is the prefix followed by the process's id, a
// "-" and the first number that no existing entry has taken; returns its path.
tstring createUniqueDirectory(const tstring& prefix);

// Sets the modification time of a file or directory (not of what a link points to), in
// seconds since 1970-01-01 UTC; raises when that fails.
void setModificationTime(const tstring& path, std::int64_t secondsSince1970);

} // namespace FileOperations
