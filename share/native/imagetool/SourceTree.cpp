/*
 * Lists a source tree for copying, with links taken as what they lead to. TreeReader goes down
 * directory by directory, gets the sorted entries of each from entriesIn, and resolves an entry
 * before it looks at its kind. Alongside the path it carries the resolved directories that enclose
 * it, which is how it notices a link that would lead in circles. The first entry that cannot be
 * copied raises, so a caller gets the whole list or none.
 */
#include "SourceTree.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ErrorHandling.h"
#include "Interruption.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const tstrings::TextBuilder& message) {
    throw LxError<std::runtime_error>(message, THIS_LOCATION);
}

class TreeReader {
public:
    TreeReader(const ToolPath& root, SourceLinks links)
        : root(root), rootResolved(root.resolved()), links(links) {}

    // Meant for one call per reader, since entries is added to and not cleared. The root itself is
    // no entry, but it starts the list of enclosing directories.
    std::vector<TreeEntry> read() {
        readDirectory(root, tstring(), {rootResolved});
        return entries;
    }

private:
    void readDirectory(const ToolPath& dir, const tstring& relative,
                       const std::vector<fs::path>& enclosing) {
        for (const ToolPath& entry : entriesIn(dir)) {
            Interruption::checkpoint();
            if (!entry.nameIsText()) {
                refuse(tstrings::TextBuilder()
                       << L"The name of \"" << entry.shown()
                       << L"\" is not UTF-8 text, which no Windows name can be: rename it");
            }
            const tstring name = relative.empty() ? entry.name() : relative + L"\\" + entry.name();
            // Comes before the kind is asked for, so that a broken link is reported as one and not
            // as a FIFO or device.
            const fs::path resolved = resolvedEntry(entry);
            const ToolPath::Kind kind = entry.target();
            if (kind == ToolPath::Kind::File) {
                entries.push_back({entry, name, false});
            } else if (kind == ToolPath::Kind::Directory) {
                // Compares resolved paths, so a link in root\a that leads back to root is found
                // whatever its name. A link to a directory beside it passes, and what that holds
                // is then listed a second time under the link's name.
                if (std::find(enclosing.begin(), enclosing.end(), resolved) != enclosing.end()) {
                    refuse(tstrings::TextBuilder()
                           << L"The link \"" << entry.shown() << L"\" leads to \""
                           << ToolPath(resolved).shown()
                           << L"\", a directory it lies in: copying it would never end");
                }
                // A directory goes in ahead of its contents, so whoever works through the list in
                // order meets the parent first.
                entries.push_back({entry, name, true});
                // Each subdirectory gets its own copy: directories visited earlier on the same
                // level do not enclose it and must not count.
                std::vector<fs::path> inner = enclosing;
                inner.push_back(resolved);
                readDirectory(entry, name, inner);
            } else {
                refuse(tstrings::TextBuilder()
                       << L"\"" << entry.shown()
                       << L"\" is a FIFO, a socket or a device: only files, directories and "
                          L"links to them are copied");
            }
        }
    }

    // Where the entry leads, checked against the rule for links.
    fs::path resolvedEntry(const ToolPath& entry) const {
        if (entry.kind() != ToolPath::Kind::Link) {
            return entry.resolved();
        }
        std::error_code error;
        // canonical follows a chain of links to its end, so the final target is judged, not the
        // links between. It fails when the target does not exist.
        fs::path target = fs::canonical(entry.fsPath(), error);
        if (error) {
            refuse(tstrings::TextBuilder() << L"The link \"" << entry.shown()
                                           << L"\" leads nowhere: " << error.message().c_str());
        }
        // The target is resolved, so it is compared with the resolved root: a root that is itself
        // reached through a link would otherwise seem to lie elsewhere.
        if (links == SourceLinks::InsideTree &&
            !ToolPath(target).liesWithin(ToolPath(rootResolved))) {
            refuse(tstrings::TextBuilder()
                   << L"The link \"" << entry.shown() << L"\" leads out of \"" << root.shown()
                   << L"\" to \"" << ToolPath(target).shown()
                   << L"\": a link is copied as what it points to only inside its tree; copy "
                      L"the target itself, or give --follow-links to follow every link");
        }
        return target;
    }

    const ToolPath root;
    const fs::path rootResolved;
    const SourceLinks links;
    std::vector<TreeEntry> entries;
};

} // namespace

std::vector<ToolPath> entriesIn(const ToolPath& dir) {
    std::vector<ToolPath> entries;
    std::error_code error;
    for (fs::directory_iterator entry(dir.fsPath(), error), end; !error && entry != end;
         entry.increment(error)) {
        entries.push_back(dir.child(entry->path().filename()));
    }
    // An error also ends the loop above, so this test keeps a partial list from passing as a
    // complete one.
    if (error) {
        refuse(tstrings::TextBuilder() << L"Failed to list \"" << dir.shown() << L"\" directory: "
                                       << error.message().c_str());
    }
    // The order in which a file system lists names is not fixed. Sorting by their native
    // characters makes it the same on each run, with capitals before small letters: "B" comes
    // before "a".
    std::sort(entries.begin(), entries.end(), [](const ToolPath& a, const ToolPath& b) {
        return a.fsPath().filename().native() < b.fsPath().filename().native();
    });
    return entries;
}

std::vector<TreeEntry> listTree(const ToolPath& root, SourceLinks links) {
    return TreeReader(root, links).read();
}
