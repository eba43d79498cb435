// jli.dll of the probe runtime: JLI_Launch writes down everything it receives and
// the state of the process at the call, loads server\jvm.dll as a real runtime does,
// then returns a chosen result or ends the process with a chosen exit code. README.md
// describes the record.
#include <windows.h>
#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "ProbeSupport.h"
#include "UniqueHandle.h"

namespace {

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// Printable ASCII stays as it is; every other byte, '%' and the extra characters
// become "%" and two upper-case hexadecimal digits.
std::string escape(const std::string& bytes, const char* extra = "") {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '%' || std::strchr(extra, c)) {
            text += '%';
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

std::string quoted(const char* bytes) {
    return bytes ? "\"" + escape(bytes) + "\"" : "null";
}

std::string quoted(const std::optional<std::wstring>& text) {
    return text ? "\"" + escape(toUtf8(*text)) + "\"" : "null";
}

// The record: one "key=value" line per field.
class Record {
public:
    Record() { add("stovel-probe-record", "1"); }

    void add(const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; }
    void add(const std::string& key, long long value) { add(key, std::to_string(value)); }

    void addStrings(const std::string& key, int count, const char* const* strings) {
        if (!strings) {
            add(key, "null");
            return;
        }
        add(key, "non-null");
        for (int i = 0; i < count; ++i) {
            add(key + "[" + std::to_string(i) + "]", quoted(strings[i]));
        }
    }

    const std::string& str() const { return text; }

private:
    std::string text;
};

std::wstring ownDirectory() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownDirectory), &self);
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()))) >=
           path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/"));
}

// Every absolute path in the arguments ("X:\" and what follows up to the next ";" or
// the argument's end) with what the narrow API, which reads the bytes in the ANSI
// code page as the runtime does, says of it: "INDEX:exists" or "INDEX:missing",
// separated by blanks.
std::string argumentPathAnswers(int argc, char** argv) {
    const auto drivePathAt = [](const std::string& text, std::size_t at) {
        return std::isalpha(static_cast<unsigned char>(text[at])) &&
               text.compare(at + 1, 2, ":\\") == 0 &&
               (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1])));
    };
    std::string answers;
    for (int i = 0; argv && i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        for (std::size_t at = 0; at < argument.size(); ++at) {
            if (!drivePathAt(argument, at)) {
                continue;
            }
            const std::size_t end = std::min(argument.find(';', at), argument.size());
            const std::string path = argument.substr(at, end - at);
            const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
            answers += (answers.empty() ? "" : " ") + std::to_string(i) +
                       (exists ? ":exists" : ":missing");
            at = end;
        }
    }
    return answers;
}

const char* moduleState(const std::wstring& path) {
    return GetModuleHandleW(path.c_str()) ? "loaded" : "not-loaded";
}

// PATH, then every name of the ";"-separated list in STOVEL_PROBE_ENV, each once.
std::vector<std::wstring> recordedVariables() {
    std::vector<std::wstring> names{L"PATH"};
    const std::wstring list = probe::environmentVariable(L"STOVEL_PROBE_ENV").value_or(L"");
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos) {
            end = list.size();
        }
        const std::wstring name = list.substr(start, end - start);
        bool known = name.empty();
        for (const std::wstring& other : names) {
            known = known ||
                    CompareStringOrdinal(name.c_str(), -1, other.c_str(), -1, TRUE) == CSTR_EQUAL;
        }
        if (!known) {
            names.push_back(name);
        }
        start = end + 1;
    }
    return names;
}

// Read as a 64-bit number and cut to 32 bits, so that an exit code above the int range
// (3000000000) comes out as that exit code.
std::optional<int> integerSetting(const wchar_t* name) {
    const std::optional<std::wstring> value = probe::environmentVariable(name);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(std::wcstoll(value->c_str(), nullptr, 10));
}

bool writeAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// STOVEL_PROBE_HANDLE holds the decimal value of a handle that the process's starter
// made inheritable: a line written through it shows that it reached this process. The
// result is the error of the write, 0 when it worked; nothing without the setting.
std::optional<DWORD> writeThroughInheritedHandle() {
    const std::optional<std::wstring> value = probe::environmentVariable(L"STOVEL_PROBE_HANDLE");
    if (!value) {
        return std::nullopt;
    }
    const auto handle = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::wcstoull(value->c_str(), nullptr, 10)));
    if (!writeAll(handle, "written by the probe runtime\n")) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_WRITE_FAULT;
    }
    return 0;
}

