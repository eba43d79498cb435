#pragma once

#include "tstrings.h"

// A directory of its own beside the place something is meant for, PARENT/.NAME.partial-
// followed by a unique number, where it is assembled, so that putting it in place is a
// rename on the same file system. PARENT is created when missing. When its owner ends,
// the directory goes with everything in it, and so do the parents created for it
// unless what was assembled got into place.
class StagingDirectory {
public:
    StagingDirectory(const tstring& parent, const tstring& name);

    const tstring& dir() const { return created.staging; }

    // The directory itself was moved into place: nothing remains to remove.
    void movedAway() {
        created.staging.clear();
        created.topmostParent.clear();
    }

    // What it held was moved into place: the parents stay, the directory still goes.
    void keepParents() { created.topmostParent.clear(); }

private:
    // A member, so that a constructor that fails half-way removes what it made.
    struct CreatedDirectories {
        // The topmost parent directory that did not exist; empty when they all did.
        tstring topmostParent;
        tstring staging;

        CreatedDirectories() = default;
        CreatedDirectories(const CreatedDirectories&) = delete;
        CreatedDirectories& operator=(const CreatedDirectories&) = delete;
        ~CreatedDirectories();
    };

    CreatedDirectories created;
};
