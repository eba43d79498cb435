#pragma once

#include <vector>

#include "ToolPath.h"
#include "tstrings.h"

// How the links in a tree are read. A link whose target lies inside the tree is read as
// what it points to either way; one that leads out of it (a runtime's link to a shared
// JDK, an earlier image's link to whatever it was) is refused unless every link is to
// be followed.
enum class SourceLinks { InsideTree, Followed };

struct TreeEntry {
    // Where it is read from, through the links the tree holds.
    ToolPath source;
    // Its path under the tree's root, its names joined with a backslash as Windows
    // joins them.
    tstring relative;
    bool directory = false;
};

// The entries right in the directory, in the order of the names' bytes; raises, naming
// it, for a directory that cannot be listed.
std::vector<ToolPath> entriesIn(const ToolPath& dir);

// Every entry under the directory (not the directory itself), each directory before
// what it holds, in the order of the names' bytes. Reads the tree once, before any of
// it is used, and raises naming the entry for a name that is not text, a FIFO, socket
// or device (which a copy would wait on for ever or read without end), a link that
// leads out of the tree (with InsideTree), nowhere, or to a directory it lies in (a
// copy that never ends), and a directory that cannot be listed.
std::vector<TreeEntry> listTree(const ToolPath& root, SourceLinks links);