// Everything standard input holds, up to its end.
std::string readStandardInput() {
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

// Set by the console control handler: the event it received, or -1 for none yet.
volatile LONG receivedConsoleEvent = -1;

BOOL WINAPI recordConsoleEvent(DWORD event) {
    InterlockedExchange(&receivedConsoleEvent, static_cast<LONG>(event));
    return TRUE;
}

// Stands for a Java application that waits for Ctrl+C or Ctrl+Break and ends from its
// shutdown hooks with the given exit code. Gives up after half a minute.
void awaitConsoleEvent(int exitCode) {
    SetConsoleCtrlHandler(recordConsoleEvent, TRUE);
    probe::appendEvent("waiting for a console event");
    for (int waited = 0; receivedConsoleEvent < 0 && waited < 30000; waited += 10) {
        Sleep(10);
    }
    if (receivedConsoleEvent < 0) {
        probe::appendEvent("no console event");
        return;
    }
    const std::string event = "console event " + std::to_string(receivedConsoleEvent);
    probe::appendEvent(event.c_str());
    ExitProcess(static_cast<UINT>(exitCode));
}

// The most memory the process has used up to the call, which is what the launcher
// built for it: all the record holds, so that benchmarks time none of the recording.
Record memoryRecord() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    Record record;
    record.add("peak-working-set", static_cast<long long>(memory.PeakWorkingSetSize));
    record.add("peak-commit", static_cast<long long>(memory.PeakPagefileUsage));
    return record;
}

// To the file named by STOVEL_PROBE_RECORD, or to standard output without one.
void deliver(const Record& record) {
    const std::optional<std::wstring> path = probe::environmentVariable(L"STOVEL_PROBE_RECORD");
    if (!path) {
        writeAll(GetStdHandle(STD_OUTPUT_HANDLE), record.str());
        return;
    }
    const OwnedHandle file(CreateFileW(path->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        std::fprintf(stderr, "probe jli.dll: cannot write the record file %s\n",
                     toUtf8(*path).c_str());
        return;
    }
    writeAll(file.get(), record.str());
}

// Starts the command line of STOVEL_PROBE_SPAWN the way an application starts a helper
// of its own (no handles inherited, nothing waited for) and gives its process id, or 0
// when it did not start; nothing without the setting.
std::optional<DWORD> spawnProcess() {
    std::optional<std::wstring> commandLine = probe::environmentVariable(L"STOVEL_PROBE_SPAWN");
    if (!commandLine) {
        return std::nullopt;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        return 0;
    }
    const OwnedHandle thread(started.hThread);
    const OwnedHandle process(started.hProcess);
    return started.dwProcessId;
}

// Numbered lines of 64 bytes, a megabyte at a time, through the system's handle, then
// one that says how many: "probe runtime output line 00000001 ...".
void writeFlood(int megabytes) {
    constexpr std::size_t lineBytes = 64;
    constexpr std::size_t linesPerBlock = 1024 * 1024 / lineBytes;
    static constexpr char line[] =
        "probe runtime output line 00000000, filling standard error.....\n";
    static_assert(sizeof line - 1 == lineBytes);
    constexpr std::size_t numberAt = 26;
    std::string block;
    for (std::size_t i = 0; i < linesPerBlock; ++i) {
        block += line;
    }
    unsigned number = 0;
    for (int written = 0; written < megabytes; ++written) {
        for (std::size_t at = numberAt; at < block.size(); at += lineBytes) {
            ++number;
            for (unsigned rest = number, digit = 8; digit > 0; rest /= 10) {
                block[at + --digit] = static_cast<char>('0' + rest % 10);
            }
        }
        writeAll(GetStdHandle(STD_ERROR_HANDLE), block);
    }
    writeAll(GetStdHandle(STD_ERROR_HANDLE), "probe runtime wrote " + std::to_string(number) +
                                                 " lines, " + std::to_string(megabytes) + " MB\n");
}

// The text of the setting with a line feed, or nothing without the setting.
std::optional<std::string> lineOfSetting(const wchar_t* name) {
    const std::optional<std::wstring> text = probe::environmentVariable(name);
    return text ? std::optional<std::string>(toUtf8(*text) + "\n") : std::nullopt;
}

// Standard error the ways a runtime writes there: through the system's handle (Java's
// System.err), through its C runtime's stream and descriptor 2 (the runtime's launcher
// and JVM), through ucrtbase's descriptor 2 (the C runtime of current runtimes, which
// the probe loads here), and a flood of output. In this order.
void writeToStandardError() {
    if (const std::optional<std::string> line = lineOfSetting(L"STOVEL_PROBE_STDERR")) {
        writeAll(GetStdHandle(STD_ERROR_HANDLE), *line);
    }
    if (const std::optional<std::string> line = lineOfSetting(L"STOVEL_PROBE_STDERR_STREAM")) {
        // Not flushed: a runtime's launcher reports with a plain fprintf.
        std::fprintf(stderr, "%s", line->c_str());
    }
    if (const std::optional<std::string> line = lineOfSetting(L"STOVEL_PROBE_STDERR_FD")) {
        _write(2, line->data(), static_cast<unsigned>(line->size()));
    }
    if (const std::optional<std::string> line = lineOfSetting(L"STOVEL_PROBE_STDERR_UCRT")) {
        // Stays loaded, as a runtime's C runtime does.
        const HMODULE ucrt = LoadLibraryW(L"ucrtbase.dll");
        using Write = int (*)(int, const void*, unsigned);
        const auto write =
            reinterpret_cast<Write>(reinterpret_cast<void*>(GetProcAddress(ucrt, "_write")));
        if (write) {
            write(2, line->data(), static_cast<unsigned>(line->size()));
        }
    }
    if (const std::optional<int> megabytes = integerSetting(L"STOVEL_PROBE_STDERR_MB")) {
        writeFlood(*megabytes);
    }
}

} // namespace

