/*
 * Copies, moves and timestamps files, makes unique directories and tells whether a process still
 * exists, all through POSIX calls and std::filesystem. Paths pass through hostPath before they
 * reach the system. The functions that change files turn a failure into an exception carrying the
 * system's message, so errno has to be read before another call can replace it. Copying works in
 * chunks with an interruption checkpoint after each, while a move is a single rename.
 */
#include "FileOperations.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ErrorHandling.h"
#include "HostPath.h"
#include "Interruption.h"
#include "UniqueFileDescriptor.h"

namespace fs = std::filesystem;

namespace FileOperations {

namespace {

// Takes the error as a value, so that failures from errno, from std::filesystem and those made up
// here share one message form.
[[noreturn]] void raiseFailure(const tstring& what, const tstring& source, const tstring& target,
                               const std::error_code& error) {
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Failed to " << what << L" \""
                                                              << source << L"\" to \"" << target
                                                              << L"\": " << error.message().c_str(),
                                      THIS_LOCATION);
}

// Wraps errno as it stands, so it is meaningful only right after the call that failed.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// Writes all the bytes, through as many writes as the system takes.
bool writeAll(int file, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing sets no errno; EIO gives the caller's lastError() a
            // reason and ends a loop that would make no progress.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        // After a short write only the rest is offered again: of 1000 bytes with 600 taken, the
        // next write starts at byte 600 with 400 left.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::filesystem::path toFileSystemPath(const tstring& path) {
    return std::filesystem::path(hostPath(path));
}

// A name that is not well-formed UTF-8 comes back as the empty string, since fromUtf8 is strict.
tstring fromFileSystemPath(const std::filesystem::path& path) {
    return tstrings::fromUtf8(path.native());
}

// A copy of our own rather than std::filesystem's, which reports a write cut short by a
// full disk as an input/output error: the packager is to read "No space left on device".
void copyFile(const tstring& source, const tstring& target) {
    const UniqueFileDescriptor in(::open(hostPath(source).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!in || ::fstat(in.get(), &status) != 0) {
        raiseFailure(L"copy", source, target, lastError());
    }
    // The target is opened only once the source is open and its mode known, so an unreadable
    // source leaves an existing target untouched.
    UniqueFileDescriptor out(::open(hostPath(target).c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                    status.st_mode & 07777));
    // The mode given to open is cut by the umask and ignored for a file that exists already;
    // fchmod sets it in both cases. With umask 022 a source of mode 0775 would otherwise give
    // 0755.
    if (!out || ::fchmod(out.get(), status.st_mode & 07777) != 0) {
        raiseFailure(L"copy", source, target, lastError());
    }
    std::vector<char> buffer(std::size_t{1024} * 1024);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // At the end of the source got is 0: writeAll then writes nothing and succeeds, and the
        // loop ends below. A negative got never reaches the cast.
        if (got < 0 || !writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
            raiseFailure(L"copy", source, target, lastError());
        }
        if (got == 0) {
            break;
        }
        Interruption::checkpoint();
    }
    // Closed by hand because some file systems report a failed write only at close, which a
    // destructor could not pass on; release() keeps the descriptor from being closed twice.
    if (::close(out.release()) != 0) {
        raiseFailure(L"copy", source, target, lastError());
    }
}

// The target's own entry is examined, not what a link points to, so a dangling link counts as
// present. A status that cannot be determined is refused as well, because only not_found lets the
// move go on. The rename does not copy, so a move to another file system fails.
void moveFile(const tstring& source, const tstring& target, Existing existing) {
    std::error_code error;
    // A rename replaces what it finds, an empty directory too; a target that is there
    // must stay, as on Windows.
    if (existing == Existing::Keep &&
        fs::symlink_status(toFileSystemPath(target), error).type() != fs::file_type::not_found) {
        raiseFailure(L"move", source, target, std::make_error_code(std::errc::file_exists));
    }
    // Looking up a missing target may have left an error behind, which is no failure of the move.
    error.clear();
    fs::rename(toFileSystemPath(source), toFileSystemPath(target), error);
    if (error) {
        raiseFailure(L"move", source, target, error);
    }
}

// mkdir itself tests whether the name is free, so two callers cannot both get the same directory.
// If the names ending in 0 and 1 exist, the one ending in 2 is created; any error other than
// EEXIST ends the search.
tstring createUniqueDirectory(const tstring& prefix) {
    const tstring processPrefix = uniqueDirectoryPrefix(prefix);
    for (unsigned attempt = 0;; ++attempt) {
        tstring candidate = processPrefix + std::to_wstring(attempt);
        if (::mkdir(hostPath(candidate).c_str(), 0777) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            throw LxError<std::runtime_error>(
                tstrings::TextBuilder() << L"Failed to create \"" << candidate << L"\" directory: "
                                        << lastRuntimeErrorText().c_str(),
                THIS_LOCATION);
        }
    }
}

void setModificationTime(const tstring& path, std::int64_t secondsSince1970) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. A symbolic link is stamped itself, not its target.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secondsSince1970), 0}};
    if (::utimensat(AT_FDCWD, hostPath(path).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"Failed to set the time of \"" << path << L"\": "
                                              << lastError().message().c_str(),
                                          THIS_LOCATION);
    }
}

// Process ids are those of the PID namespace, on the machine of the host name.
std::string processIdOwner() {
    // The zeroed last byte is never offered to gethostname, so the name ends in a NUL even when it
    // is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::error_code ignored;
    return std::string(host) + "/" + fs::read_symlink("/proc/self/ns/pid", ignored).string();
}

unsigned long currentProcessId() noexcept {
    return static_cast<unsigned long>(::getpid());
}

// Signal 0 delivers nothing and only checks for the process. Just ESRCH counts as ended: EPERM
// means that it exists under another user. Id 0 would address the caller's own process group, so
// it gives false.
bool processHasEnded(unsigned long processId) noexcept {
    return processId > 0 && ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

} // namespace FileOperations
