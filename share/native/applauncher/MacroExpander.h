#pragma once

#include <map>
#include <optional>
#include <vector>

#include "tstrings.h"

// Expands the path macros of the configuration file in its values. The format
// defines expansion by passes: a pass replaces, macro by macro in ascending order of
// name, every occurrence of the macro's name from left to right, continuing after
// each inserted text; passes repeat until one changes nothing. However many passes
// a value takes, it is expanded; a value that never settles is recognised, with
// time and memory bounded by the text the expansion has produced.
class MacroExpander {
public:
    // Macros with an empty name change nothing and are left out.
    explicit MacroExpander(const std::map<tstring, tstring>& macros);

    // The value after the last pass that changed it, in a string of exactly its
    // length; nothing when passes would change it for ever.
    std::optional<tstring> expand(const tstring& value);

private:
    struct Macro {
        tstring name;
        tstring replacement;
    };

    enum class Outcome { Settled, NeverSettles, Undecided };

    void expandWithFinalReplacements(const tstring& value, tstring& expanded) const;
    Outcome expandLeftmostFirst(const tstring& value, tstring& expanded) const;
    std::optional<tstring> expandPassByPass(const tstring& value) const;
    tstring expandedOnce(const tstring& text) const;
    std::size_t longestSettlingText(const tstring& value) const;
    // The macro whose name the text ends with, if any; at most one when names do
    // not overlap.
    std::optional<std::size_t> macroEndingText(const tstring& text) const;

    std::vector<Macro> macros;
    bool namesOverlap = false;
    // No replacement holds the last character of a name, as is usual for paths.
    bool replacementsAreFinal = false;
    std::size_t longestName = 0;
    std::size_t replacementsLength = 0;
    // The last character of every name: only where one of them is written can a
    // name end.
    tstring nameEnds;
    // Where values are expanded, with room for the longest so far: each result is
    // copied out at its exact size, so that a file of many values does not keep the
    // room of every one.
    tstring expansion;
};
