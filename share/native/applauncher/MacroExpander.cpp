#include "MacroExpander.h"

#include <algorithm>

MacroExpander::MacroExpander(const std::map<tstring, tstring>& table) {
    for (const auto& [name, replacement] : table) {
        if (!name.empty()) {
            macros.push_back({name, replacement});
            replacementsLength += replacement.size();
        }
    }
    everyPassLengthensANameBack =
        !macros.empty() && std::all_of(macros.begin(), macros.end(), [this](const Macro& macro) {
            return macro.replacement.size() > macro.name.size() && holdsName(macro.replacement);
        });
}

std::optional<tstring> MacroExpander::expand(const tstring& value) const {
    if (everyPassLengthensANameBack && holdsName(value)) {
        return std::nullopt;
    }
    // Every name that is replaced takes one of the value's characters with it at
    // least: the value with every replacement after each of its characters.
    const std::size_t longestSettlingText = (value.size() + 1) * (replacementsLength + 1);
    // A text that comes back is found by comparing with one earlier text, taken anew
    // after 1, 2, 4, ... passes: any cycle shows within twice its start and length.
    std::optional<tstring> checkpoint;
    std::size_t passesSinceCheckpoint = 0;
    std::size_t checkpointDistance = 1;
    tstring text = value;
    for (;;) {
        std::optional<tstring> next = afterPass(text);
        if (!next || *next == text) {
            return text;
        }
        if (*next == checkpoint || next->size() > longestSettlingText) {
            return std::nullopt;
        }
        text = std::move(*next);
        if (++passesSinceCheckpoint == checkpointDistance) {
            checkpoint = text;
            passesSinceCheckpoint = 0;
            checkpointDistance *= 2;
        }
    }
}

std::optional<tstring> MacroExpander::afterPass(const tstring& text) const {
    std::optional<tstring> result;
    for (const Macro& macro : macros) {
        // A macro the text does not hold costs no copy of a possibly long value.
        const tstring& current = result ? *result : text;
        if (current.find(macro.name) != tstring::npos) {
            result = tstrings::replace(current, macro.name, macro.replacement);
        }
    }
    return result;
}

bool MacroExpander::holdsName(const tstring& text) const {
    return std::any_of(macros.begin(), macros.end(), [&text](const Macro& macro) {
        return text.find(macro.name) != tstring::npos;
    });
}
