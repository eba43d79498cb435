#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IconFile.h"
#include "ResourceTree.h"
#include "tstrings.h"

// What an application's executable shows of itself in Explorer, the taskbar and its
// file properties. An unset icon keeps the launcher's; the version block is the
// application's whatever is set (see ExecutableBranding::applyTo).
struct Branding {
    // An .ico file whose images replace the executable's icon group.
    std::optional<tstring> iconFile;
    // "X.Y.Z" or "X.Y.Z.W", each number from 0 to 65535: the numeric file and product
    // versions and the FileVersion and ProductVersion strings.
    std::optional<tstring> version;
    std::optional<tstring> vendor;      // CompanyName
    std::optional<tstring> description; // FileDescription
    std::optional<tstring> copyright;   // LegalCopyright
    std::optional<tstring> productName; // ProductName
};

// The strings of the executable's version block (CompanyName, ProductName,
// ProductVersion ...) in the table of its first translation; empty when it has none.
std::map<tstring, tstring> readVersionStrings(const tstring& executable);

// A branding checked and read before anything is changed, then written into copies of
// the launcher: their resource section is written anew with the branded resources, the
// manifest and every other resource as they were. What follows the section moves with
// it (see PeFile::withResourceSection).
class ExecutableBranding {
public:
    // Reads the icon file and parses the version; raises with a message that names the
    // fault for a file that is no usable icon file and for a malformed version.
    explicit ExecutableBranding(const Branding& branding);

    // Rewrites the executable in place: the icon group (when an icon file was given) and
    // the version block, which holds only what the branding gives: InternalName and
    // OriginalFilename fileName (NAME.exe), FileDescription and ProductName the given
    // ones or NAME, and CompanyName, LegalCopyright and the versions when given. Nothing
    // of the launcher's own block stays.
    void applyTo(const tstring& executable, const tstring& fileName) const;

    // Raises what applyTo would raise for the executable, without changing it.
    void checkApplicableTo(const tstring& executable) const;

private:
    // The executable's bytes with the branding applied.
    std::string brandedBytes(const std::string& file, const tstring& executable,
                             const tstring& fileName) const;
    void replaceIcons(std::vector<ResourceTree::Resource>& resources) const;
    void rewriteVersionBlock(std::vector<ResourceTree::Resource>& resources,
                             const tstring& fileName) const;

    Branding branding;
    std::vector<IconFile::Image> iconImages;
    // The numeric version as four numbers, when one was given.
    std::optional<std::vector<unsigned short>> versionNumbers;
};
