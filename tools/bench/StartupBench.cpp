// Startup benchmark: how much the launcher adds to the start of an application over
// the floor programs (floor-launcher.exe, floor-launcher-user32.exe), on one image
// with the probe runtime.
//
//   startup-bench.exe IMAGE_DIR NAME [RUNS [WARMUP_ROUNDS]]
//
// IMAGE_DIR holds NAME.exe (the launcher), both floor programs, app\NAME.cfg and
// runtime\bin\jli.dll. Four roads are started in turn, round after round: the bare
// floor, the floor with the USER32 call every launcher start makes, the launcher
// with the app directory in PATH (it launches in process) and the launcher without
// it (it restarts itself in a job first). The goals are over the USER32 floor: under
// Wine, loading USER32 takes a large part of a start, far more than on Windows. Each start is timed from
// CreateProcessW to the end of the process; the children's output goes to NUL.
// Before timing, one checked start of each road shows that the runtime received
// vectors of the same length and that each launcher start took the road it names.
//
//   startup-bench.exe --class-path SMALL_IMAGE_DIR LARGE_IMAGE_DIR NAME [RUNS]
//
// The launcher in process on two images that differ only in their class path (a
// few entries and many), started in turn: what the configuration adds to the whole
// launch, and the peak memory of each start.
//
//   startup-bench.exe --standard-error IMAGE_DIR NAME [RUNS]
//
// The GUI launcher in process started without standard error, so that it captures
// what the runtime writes there: its start against the USER32 floor, and a runtime
// that writes 100 MB there, captured against written to a file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"
#include "tstrings.h"

namespace {

bool sameIgnoringCase(const tstring& a, const tstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool lessIgnoringCase(const tstring& a, const tstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
}

// "NAME=VALUE" entries; the hidden per-drive entries ("=C:=C:\") start with "=".
tstring variableName(const tstring& entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

tstring_list currentEnvironment() {
    const UniqueEnvironmentBlock block(GetEnvironmentStringsW());
    tstring_list entries;
    for (const wchar_t* entry = block.get(); entry && *entry; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

tstring currentPath() {
    for (const tstring& entry : currentEnvironment()) {
        if (sameIgnoringCase(variableName(entry), L"PATH")) {
            return entry.substr(entry.find(L'=', 1) + 1);
        }
    }
    return tstring();
}

// The search path without any entry naming the directory.
tstring pathWithout(const tstring& path, const tstring& dir) {
    tstring result;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        const tstring entry = path.substr(start, end - start);
        if (!entry.empty() && !sameIgnoringCase(entry, dir)) {
            result += (result.empty() ? L"" : L";") + entry;
        }
        start = end + 1;
    }
    return result;
}

// A block for CreateProcessW: this process's variables without the launcher's and
// the probe runtime's own, with the given PATH and the extra variables.
tstring environmentBlock(const tstring& path, const tstring_list& extra) {
    tstring_list entries;
    for (const tstring& entry : currentEnvironment()) {
        const tstring name = variableName(entry);
        const bool steersLaunch = sameIgnoringCase(name, L"PATH") ||
                                  sameIgnoringCase(name, L"STOVEL_DEBUG") ||
                                  sameIgnoringCase(name.substr(0, 13), L"STOVEL_PROBE_");
        if (!steersLaunch) {
            entries.push_back(entry);
        }
    }
    entries.push_back(L"PATH=" + path);
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::stable_sort(entries.begin(), entries.end(), [](const tstring& a, const tstring& b) {
        return lessIgnoringCase(variableName(a), variableName(b));
    });
    tstring block;
    for (const tstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

OwnedHandle openNul() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                nullptr));
    if (!nul) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateFileW),
                           L"CreateFileW(NUL) failed");
    }
    return nul;
}

struct Road {
    const wchar_t* label;
    tstring executable;
    tstring path;
    // The largest median time over the USER32 floor's that the road may take; 0 for
    // none.
    double goal;
};

struct Start {
    double milliseconds;
    DWORD exitCode;
};

