#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ErrorHandling.h"
#include "Interruption.h"
#include "StopForwarding.h"
#include "UniqueFileDescriptor.h"
#include "UniqueResource.h"

extern char** environ;

namespace {

// A started child that has not been waited for: its owner waits, so that no child is
// left behind as a zombie when reading its output fails. Its pipes are closed first,
// so a child still writing ends.
struct ChildProcessTraits {
    using Value = pid_t;
    static Value invalid() noexcept { return -1; }
    static bool isValid(Value value) noexcept { return value > 0; }
    static void release(Value value) noexcept {
        while (::waitpid(value, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
};
using UniqueChildProcess = UniqueResource<ChildProcessTraits>;

[[noreturn]] void raiseSystemError(const tstring& what, int error, const SourceLocation& location) {
    errno = error;
    throw LxRuntimeError(tstrings::TextBuilder() << what << L": " << lastRuntimeErrorText().c_str(),
                         location);
}

struct Pipe {
    UniqueFileDescriptor readEnd;
    UniqueFileDescriptor writeEnd;
};

Pipe makePipe(const tstring& program) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        raiseSystemError(L"Failed to make a pipe for " + program, errno, THIS_LOCATION);
    }
    return {UniqueFileDescriptor(ends[0]), UniqueFileDescriptor(ends[1])};
}

// What the child is given: the ends of its pipes as descriptors 1 and 2, standard
// input from the null device, a session of its own.
class SpawnSettings {
public:
    SpawnSettings(const tstring& program, int output, int errors) {
        check(program, posix_spawn_file_actions_init(&actions));
        actionsMade = true;
        check(program, posix_spawnattr_init(&attributes));
        attributesMade = true;
        check(program, posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
        check(program, posix_spawn_file_actions_adddup2(&actions, output, 1));
        check(program, posix_spawn_file_actions_adddup2(&actions, errors, 2));
        check(program, posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID));
    }
    ~SpawnSettings() {
        if (attributesMade) {
            posix_spawnattr_destroy(&attributes);
        }
        if (actionsMade) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* fileActions() const { return &actions; }
    const posix_spawnattr_t* spawnAttributes() const { return &attributes; }

private:
    static void check(const tstring& program, int error) {
        if (error != 0) {
            raiseSystemError(L"Failed to prepare the start of " + program, error, THIS_LOCATION);
        }
    }

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actionsMade = false;
    bool attributesMade = false;
};

// When the child is to be stopped, if ever.
class Deadline {
public:
    explicit Deadline(std::optional<std::chrono::seconds> timeLimit) {
        if (timeLimit) {
            at = std::chrono::steady_clock::now() + *timeLimit;
        }
    }

    // What poll is to wait for: -1 for ever, 0 once the deadline has passed.
    int pollTimeout() const {
        if (!at) {
            return -1;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            left.count(), 0, std::numeric_limits<int>::max()));
    }

    void forget() { at.reset(); }

private:
    std::optional<std::chrono::steady_clock::time_point> at;
};

// Reads both pipes until the child closes them, whichever it writes first, so that
// a child filling one of them never waits for the other to be read. A child still
// running at the deadline is killed with its whole session (it leads a session of
// its own), so that what it started closes the pipes too.
void collectOutput(const tstring& program, pid_t child, Pipe& output, Pipe& errors,
                   Deadline deadline, ProgramRun& run) {
    struct Stream {
        UniqueFileDescriptor* source;
        std::string* text;
    };
    std::vector<Stream> open = {{&output.readEnd, &run.output}, {&errors.readEnd, &run.errors}};
    while (!open.empty()) {
        std::vector<pollfd> waiting;
        waiting.reserve(open.size());
        for (const Stream& stream : open) {
            waiting.push_back({stream.source->get(), POLLIN, 0});
        }
        const int ready = ::poll(waiting.data(), waiting.size(), deadline.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            raiseSystemError(L"Failed to read the output of " + program, errno, THIS_LOCATION);
        }
        if (ready == 0) {
            ::kill(-child, SIGKILL);
            run.stoppedAtTimeLimit = true;
            deadline.forget();
            continue;
        }
        for (std::size_t i = waiting.size(); i-- > 0;) {
            if (waiting[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::read(waiting[i].fd, buffer, sizeof buffer);
            if (count < 0 && errno != EINTR) {
                raiseSystemError(L"Failed to read the output of " + program, errno, THIS_LOCATION);
            }
            if (count > 0) {
                open[i].text->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0) {
                open[i].source->reset();
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

int waitForExit(UniqueChildProcess& child) {
    int status = 0;
    while (::waitpid(child.get(), &status, 0) < 0) {
        if (errno != EINTR) {
            raiseSystemError(L"Failed to wait for a child process", errno, THIS_LOCATION);
        }
    }
    child.release();
    return status;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

ProgramRun runProgram(const tstring& program, const tstring_list& arguments,
                      std::optional<std::chrono::seconds> timeLimit) {
    std::vector<std::string> narrow = {tstrings::toUtf8(program)};
    for (const tstring& argument : arguments) {
        narrow.push_back(tstrings::toUtf8(argument));
    }
    std::vector<char*> argv;
    argv.reserve(narrow.size() + 1);
    for (std::string& argument : narrow) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    Pipe output = makePipe(program);
    Pipe errors = makePipe(program);
    UniqueChildProcess child;
    {
        const SpawnSettings settings(program, output.writeEnd.get(), errors.writeEnd.get());
        const int error = posix_spawnp(child.put(), argv[0], settings.fileActions(),
                                       settings.spawnAttributes(), argv.data(), environ);
        if (error != 0) {
            child.release();
            raiseSystemError(L"Failed to start " + program, error, THIS_LOCATION);
        }
    }
    // The child leads a session of its own (SpawnSettings): its process group is its id.
    const StopForwarding forwarding(child.get());
    output.writeEnd.reset();
    errors.writeEnd.reset();

    ProgramRun run;
    run.program = program;
    collectOutput(program, child.get(), output, errors, Deadline(timeLimit), run);
    const int status = waitForExit(child);
    Interruption::checkpoint();
    if (run.stoppedAtTimeLimit) {
        return run;
    }
    if (WIFSIGNALED(status)) {
        throw LxRuntimeError(tstrings::TextBuilder()
                                 << program << L" was ended by signal " << WTERMSIG(status) << L" ("
                                 << ::strsignal(WTERMSIG(status)) << L"); it printed: "
                                 << tstrings::fromUtf8(run.errors + run.output),
                             THIS_LOCATION);
    }
    run.exitCode = WEXITSTATUS(status);
    return run;
}

tstring findProgram(const tstring& name) {
    const char* const searchPath = std::getenv("PATH");
    if (searchPath == nullptr || name.empty() || name.find(L'/') != tstring::npos) {
        return tstring();
    }
    const std::string file = tstrings::toUtf8(name);
    const std::string entries = searchPath;
    for (std::size_t start = 0; start <= entries.size();) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        // An empty entry is the current directory, as the shell reads PATH.
        const std::string dir = end == start ? "." : entries.substr(start, end - start);
        std::string candidate = dir;
        candidate += '/';
        candidate += file;
        if (isExecutableFile(candidate)) {
            return tstrings::fromUtf8(candidate);
        }
        start = end + 1;
    }
    return tstring();
}
