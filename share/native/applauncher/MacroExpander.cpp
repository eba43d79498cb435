#include "MacroExpander.h"

#include <algorithm>

namespace {

// Whether an occurrence of a and one of b can share characters without being the
// same occurrence: a proper end of a is a proper beginning of b, or b holds a.
bool canOverlap(const tstring& a, const tstring& b, bool same) {
    if (!same && b.find(a) != tstring::npos) {
        return true;
    }
    for (std::size_t shared = 1; shared < a.size() && shared < b.size(); ++shared) {
        if (a.compare(a.size() - shared, shared, b, 0, shared) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

MacroExpander::MacroExpander(const std::map<tstring, tstring>& table) {
    for (const auto& [name, replacement] : table) {
        if (name.empty()) {
            continue;
        }
        macros.push_back({name, replacement});
        longestName = std::max(longestName, name.size());
        replacementsLength += replacement.size();
        if (nameEnds.find(name.back()) == tstring::npos) {
            nameEnds.push_back(name.back());
        }
    }
    for (const Macro& a : macros) {
        for (const Macro& b : macros) {
            namesOverlap = namesOverlap || canOverlap(a.name, b.name, &a == &b);
        }
    }
    replacementsAreFinal = std::none_of(macros.begin(), macros.end(), [&](const Macro& macro) {
        return macro.replacement.find_first_of(nameEnds) != tstring::npos;
    });
}

// When no two occurrences of names can share a character, a replacement never
// destroys another occurrence; so every order of replacements that goes on while a
// name is left ends in the same text, if any order ends at all, and then every
// order ends (the rewriting is orthogonal and keeps its context). Passes are one
// such order and leftmost-first is another; leftmost-first costs one reading of
// the text it produces. It has no answer only when it finds a name that comes back
// without adding text: passes may then settle on a text that still holds names
// (two macros that replace each other's name), and only passes tell.
std::optional<tstring> MacroExpander::expand(const tstring& value) {
    if (!namesOverlap && replacementsAreFinal) {
        expandWithFinalReplacements(value, expansion);
        return expansion;
    }
    if (!namesOverlap) {
        switch (expandLeftmostFirst(value, expansion)) {
        case Outcome::Settled:
            return expansion;
        case Outcome::NeverSettles:
            return std::nullopt;
        case Outcome::Undecided:
            break;
        }
    }
    return expandPassByPass(value);
}

// Leftmost first when no name can end inside a replacement: each one is final text
// as soon as it is written, and a name that ends after it takes at least one of the
// value's own characters, so the value settles.
void MacroExpander::expandWithFinalReplacements(const tstring& value, tstring& expanded) const {
    expanded.clear();
    expanded.reserve(value.size() + replacementsLength);
    for (std::size_t offset = 0; offset < value.size();) {
        const std::size_t nameEnd = value.find_first_of(nameEnds, offset);
        const std::size_t end = nameEnd == tstring::npos ? value.size() : nameEnd + 1;
        expanded.append(value, offset, end - offset);
        offset = end;
        if (const std::optional<std::size_t> macro =
                nameEnd == tstring::npos ? std::nullopt : macroEndingText(expanded)) {
            expanded.resize(expanded.size() - macros[*macro].name.size());
            expanded += macros[*macro].replacement;
        }
    }
}

// Reads the value from the left into the expanded text. Whenever the expanded text
// ends with a name, the name is taken back out and its replacement is read in its
// place, before the rest of what was being read. The expanded text so never holds
// a name, and what a reading does depends only on the readings it starts and on the
// expanded text from one character fewer than the longest name below the lowest
// point the text reaches while it goes on.
//
// A reading of a macro's replacement that starts while an earlier reading of the
// same macro goes on, no lower, after the same text as the earlier one depended on
// so far, repeats what happened since the earlier one started: for ever. When the
// text grew in between, the value never settles. That ends most values that never
// settle after a few readings; the longest settling text ends the others (readings
// that take out more and more of the text below them never repeat exactly).
MacroExpander::Outcome MacroExpander::expandLeftmostFirst(const tstring& value,
                                                          tstring& expanded) const {
    struct Reading {
        const tstring* text;
        std::size_t offset;
        std::size_t macro;
        std::size_t startLength;
        // The lowest length of the expanded text since the reading started, and
        // what was taken out of the text below where it started.
        std::size_t lowestLength;
        tstring takenOut;
    };
    constexpr std::size_t noMacro = static_cast<std::size_t>(-1);
    const std::size_t lookBehind = longestName - 1;

    // The text a reading depended on so far: from lookBehind characters below its
    // lowest point (or the beginning) to where it started.
    const auto dependedOn = [&](const Reading& reading) {
        const std::size_t from = reading.lowestLength - std::min(reading.lowestLength, lookBehind);
        return expanded.substr(from, reading.lowestLength - from) + reading.takenOut;
    };
    // Whether the text before a reading starting now is what an earlier reading
    // depended on, in the same place relative to the beginning when it reached it.
    const auto repeats = [&](const Reading& earlier) {
        const tstring before = dependedOn(earlier);
        const bool reachedBeginning =
            before.size() < earlier.startLength - earlier.lowestLength + lookBehind;
        const std::size_t length = expanded.size();
        return length >= earlier.startLength && length >= before.size() &&
               (!reachedBeginning || length == before.size()) &&
               expanded.compare(length - before.size(), before.size(), before) == 0;
    };

    const std::size_t longestSettling = longestSettlingText(value);
    std::size_t replacementsRead = 0;
    // Room for the common value, whose macros each bring in one replacement.
    expanded.clear();
    expanded.reserve(value.size() + replacementsLength);
    std::vector<Reading> readings;
    readings.reserve(macros.size() + 1);
    readings.push_back({&value, 0, noMacro, 0, 0, tstring()});
    while (!readings.empty()) {
        if (expanded.size() > longestSettling || replacementsRead > longestSettling) {
            return Outcome::NeverSettles;
        }
        Reading& reading = readings.back();
        const tstring& text = *reading.text;
        if (reading.offset == text.size()) {
            readings.pop_back();
            continue;
        }
        const std::size_t nameEnd = text.find_first_of(nameEnds, reading.offset);
        const std::size_t end = nameEnd == tstring::npos ? text.size() : nameEnd + 1;
        expanded.append(text, reading.offset, end - reading.offset);
        reading.offset = end;
        const std::optional<std::size_t> macro =
            nameEnd == tstring::npos ? std::nullopt : macroEndingText(expanded);
        if (!macro) {
            continue;
        }

        const std::size_t remaining = expanded.size() - macros[*macro].name.size();
        for (auto earlier = readings.rbegin();
             earlier != readings.rend() && earlier->lowestLength > remaining; ++earlier) {
            earlier->takenOut.insert(0, expanded, remaining, earlier->lowestLength - remaining);
            earlier->lowestLength = remaining;
        }
        expanded.resize(remaining);
        for (const Reading& earlier : readings) {
            if (earlier.macro == *macro && repeats(earlier)) {
                return expanded.size() > earlier.startLength ? Outcome::NeverSettles
                                                             : Outcome::Undecided;
            }
        }
        readings.push_back({&macros[*macro].replacement, 0, *macro, expanded.size(),
                            expanded.size(), tstring()});
        ++replacementsRead;
    }
    return Outcome::Settled;
}

// When no replacement holds a name, and a name can end inside a replacement only
// where it began in what came before (as with the launcher's own macros, whose
// replacements are absolute paths), every name that is replaced takes at least one
// character of the value with it: the settled text is no longer than the value
// with every replacement after each of its characters. Past that, and past as
// many replacements read, a text counts as never settling; this also bounds the
// time and memory of the tables it does not fit.
std::size_t MacroExpander::longestSettlingText(const tstring& value) const {
    return (value.size() + 1) * (replacementsLength + 1);
}

std::optional<std::size_t> MacroExpander::macroEndingText(const tstring& text) const {
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const tstring& name = macros[i].name;
        if (text.size() >= name.size() &&
            text.compare(text.size() - name.size(), name.size(), name) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// The passes themselves. A text that comes back after passes that changed it never
// settles; the comparison is with one earlier text, taken anew after 1, 2, 4, ...
// passes, which finds any cycle within twice its start and length. A text that
// grows past the longest settling text counts as never settling.
std::optional<tstring> MacroExpander::expandPassByPass(const tstring& value) const {
    const std::size_t longestSettling = longestSettlingText(value);
    tstring text = value;
    tstring checkpoint = value;
    std::size_t passesSinceCheckpoint = 0;
    std::size_t checkpointDistance = 1;
    for (;;) {
        tstring next = expandedOnce(text);
        if (next == text) {
            return text;
        }
        if (next == checkpoint || next.size() > longestSettling) {
            return std::nullopt;
        }
        text = std::move(next);
        if (++passesSinceCheckpoint == checkpointDistance) {
            checkpoint = text;
            passesSinceCheckpoint = 0;
            checkpointDistance *= 2;
        }
    }
}

tstring MacroExpander::expandedOnce(const tstring& text) const {
    tstring result = text;
    for (const Macro& macro : macros) {
        // A macro the text does not hold costs no copy of a possibly long value.
        if (result.find(macro.name) != tstring::npos) {
            result = tstrings::replace(result, macro.name, macro.replacement);
        }
    }
    return result;
}
