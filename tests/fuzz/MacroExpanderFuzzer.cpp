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
    const std::optional<tstring> byPasses =
        testsupport::expandedByPasses(value, macros, maxPasses, longestSettlingText(value, macros));
    if (settled) {
        fuzzsupport::require(byPasses == expanded, "the expander's value is that of the passes");
    } else {
        fuzzsupport::require(!byPasses, "the expander stops only a value the passes do not settle");
        fuzzsupport::require(expanded == value, "a value stopped stays as it was");
    }
    return 0;
}
