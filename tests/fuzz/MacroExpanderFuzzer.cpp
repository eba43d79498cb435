// The macro expander against the passes the configuration format defines, on any
// table and value: the same result for every value that settles, and "never settles"
// for no value that does.

#include <map>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "MacroExpander.h"
#include "MacroExpansionModel.h"

namespace {

constexpr std::size_t maxMacros = 4;
// More than any value of a fuzz input takes to settle.
constexpr int maxPasses = 5000;
// The characters the passes may go through in all: half a second at most in the
// sanitized build. A value whose text stays long for thousands of passes (one that
// grows to thousands of characters and then goes round) took the passes many seconds
// where the expander, which sees the text come back, takes milliseconds.
constexpr std::size_t maxWork = 2000000;

// The expander's bound on a settling text: every replaced name takes at least one of
// the value's characters with it.
std::size_t longestSettlingText(const tstring& value, const std::map<tstring, tstring>& macros) {
    std::size_t replacements = 0;
    for (const auto& [name, replacement] : macros) {
        if (!name.empty()) {
            replacements += replacement.size();
        }
    }
    return (value.size() + 1) * (replacements + 1);
}

} // namespace

// The value, then names and replacements, separated by "|".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::InputReader input(data, size);
    const tstring value = fuzzsupport::widened(input.field('|'));
    std::map<tstring, tstring> macros;
    while (macros.size() < maxMacros) {
        const tstring name = fuzzsupport::widened(input.field('|'));
        const tstring replacement = fuzzsupport::widened(input.field('|'));
        if (name.empty() && replacement.empty()) {
            break;
        }
        macros[name] = replacement;
    }

    tstring expanded = value;
    const bool settled = MacroExpander(macros).expand(expanded);
    const testsupport::Passes byPasses = testsupport::runPasses(
        value, macros, maxPasses, longestSettlingText(value, macros), maxWork);
    if (!settled) {
        fuzzsupport::require(!byPasses.settled,
                             "the expander stops only a value the passes do not settle");
        fuzzsupport::require(expanded == value, "a value stopped stays as it was");
    } else if (byPasses.ranOutOfWork) {
        // Past what the passes could be given: the expander's value is at least one
        // that a pass leaves as it is.
        fuzzsupport::require(testsupport::expandedByPasses(expanded, macros, 1, tstring::npos) ==
                                 expanded,
                             "the expander's value is one that passes leave as it is");
    } else {
        fuzzsupport::require(byPasses.settled == expanded,
                             "the expander's value is that of the passes");
    }
    return 0;
}