class Starter {
public:
    Starter() : nul(openNul()) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        ticksPerMillisecond = static_cast<double>(frequency.QuadPart) / 1000.0;
    }

    Start run(const Road& road, const tstring_list& extraVariables) const {
        return run(road, extraVariables, nul.get());
    }

    // With the given standard error (null: none, as a start from the desktop has).
    Start run(const Road& road, const tstring_list& extraVariables, HANDLE standardError) const {
        tstring environment = environmentBlock(road.path, extraVariables);
        tstring commandLine = L"\"" + road.executable + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul.get();
        startup.hStdOutput = nul.get();
        startup.hStdError = standardError;
        PROCESS_INFORMATION process{};

        LARGE_INTEGER begin;
        QueryPerformanceCounter(&begin);
        if (!CreateProcessW(road.executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                            &process)) {
            throw lastSysError(THIS_LOCATION, functionAddress(&CreateProcessW), L"CreateProcessW(",
                               road.executable, L") failed");
        }
        const OwnedHandle processHandle(process.hProcess);
        const OwnedHandle threadHandle(process.hThread);
        WaitForSingleObject(processHandle.get(), INFINITE);
        LARGE_INTEGER end;
        QueryPerformanceCounter(&end);

        DWORD exitCode = 0;
        GetExitCodeProcess(processHandle.get(), &exitCode);
        return {static_cast<double>(end.QuadPart - begin.QuadPart) / ticksPerMillisecond, exitCode};
    }

private:
    OwnedHandle nul;
    double ticksPerMillisecond;
};

void checkExitCode(const Road& road, const Start& start) {
    if (start.exitCode != 0) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << road.label << L" exited with " << start.exitCode,
                                          THIS_LOCATION);
    }
}

// The fields of a probe record that the check needs, "%XX" escapes undone.
struct ProbeRecord {
    std::string argc;
    std::string path;
};

std::string unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

ProbeRecord readProbeRecord(const tstring& file) {
    const UniqueStream stream(_wfopen(file.c_str(), L"rb"));
    if (!stream) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"The runtime wrote no record to " << file, THIS_LOCATION);
    }
    ProbeRecord record;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stream.get())) {
        std::string line(buffer);
        line.erase(line.find_last_not_of("\r\n") + 1);
        if (line.rfind("argc=", 0) == 0) {
            record.argc = line.substr(5);
        } else if (line.rfind("env:PATH=\"", 0) == 0 && line.back() == '"') {
            record.path = unescaped(line.substr(10, line.size() - 11));
        }
    }
    return record;
}

tstring temporaryFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    if (length == 0 || length > MAX_PATH) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetTempPathW), L"GetTempPathW() failed");
    }
    return tstring(dir) + name;
}

// One start of each road with the probe runtime writing its record: every road
// must exit with 0 and hand the runtime the same number of arguments; the
// in-process start must see PATH as given, the restarted one as the launcher
// extended it.
void checkRoads(const Starter& starter, const Road& floor, const Road& user32Floor,
                const Road& inProcess, const Road& restart) {
    const tstring recordFile = temporaryFile(L"stovel-startup-bench.record");
    const tstring_list recordTo = {L"STOVEL_PROBE_RECORD=" + recordFile};
    std::vector<ProbeRecord> records;
    for (const Road* road : {&floor, &inProcess, &restart, &user32Floor}) {
        DeleteFileW(recordFile.c_str());
        checkExitCode(*road, starter.run(*road, recordTo));
        records.push_back(readProbeRecord(recordFile));
    }
    DeleteFileW(recordFile.c_str());

    if (records[0].argc != records[1].argc || records[0].argc != records[2].argc ||
        records[0].argc != records[3].argc) {
        throw LxError<std::runtime_error>(
            "The runtime received vectors of different lengths: floor " + records[0].argc +
                ", in process " + records[1].argc + ", restart road " + records[2].argc +
                ", USER32 floor " + records[3].argc,
            THIS_LOCATION);
    }
    if (records[1].path != tstrings::toUtf8(inProcess.path)) {
        throw LxError<std::runtime_error>(
            "The in-process start did not see PATH as given: it restarted", THIS_LOCATION);
    }
    if (records[2].path == tstrings::toUtf8(restart.path)) {
        throw LxError<std::runtime_error>(
            "The start without the app directory in PATH did not restart", THIS_LOCATION);
    }
    std::printf("Checked: each road exits with 0 and hands the runtime %s arguments.\n",
                records[0].argc.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int positiveNumber(const wchar_t* text, const wchar_t* what) {
    const int value = std::wcstol(text, nullptr, 10);
    if (value < 1) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Not a positive number of "
                                                                  << what << L": " << text,
                                          THIS_LOCATION);
    }
    return value;
}

