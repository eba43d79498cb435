#pragma once

#include <vector>

#include "tstrings.h"

// A directory of its own in PARENT, PARENT/.stovel-staging- followed by the owner of the
// process's id, the id and a number (FileOperations::createUniqueDirectory), where
// something is assembled, so that putting it in place is a rename
// on the same file system. The name stays short whatever is assembled, so that a long
// destination name fits beside it. PARENT and its missing parents are created; the
// staging directories that killed runs of the same owner left in PARENT are removed
// first.
// When its owner ends, the directory goes with everything in it (links removed, never
// followed), and so do the parents created for it, each only while it is empty (another
// process may have put files there meanwhile), unless what was assembled got into place.
class StagingDirectory {
public:
    explicit StagingDirectory(const tstring& parent);

    const tstring& dir() const { return created.staging; }

    // The directory itself was moved into place: nothing remains to remove.
    void movedAway() {
        created.staging.clear();
        created.parents.clear();
    }

    // What it held was moved into place: the parents stay, the directory still goes.
    void keepParents() { created.parents.clear(); }

private:
    // A member, so that a constructor that fails half-way removes what it made.
    struct CreatedDirectories {
        // The parents that did not exist, the topmost first.
        std::vector<tstring> parents;
        tstring staging;

        CreatedDirectories() = default;
        CreatedDirectories(const CreatedDirectories&) = delete;
        CreatedDirectories& operator=(const CreatedDirectories&) = delete;
        ~CreatedDirectories();
    };

    CreatedDirectories created;
};
