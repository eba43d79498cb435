#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MacroExpander.h"
#include "MacroExpansionModel.h"

// The expander against the passes as the format words them, over values built from
// the pieces that matter: the launcher's macro names, their beginnings and ends, and
// what paths hold around them.

namespace {

using MacroTable = std::map<tstring, tstring>;

struct Table {
    const char* name;
    MacroTable macros;
};

// The launcher's table for an image root.
MacroTable imageMacros(const tstring& root) {
    return {{L"$APPDIR", root + L"\\app"}, {L"$BINDIR", root}, {L"$ROOTDIR", root}};
}

const std::vector<Table> tables = {
    {"PlainImage", imageMacros(L"C:\\Apps\\Demo")},
    // Root directories that end in the beginning of a name build names out of what
    // follows a replacement: one more pass for each.
    {"RootEndingInBin", imageMacros(L"C:\\x$BIN")},
    {"RootEndingInRoo", imageMacros(L"D:\\$ROO")},
    {"RootEndingInDollar", imageMacros(L"C:\\x$")},
    // A root that holds a name: nothing with a name in it settles.
    {"RootHoldingAName", imageMacros(L"C:\\x$APPDIR")},
    {"ReplacementNamingALaterMacro", {{L"$APPDIR", L"$BINDIR\\app"}, {L"$BINDIR", L"C:\\B"}}},
    {"ReplacementsNamingEarlierMacros",
     {{L"$APPDIR", L"C:\\A"}, {L"$BINDIR", L"$APPDIR\\b"}, {L"$ROOTDIR", L"$BINDIR\\r"}}},
    {"SwappingInOnePass", {{L"$APPDIR", L"$BINDIR"}, {L"$BINDIR", L"$APPDIR"}}},
    {"GoingRoundOverTwoPasses",
     {{L"$APPDIR", L"$ROOTDIR"}, {L"$BINDIR", L"$APPDIR"}, {L"$ROOTDIR", L"$BINDIR"}}},
    {"GrowingBesideAShorterOne", {{L"$APPDIR", L"C:\\$APPDIR\\app"}, {L"$BINDIR", L"C:\\b"}}},
    {"ShrinkingAndBuildingNames",
     {{L"$APPDIR", L"$BIN"}, {L"$BINDIR", L""}, {L"$ROOTDIR", L"DIR"}}},
};

const std::vector<tstring> pieces = {L"$APPDIR", L"$BINDIR", L"$ROOTDIR", L"$APP",
                                     L"$BIN",    L"$ROO",    L"DIR",      L"TDIR",
                                     L"$",       L"\\lib",   L";",        L"x"};

// Every sequence of up to three pieces, then longer ones drawn from a fixed seed.
std::vector<tstring> generatedValues() {
    std::vector<tstring> values = {L""};
    for (std::size_t from = 0, length = 0; length < 3; ++length) {
        const std::size_t to = values.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const tstring& piece : pieces) {
                values.push_back(values[i] + piece);
            }
        }
        from = to;
    }
    std::mt19937 random(20);
    std::uniform_int_distribution<std::size_t> pieceIndex(0, pieces.size() - 1);
    for (int n = 0; n < 500; ++n) {
        tstring value;
        for (int count = 4 + n % 9; count > 0; --count) {
            value += pieces[pieceIndex(random)];
        }
        values.push_back(value);
    }
    return values;
}

void PrintTo(const Table& table, std::ostream* os) {
    *os << table.name;
}

std::optional<tstring> expanded(const MacroExpander& expander, tstring value) {
    return expander.expand(value) ? std::optional<tstring>(value) : std::nullopt;
}

class MacroExpanderAgainstPasses : public testing::TestWithParam<Table> {};

TEST_P(MacroExpanderAgainstPasses, SameResultForEveryValue) {
    const MacroExpander expander(GetParam().macros);
    for (const tstring& value : generatedValues()) {
        EXPECT_EQ(expanded(expander, value),
                  testsupport::expandedByPasses(value, GetParam().macros, 200, 100000))
            << tstrings::toUtf8(value);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, MacroExpanderAgainstPasses, testing::ValuesIn(tables),
                         [](const testing::TestParamInfo<Table>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