int benchmark(int argc, wchar_t* argv[]) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: startup-bench.exe IMAGE_DIR NAME [RUNS [WARMUP_ROUNDS]]\n");
        return 2;
    }
    const tstring imageDir = argv[1];
    const tstring appDir = imageDir + L"\\app";
    const int runs = argc > 3 ? positiveNumber(argv[3], L"runs") : 31;
    const int warmupRounds = argc > 4 ? positiveNumber(argv[4], L"warm-up rounds") : 3;

    const tstring pathWithoutApp = pathWithout(currentPath(), appDir);
    const tstring pathWithApp = pathWithoutApp + L";" + appDir;
    const tstring launcher = imageDir + L"\\" + argv[2] + L".exe";
    const std::vector<Road> roads = {
        {L"floor", imageDir + L"\\floor-launcher.exe", pathWithApp, 0},
        {L"floor with USER32", imageDir + L"\\floor-launcher-user32.exe", pathWithApp, 0},
        {L"launcher in process", launcher, pathWithApp, 1.05},
        {L"launcher, restart road", launcher, pathWithoutApp, 2.25},
    };

    const Starter starter;
    checkRoads(starter, roads[0], roads[1], roads[2], roads[3]);

    // The probe runtime writes its record to NUL, like everything else the
    // children print: the grandchild of the restart road may not get our handles.
    const tstring_list quiet = {L"STOVEL_PROBE_RECORD=NUL"};
    std::vector<std::vector<double>> times(roads.size());
    for (int round = 0; round < warmupRounds + runs; ++round) {
        for (std::size_t i = 0; i < roads.size(); ++i) {
            const Start start = starter.run(roads[i], quiet);
            checkExitCode(roads[i], start);
            if (round >= warmupRounds) {
                times[i].push_back(start.milliseconds);
            }
        }
    }

    std::printf("\nStartup of %s: %d timed starts of each road, alternating, after %d warm-up "
                "rounds\n\n",
                tstrings::toUtf8(launcher).c_str(), runs, warmupRounds);
    std::printf("| road | median ms | min ms | max ms | / floor | / USER32 floor | goal |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | --- |\n");
    const double floorMedian = median(times[0]);
    const double user32FloorMedian = median(times[1]);
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const double middle = median(times[i]);
        const double ratio = middle / user32FloorMedian;
        const auto [fastest, slowest] = std::minmax_element(times[i].begin(), times[i].end());
        char goal[32] = "";
        if (roads[i].goal > 0) {
            std::snprintf(goal, sizeof goal, "<= %.2f %s", roads[i].goal,
                          ratio <= roads[i].goal ? "met" : "MISSED");
        }
        std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %.2f | %s |\n",
                    tstrings::toUtf8(roads[i].label).c_str(), middle, *fastest, *slowest,
                    middle / floorMedian, ratio, goal);
    }
    return 0;
}

// A byte count of a probe record written with STOVEL_PROBE_MEMORY.
double readMemoryField(const tstring& file, const char* field) {
    const UniqueStream stream(_wfopen(file.c_str(), L"rb"));
    const std::size_t length = std::strlen(field);
    char line[256];
    while (stream && std::fgets(line, sizeof line, stream.get())) {
        if (std::strncmp(line, field, length) == 0 && line[length] == '=') {
            return std::strtod(line + length + 1, nullptr);
        }
    }
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"No " << field << L" in " << file,
                                      THIS_LOCATION);
}

double fileSize(const tstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetFileAttributesExW),
                           L"GetFileAttributesExW(", path, L") failed");
    }
    return static_cast<double>(attributes.nFileSizeHigh) * 4294967296.0 + attributes.nFileSizeLow;
}

constexpr double megabyte = 1024 * 1024;

