// Configuration benchmark: how the launcher's configuration work grows with the
// size of the configuration file.
//
//   config-bench.exe [ENTRIES...]
//
// For each size (by default 1 000, 10 000 and 100 000 entries) it writes a
// configuration file of class path entries and java-options with macros, then times
// the four stages of a launch that depend on it: parsing (CfgFile::load), macro
// expansion (withMacrosExpanded), the argument vector (Jvm::initFromConfigFile) and
// the launch data block (createLaunchData, then sizing and writing through the
// exported table). Each size runs until about a million entries went through it
// (at least ten times), and the median time per entry of each stage is reported.
// The files come in two layouts: one property line per entry, as the image tool
// writes them, and the whole class path on one line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "JvmLauncher.h"
#include "UniqueResource.h"
#include "WinErrorHandling.h"
#include "app.h"
#include "tstrings.h"

namespace {

const int defaultSizes[] = {1000, 10000, 100000};
constexpr int rounds = 10;
constexpr int entriesPerRound = 100000;

enum Stage { Parse, Expand, Argv, Block, StageCount };
const char* const stageNames[StageCount] = {"parse", "expand", "argv", "block"};

tstring workDirectory() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    if (length == 0 || length > MAX_PATH) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetTempPathW), L"GetTempPathW() failed");
    }
    const tstring work = tstring(dir) + L"stovel-config-bench";
    if (!CreateDirectoryW(work.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateDirectoryW), L"CreateDirectoryW(",
                           work, L") failed");
    }
    return work;
}

// How the class path entries are written: one app.classpath line each, as the image
// tool writes them, or all on one line, separated by ";".
enum class ClassPathLayout { LinePerEntry, OneLine };

struct Layout {
    ClassPathLayout classPath;
    const char* title;
    const wchar_t* fileTag;
};

const Layout layouts[] = {
    {ClassPathLayout::LinePerEntry, "one property line per entry", L"lines"},
    {ClassPathLayout::OneLine, "the class path entries on one line", L"one-line"},
};

// Nine class path entries for every java-options line, plus the main class: entries
// values in all, with CR LF line ends as the image tool writes them.
void writeConfigFile(const tstring& path, int entries, ClassPathLayout layout) {
    const UniqueStream file(_wfopen(path.c_str(), L"wb"));
    if (!file) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Cannot write " << path,
                                          THIS_LOCATION);
    }
    const int javaOptions = entries / 10;
    const int classPath = entries - 1 - javaOptions;
    std::fprintf(file.get(), "[Application]\r\napp.mainclass=org.example.bench.Main\r\n");
    if (layout == ClassPathLayout::LinePerEntry) {
        for (int i = 0; i < classPath; ++i) {
            std::fprintf(file.get(), "app.classpath=$APPDIR\\lib\\jar-%d.jar\r\n", i);
        }
    } else {
        std::fprintf(file.get(), "app.classpath=");
        for (int i = 0; i < classPath; ++i) {
            std::fprintf(file.get(), "%s$APPDIR\\lib\\jar-%d.jar", i > 0 ? ";" : "", i);
        }
        std::fprintf(file.get(), "\r\n");
    }
    std::fprintf(file.get(), "[JavaOptions]\r\n");
    for (int i = 0; i < javaOptions; ++i) {
        std::fprintf(file.get(), "java-options=-Dbench.option-%d=$ROOTDIR\\data\\%d\r\n", i, i);
    }
    if (std::ferror(file.get())) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Cannot write " << path,
                                          THIS_LOCATION);
    }
}

class Stopwatch {
public:
    Stopwatch() {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        ticksPerNanosecond = static_cast<double>(frequency.QuadPart) / 1e9;
        QueryPerformanceCounter(&start);
    }

    double nanoseconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start.QuadPart) / ticksPerNanosecond;
    }

private:
    double ticksPerNanosecond;
    LARGE_INTEGER start;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct SizeResult {
    int entries;
    int runs;
    double nanosecondsPerEntry[StageCount];
};

// Where the configuration files pretend to live.
struct BenchImage {
    tstring executable;
    tstring jliPath;
    CfgFile::MacroTable macros;
};

// One launch's configuration work on the file, each stage timed on its own.
void runStages(const tstring& cfgPath, const BenchImage& image, double (&nanoseconds)[StageCount]) {
    // Each stage takes the previous one's result over, as the launcher does.
    Stopwatch parse;
    CfgFile cfgFile = CfgFile::load(cfgPath);
    nanoseconds[Parse] = parse.nanoseconds();

    Stopwatch expand;
    CfgFile expanded = std::move(cfgFile).withMacrosExpanded(image.macros);
    nanoseconds[Expand] = expand.nanoseconds();

    Stopwatch argv;
    Jvm jvm;
    jvm.setLibraryPath(image.jliPath)
        .setLauncherPath(image.executable)
        .appendArgument(image.executable)
        .initFromConfigFile(std::move(expanded));
    nanoseconds[Argv] = argv.nanoseconds();

    Stopwatch block;
    const UniqueMallocMemory<JvmlLauncherData> data(
        makeJvmlLauncherData(jvmLauncherFunctions(), jvm.createLaunchData().release(), nullptr));
    nanoseconds[Block] = block.nanoseconds();

    if (!data || data.get()->argc != static_cast<std::int32_t>(jvm.getArguments().size())) {
        throw LxError<std::runtime_error>("The launch data block does not hold the vector",
                                          THIS_LOCATION);
    }
}