extern "C" __declspec(dllexport) int JLI_Launch(
    int argc, char** argv, int jargc, const char** jargv, int appclassc, const char** appclassv,
    const char* fullversion, const char* dotversion, const char* pname, const char* lname,
    unsigned char javaargs, unsigned char cpwildcard, unsigned char javaw, int ergo) {
    probe::appendEvent("JLI_Launch called");
    if (probe::environmentVariable(L"STOVEL_PROBE_MEMORY")) {
        deliver(memoryRecord());
        return integerSetting(L"STOVEL_PROBE_RESULT").value_or(0);
    }

    Record record;
    record.add("argc", argc);
    record.addStrings("argv", argc, argv);
    if (argv && argc >= 0) {
        record.add("argv[" + std::to_string(argc) + "]", argv[argc] ? "non-null" : "null");
    }
    record.add("argv-paths", argumentPathAnswers(argc, argv));
    record.add("jargc", jargc);
    record.addStrings("jargv", jargc, jargv);
    record.add("appclassc", appclassc);
    record.addStrings("appclassv", appclassc, appclassv);
    record.add("fullversion", quoted(fullversion));
    record.add("dotversion", quoted(dotversion));
    record.add("pname", quoted(pname));
    record.add("lname", quoted(lname));
    record.add("javaargs", javaargs);
    record.add("cpwildcard", cpwildcard);
    record.add("javaw", javaw);
    record.add("ergo", ergo);
    for (const std::wstring& name : recordedVariables()) {
        record.add("env:" + escape(toUtf8(name), "="),
                   quoted(probe::environmentVariable(name.c_str())));
    }
    const std::wstring dir = ownDirectory();
    const std::wstring jvmPath = dir + L"\\server\\jvm.dll";
    record.add("jvm.dll", moduleState(jvmPath));
    record.add("splashscreen.dll", moduleState(dir + L"\\splashscreen.dll"));
    if (probe::environmentVariable(L"STOVEL_PROBE_STDIN")) {
        record.add("stdin", "\"" + escape(readStandardInput()) + "\"");
    }

    // By its full path and nothing else, as a real runtime loads it: its own imports
    // are found only where the launcher pointed the DLL search. Held until the call
    // returns.
    const UniqueModule jvm(LoadLibraryW(jvmPath.c_str()));
    const DWORD jvmLoadError = jvm ? 0 : GetLastError();
    record.add("jvm.dll-load-error", jvmLoadError);
    if (const std::optional<DWORD> handleError = writeThroughInheritedHandle()) {
        record.add("handle-write-error", *handleError);
    }
    if (const std::optional<DWORD> spawnedId = spawnProcess()) {
        record.add("spawned-pid", *spawnedId);
    }
    // Last, so that a reader who finds it has the whole record.
    record.add("pid", GetCurrentProcessId());
    deliver(record);
    if (!jvm) {
        std::fprintf(stderr, "probe jli.dll: LoadLibraryW(%s) failed with error %lu\n",
                     toUtf8(jvmPath).c_str(), jvmLoadError);
        return 1;
    }
    writeToStandardError();
    if (const std::optional<int> exitCode = integerSetting(L"STOVEL_PROBE_AWAIT_CONSOLE_EVENT")) {
        awaitConsoleEvent(*exitCode);
    }

    // The application runs for a while.
    if (const std::optional<int> runMs = integerSetting(L"STOVEL_PROBE_RUN_MS")) {
        Sleep(static_cast<DWORD>(*runMs));
    }
    if (const std::optional<int> exitCode = integerSetting(L"STOVEL_PROBE_EXIT")) {
        ExitProcess(static_cast<UINT>(*exitCode));
    }
    return integerSetting(L"STOVEL_PROBE_RESULT").value_or(0);
}