// The launcher in process on an image with a few class path entries and on one with
// many, alternating: the whole launch, not only the configuration stages.
int benchmarkClassPath(int argc, wchar_t* argv[]) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: startup-bench.exe --class-path SMALL_IMAGE_DIR "
                             "LARGE_IMAGE_DIR NAME [RUNS]\n");
        return 2;
    }
    const int runs = argc > 5 ? positiveNumber(argv[5], L"runs") : 21;
    const auto inProcess = [&](const wchar_t* label, const tstring& imageDir, double goal) {
        const tstring appDir = imageDir + L"\\app";
        return Road{label, imageDir + L"\\" + argv[4] + L".exe",
                    pathWithout(currentPath(), appDir) + L";" + appDir, goal};
    };
    const std::vector<Road> roads = {inProcess(L"few class path entries", argv[2], 0),
                                     inProcess(L"many class path entries", argv[3], 1.13)};

    // The probe runtime records only the memory the launcher took up to the call. Its
    // peak working set is the most the process ever held; the commit is what it held
    // at the call (under Wine the "peak" commit is the current one, and freed heap
    // memory goes back to the system).
    const Starter starter;
    const tstring recordFile = temporaryFile(L"stovel-class-path-bench.record");
    const tstring_list memoryOnly = {L"STOVEL_PROBE_MEMORY=1",
                                     L"STOVEL_PROBE_RECORD=" + recordFile};
    std::vector<std::vector<double>> times(roads.size());
    std::vector<double> peakMemory(roads.size());
    std::vector<double> memoryAtCall(roads.size());
    for (int round = 0; round < 1 + runs; ++round) {
        for (std::size_t i = 0; i < roads.size(); ++i) {
            const Start start = starter.run(roads[i], memoryOnly);
            checkExitCode(roads[i], start);
            if (round > 0) {
                times[i].push_back(start.milliseconds);
            }
            peakMemory[i] =
                std::max(peakMemory[i], readMemoryField(recordFile, "peak-working-set"));
            memoryAtCall[i] = std::max(memoryAtCall[i], readMemoryField(recordFile, "peak-commit"));
        }
    }
    DeleteFileW(recordFile.c_str());

    std::printf("\nThe launcher in process, %d timed starts of each image, alternating, after "
                "one warm-up round\n\n",
                runs);
    std::printf("| image | median ms | min ms | max ms | / few | goal | peak memory MB | at the "
                "call MB |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | --- | ---: | ---: |\n");
    const double fewMedian = median(times[0]);
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const double middle = median(times[i]);
        const auto [fastest, slowest] = std::minmax_element(times[i].begin(), times[i].end());
        char goal[32] = "";
        if (roads[i].goal > 0) {
            std::snprintf(goal, sizeof goal, "<= %.2f %s", roads[i].goal,
                          middle / fewMedian <= roads[i].goal ? "met" : "MISSED");
        }
        std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %s | %.1f | %.1f |\n",
                    tstrings::toUtf8(roads[i].label).c_str(), middle, *fastest, *slowest,
                    middle / fewMedian, goal, peakMemory[i] / megabyte, memoryAtCall[i] / megabyte);
    }
    const double cfgSize = fileSize(tstring(argv[3]) + L"\\app\\" + argv[4] + L".cfg");
    const double peakRatio = peakMemory[1] / cfgSize;
    std::printf("\nThe many entries add %.1f ms to a start. The peak memory is %.1f times the "
                "configuration file of %.1f MB (goal for large files: within 3, %s).\n",
                median(times[1]) - fewMedian, peakRatio, cfgSize / megabyte,
                peakRatio <= 3 ? "met" : "MISSED");
    return 0;
}

struct Timed {
    const wchar_t* label;
    std::vector<double> times;
};

