#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

// Copies the file, replacing the target when it exists; raises when that fails, and
// at a stop of the tool (Interruption::checkpoint).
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

// Creates a new directory whose name is the prefix followed by the owner of the
// process's id (a tag of the machine and, on Linux, of the PID namespace: where the id
// names the same process), a "-", the process's id, a "-" and the first number that no
// existing entry has taken; returns its path.
tstring createUniqueDirectory(const tstring& prefix);

// Sets the modification time of a file or directory (not of what a link points to), in
// seconds since 1970-01-01 UTC; raises when that fails.
void setModificationTime(const tstring& path, std::int64_t secondsSince1970);
// Removes, with everything in them, the directories that createUniqueDirectory made
// with the prefix for processes of the same owner that have ended: what a run that was
// killed left. Those of other machines and namespaces, whose processes cannot be asked,
// stay.
void removeUniqueDirectoriesOfEndedProcesses(const tstring& prefix) noexcept;

// The prefix of the unique directories of this process: the prefix, the owner tag, the
// process's id, each followed by a "-".
tstring uniqueDirectoryPrefix(const tstring& prefix);

// What the platform says of the current process: the text that tells the machine (and
// namespace) its id belongs to, and the id.
std::string processIdOwner();
unsigned long currentProcessId() noexcept;

// Whether no process of the id runs; false where that cannot be told.
bool processHasEnded(unsigned long processId) noexcept;

} // namespace FileOperations
