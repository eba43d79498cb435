// Macro expansion benchmark: how the expander's time grows with the value's length.
//
//   macro-bench.exe
//
// For each kind of value it times the expansion (MacroExpander::expand) at lengths
// that double, and prints the time of each length and its ratio to the one before:
// about 2 where the time grows with the length, about 4 where it grows with its
// square. The kinds: a long class path with the launcher's macros; values with the
// launcher's macros under an image directory whose name ends in "$BIN", where each
// pass makes one more "$BINDIR" of the value's "DIR"s (the most passes the launcher's
// macros can take); a value whose text grows to thousands of characters and then goes
// round in three (the fuzz input that slowed the fuzz target's reference passes); and
// a table that is none of the launcher's, where a replacement brings its own name back
// beside a long one that brings none, so that the text grows by one character a pass
// up to the expander's last bound.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MacroExpander.h"
#include "tstrings.h"

namespace {

using Table = std::map<tstring, tstring>;

struct Kind {
    const char* title;
    // The table and the value for a size.
    std::function<std::pair<Table, tstring>(int)> make;
    std::vector<int> sizes;
};

tstring repeated(const tstring& piece, int times) {
    tstring text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

Table launcherMacros(const tstring& root) {
    return {{L"$APPDIR", root + L"\\app"}, {L"$BINDIR", root}, {L"$ROOTDIR", root}};
}

// The median of runs that take about a tenth of a second in all, at least three.
double secondsPerExpansion(const Table& table, const tstring& value) {
    const MacroExpander expander(table);
    std::vector<double> times;
    double total = 0;
    while (times.size() < 3 || (total < 0.1 && times.size() < 1000)) {
        tstring text = value;
        const auto start = std::chrono::steady_clock::now();
        expander.expand(text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        total += took.count();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int wmain() {
    const tstring root = L"C:\\Program Files\\Demo Application";
    const Kind kinds[] = {
        {"class path, the launcher's macros (characters of the value)",
         [&](int n) {
             return std::make_pair(launcherMacros(root),
                                   repeated(L"$APPDIR\\lib\\library-0001.jar;", n / 28));
         },
         {10000, 20000, 40000, 80000, 160000}},
        {"\"DIR\"s under an image directory ending in \"$BIN\" (characters of the value)",
         [&](int n) {
             return std::make_pair(launcherMacros(root + L"\\x$BIN"),
                                   L"$BINDIR" + repeated(L"DIR", n / 3));
         },
         {1000, 2000, 4000, 8000, 16000}},
        {"text going round in three (characters of the text it grows to)",
         [](int n) {
             const int blocks = n / 250;
             return std::make_pair(Table{{L"ba", L"a"},
                                         {L"aa", L"bab"},
                                         {L"bb", L"baa"},
                                         {L"Z", repeated(L"abbbc", 50)}},
                                   repeated(L"Z", blocks) + repeated(L"c", blocks / 2));
         },
         {20000, 40000, 80000, 160000}},
        {"another table: one character more a pass (characters of the value)",
         [](int n) {
             return std::make_pair(Table{{L"$A", L"x$A"}, {L"Q", tstring(n, L'q')}},
                                   L"$A" + tstring(n, L'y'));
         },
         {10, 20, 40, 80, 160}},
    };
    for (const Kind& kind : kinds) {
        std::printf("\n%s\n\n| length | ms | / previous |\n| ---: | ---: | ---: |\n", kind.title);
        double previous = 0;
        for (const int size : kind.sizes) {
            const auto [table, value] = kind.make(size);
            const double seconds = secondsPerExpansion(table, value);
            if (previous > 0) {
                std::printf("| %d | %.3f | %.2f |\n", size, seconds * 1e3, seconds / previous);
            } else {
                std::printf("| %d | %.3f | |\n", size, seconds * 1e3);
            }
            std::fflush(stdout);
            previous = seconds;
        }
    }
    return 0;
}