// A configuration file of one size and the times of its runs.
struct SizeRuns {
    int entries;
    tstring cfgPath;
    std::vector<double> times[StageCount];
};

// The sizes take turns, round after round, so that a change in the machine's load
// during the benchmark falls on every size alike. In each round every size gets
// about the same number of entries through it.
std::vector<SizeResult> measure(const tstring& workDir, const std::vector<int>& sizes,
                                const Layout& layout) {
    const tstring rootDir = workDir + L"\\image";
    const BenchImage image = {
        rootDir + L"\\Bench.exe",
        rootDir + L"\\runtime\\bin\\jli.dll",
        {{L"$APPDIR", rootDir + L"\\app"}, {L"$BINDIR", rootDir}, {L"$ROOTDIR", rootDir}}};

    std::vector<SizeRuns> runs;
    for (const int entries : sizes) {
        runs.push_back(
            {entries,
             workDir + L"\\bench-" + layout.fileTag + L"-" + std::to_wstring(entries) + L".cfg",
             {}});
        writeConfigFile(runs.back().cfgPath, entries, layout.classPath);
    }
    double nanoseconds[StageCount];
    for (const SizeRuns& size : runs) {
        // Warms caches and the heap; not counted.
        runStages(size.cfgPath, image, nanoseconds);
    }
    for (int round = 0; round < rounds; ++round) {
        for (SizeRuns& size : runs) {
            for (int run = 0; run < std::max(1, entriesPerRound / size.entries); ++run) {
                runStages(size.cfgPath, image, nanoseconds);
                for (int stage = 0; stage < StageCount; ++stage) {
                    size.times[stage].push_back(nanoseconds[stage]);
                }
            }
        }
    }

    std::vector<SizeResult> results;
    for (const SizeRuns& size : runs) {
        DeleteFileW(size.cfgPath.c_str());
        SizeResult result{size.entries, static_cast<int>(size.times[Parse].size()), {}};
        for (int stage = 0; stage < StageCount; ++stage) {
            result.nanosecondsPerEntry[stage] = median(size.times[stage]) / size.entries;
        }
        results.push_back(result);
    }
    return results;
}

void printTable(const Layout& layout, const std::vector<SizeResult>& results) {
    std::printf("\nConfiguration work, %s: median ns per entry\n\n", layout.title);
    std::printf("| entries | runs |");
    for (const char* name : stageNames) {
        std::printf(" %s |", name);
    }
    std::printf(" total |\n| ---: | ---: |");
    for (int stage = 0; stage <= StageCount; ++stage) {
        std::printf(" ---: |");
    }
    std::printf("\n");
    for (const SizeResult& result : results) {
        std::printf("| %d | %d |", result.entries, result.runs);
        double total = 0;
        for (const double perEntry : result.nanosecondsPerEntry) {
            std::printf(" %.0f |", perEntry);
            total += perEntry;
        }
        std::printf(" %.0f |\n", total);
    }

    std::printf("\nLargest / smallest time per entry across the sizes"
                " (within 2x counts as linear):");
    for (int stage = 0; stage < StageCount; ++stage) {
        const auto [low, high] = std::minmax_element(
            results.begin(), results.end(), [stage](const SizeResult& a, const SizeResult& b) {
                return a.nanosecondsPerEntry[stage] < b.nanosecondsPerEntry[stage];
            });
        const double spread = high->nanosecondsPerEntry[stage] / low->nanosecondsPerEntry[stage];
        std::printf(" %s %.2f%s", stageNames[stage], spread, spread <= 2.0 ? "" : " (over 2x)");
        std::printf(stage + 1 < StageCount ? "," : "\n");
    }
}

void benchmark(int argc, wchar_t* argv[]) {
    std::vector<int> sizes(std::begin(defaultSizes), std::end(defaultSizes));
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) {
            const int entries = std::wcstol(argv[i], nullptr, 10);
            if (entries < 10) {
                throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                                      << L"Not a number of entries of 10 or more: "
                                                      << argv[i],
                                                  THIS_LOCATION);
            }
            sizes.push_back(entries);
        }
    }
    const tstring workDir = workDirectory();
    for (const Layout& layout : layouts) {
        printTable(layout, measure(workDir, sizes, layout));
    }
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    // The launcher's own frame: tracing only with STOVEL_DEBUG=true, errors reported
    // on standard error and turned into exit code 1.
    return app::launch(std::nothrow, [argc, argv] { benchmark(argc, argv); });
}
