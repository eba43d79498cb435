#include "MacroExpander.h"

#include <algorithm>
#include <optional>

MacroExpander::MacroExpander(const std::map<tstring, tstring>& table) {
    for (const auto& [name, replacement] : table) {
        if (!name.empty()) {
            macros.push_back({name, replacement});
            replacementsLength += replacement.size();
            if (nameStarts.find(name.front()) == tstring::npos) {
                nameStarts.push_back(name.front());
            }
        }
    }
    everyPassLengthensANameBack =
        !macros.empty() && std::all_of(macros.begin(), macros.end(), [this](const Macro& macro) {
            return macro.replacement.size() > macro.name.size() && holdsName(macro.replacement);
        });
}

bool MacroExpander::expand(tstring& value) const {
    if (everyPassLengthensANameBack && holdsName(value)) {
        return false;
    }
    // Every name that is replaced takes one of the value's characters with it at
    // least: the value with every replacement after each of its characters.
    const std::size_t longestSettlingText = (value.size() + 1) * (replacementsLength + 1);
    // A text that comes back is found by comparing with one earlier text, taken anew
    // after 2, 4, 8, ... more passes: any cycle shows within a few times its start and
    // length, and a value that settles in two passes costs no copy.
    std::optional<tstring> checkpoint;
    std::size_t passesSinceCheckpoint = 0;
    std::size_t checkpointDistance = 2;
    // The value itself until a pass changes it, which most values never need. The
    // texts of the passes take turns in the same few strings, whose room is kept: a
    // value may take many thousands of passes.
    const tstring* text = &value;
    tstring expanded;
    tstring next;
    tstring scratch;
    // Where the first name can begin; a text where none can holds none, and passes
    // leave it as it is.
    std::size_t from = firstNameStart(value, 0);
    while (from != tstring::npos) {
        if (!afterPass(*text, from, next, scratch) || next == *text) {
            break;
        }
        if (next == checkpoint || next.size() > longestSettlingText) {
            return false;
        }
        expanded.swap(next);
        text = &expanded;
        if (++passesSinceCheckpoint == checkpointDistance) {
            checkpoint = expanded;
            passesSinceCheckpoint = 0;
            checkpointDistance *= 2;
        }
    }
    if (text == &expanded) {
        value = std::move(expanded);
    }
    return true;
}

bool MacroExpander::afterPass(const tstring& text, std::size_t& from, tstring& result,
                              tstring& scratch) const {
    bool replaced = false;
    // The text before the first place a name can begin stays as it is: the searches
    // start there, and end once what the replacements brought holds no such place.
    for (auto macro = macros.begin(); macro != macros.end() && from != tstring::npos; ++macro) {
        // A macro the text does not hold costs no copy of a possibly long value.
        const tstring& current = replaced ? result : text;
        const std::size_t first = current.find(macro->name, from);
        if (first != tstring::npos) {
            tstrings::replaceFrom(scratch, current, first, macro->name, macro->replacement);
            result.swap(scratch);
            replaced = true;
            from = firstNameStart(result, from);
        }
    }
    return replaced;
}

// One look at each character, with the few characters that begin names at hand; the
// launcher's names all begin with "$", which the string's own search finds fastest.
std::size_t MacroExpander::firstNameStart(const tstring& text, std::size_t from) const {
    if (nameStarts.size() == 1) {
        return text.find(nameStarts.front(), from);
    }
    const auto found = std::find_first_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                          text.end(), nameStarts.begin(), nameStarts.end());
    return found == text.end() ? tstring::npos : static_cast<std::size_t>(found - text.begin());
}

bool MacroExpander::holdsName(const tstring& text) const {
    return std::any_of(macros.begin(), macros.end(), [&text](const Macro& macro) {
        return text.find(macro.name) != tstring::npos;
    });
}