// What the bytes cost in a pipe alone, in this process: one thread writes them in
// 1 MB writes, another reads them in reads of up to 1 MB, as the capture does.
double pipeAloneMs(int megabytes) {
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 1024 * 1024)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreatePipe), L"CreatePipe() failed");
    }
    std::thread reader([&readEnd] {
        std::vector<char> buffer(1024 * 1024);
        DWORD got = 0;
        while (ReadFile(readEnd.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                        nullptr) &&
               got > 0) {
        }
    });
    const std::vector<char> block(1024 * 1024, 'x');
    LARGE_INTEGER frequency;
    LARGE_INTEGER begin;
    LARGE_INTEGER end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    for (int i = 0; i < megabytes; ++i) {
        DWORD written = 0;
        WriteFile(writeEnd.get(), block.data(), static_cast<DWORD>(block.size()), &written,
                  nullptr);
    }
    QueryPerformanceCounter(&end);
    writeEnd.reset();
    reader.join();
    return static_cast<double>(end.QuadPart - begin.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

// The GUI launcher in process without standard error, as a start from the desktop
// has it, so that it captures what the runtime writes there: a start against the
// USER32 floor, and a runtime that writes 100 MB there against the same launcher with
// standard error going to a file.
int benchmarkStandardError(int argc, wchar_t* argv[]) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: startup-bench.exe --standard-error IMAGE_DIR NAME [RUNS]\n");
        return 2;
    }
    const tstring imageDir = argv[2];
    const int runs = argc > 4 ? positiveNumber(argv[4], L"runs") : 31;
    const tstring appDir = imageDir + L"\\app";
    const tstring pathWithApp = pathWithout(currentPath(), appDir) + L";" + appDir;
    const Road floor{L"floor with USER32", imageDir + L"\\floor-launcher-user32.exe", pathWithApp,
                     0};
    const Road launcher{L"launcher in process", imageDir + L"\\" + argv[3] + L".exe", pathWithApp,
                        1.05};
    const Starter starter;
    const tstring_list quiet = {L"STOVEL_PROBE_RECORD=NUL"};
    const HANDLE none = nullptr;

    std::vector<Timed> starts = {{L"floor with USER32", {}},
                                 {L"launcher in process, standard error to NUL", {}},
                                 {L"launcher in process, standard error captured", {}}};
    for (int round = 0; round < 3 + runs; ++round) {
        const Start timed[] = {starter.run(floor, quiet), starter.run(launcher, quiet),
                               starter.run(launcher, quiet, none)};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            checkExitCode(i == 0 ? floor : launcher, timed[i]);
            if (round >= 3) {
                starts[i].times.push_back(timed[i].milliseconds);
            }
        }
    }
    std::printf("\nThe launcher in process with and without its standard error captured, %d "
                "timed starts of each, alternating, after 3 warm-up rounds\n\n",
                runs);
    std::printf("| start | median ms | min ms | max ms | / USER32 floor | goal |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | --- |\n");
    const double floorMedian = median(starts[0].times);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double middle = median(starts[i].times);
        const auto [fastest, slowest] =
            std::minmax_element(starts[i].times.begin(), starts[i].times.end());
        const char* goal = i < 2                          ? ""
                           : middle / floorMedian <= 1.05 ? "<= 1.05 met"
                                                          : "<= 1.05 MISSED";
        std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %s |\n",
                    tstrings::toUtf8(starts[i].label).c_str(), middle, *fastest, *slowest,
                    middle / floorMedian, goal);
    }

    // The same launch with a runtime that writes 100 MB to standard error, in turn to a
    // file (written anew each time) and captured.
    constexpr int floodMegabytes = 100;
    const int floodRuns = std::max(3, runs / 4);
    const tstring floodFile = temporaryFile(L"stovel-standard-error-bench.txt");
    const tstring_list flood = {L"STOVEL_PROBE_RECORD=NUL",
                                L"STOVEL_PROBE_STDERR_MB=" + std::to_wstring(floodMegabytes)};
    std::vector<Timed> floods = {{L"to a file", {}}, {L"captured", {}}};
    for (int round = 0; round < 1 + floodRuns; ++round) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const OwnedHandle file(CreateFileW(floodFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
        if (!file) {
            throw lastSysError(THIS_LOCATION, functionAddress(&CreateFileW), L"CreateFileW(",
                               floodFile, L") failed");
        }
        const Start timed[] = {starter.run(launcher, flood, file.get()),
                               starter.run(launcher, flood, none)};
        for (std::size_t i = 0; i < floods.size(); ++i) {
            checkExitCode(launcher, timed[i]);
            if (round >= 1) {
                floods[i].times.push_back(timed[i].milliseconds);
            }
        }
    }
    const double written = fileSize(floodFile);
    DeleteFileW(floodFile.c_str());
    if (written < floodMegabytes * megabyte) {
        throw LxError<std::runtime_error>("The runtime's output did not reach the file",
                                          THIS_LOCATION);
    }
    std::printf("\nA runtime writing %d MB to standard error through its handle, in 1 MB "
                "writes: the whole launch, %d timed starts of each, alternating, after one "
                "warm-up round\n\n",
                floodMegabytes, floodRuns);
    std::printf(
        "| standard error | median ms | min ms | max ms | MB/s | speed / to a file | goal |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | --- |\n");
    const double fileMedian = median(floods[0].times);
    for (std::size_t i = 0; i < floods.size(); ++i) {
        const double middle = median(floods[i].times);
        const auto [fastest, slowest] =
            std::minmax_element(floods[i].times.begin(), floods[i].times.end());
        const double speed = fileMedian / middle;
        const char* goal = i == 0 ? "" : speed >= 0.9 ? ">= 0.90 met" : ">= 0.90 MISSED";
        std::printf("| %s | %.1f | %.1f | %.1f | %.0f | %.2f | %s |\n",
                    tstrings::toUtf8(floods[i].label).c_str(), middle, *fastest, *slowest,
                    floodMegabytes / (middle / 1000), speed, goal);
    }
    std::vector<double> pipeTimes;
    for (int round = 0; round < floodRuns; ++round) {
        pipeTimes.push_back(pipeAloneMs(floodMegabytes));
    }
    std::printf("\n%d MB through a pipe alone, from one thread to another of this process, "
                "in 1 MB writes and reads: %.1f ms (median of %d)\n",
                floodMegabytes, median(pipeTimes), floodRuns);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    try {
        if (argc > 1 && std::wcscmp(argv[1], L"--class-path") == 0) {
            return benchmarkClassPath(argc, argv);
        }
        if (argc > 1 && std::wcscmp(argv[1], L"--standard-error") == 0) {
            return benchmarkStandardError(argc, argv);
        }
        return benchmark(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup-bench: %s\n", e.what());
        return 1;
    }
}
