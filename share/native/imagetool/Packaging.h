#pragma once

#include "AppImage.h"
#include "CodeSigning.h"
#include "InstallerSource.h"
#include "ToolPath.h"
#include "tstrings.h"

// What the tool makes of an application: the image itself, or a Windows Installer
// package of it.
enum class PackageType { AppImage, Msi };

struct PackagingRequest {
    PackageType type = PackageType::AppImage;
    // Signs the image's launcher and, for a package, the package.
    SigningRequest signing;
    // The package's options; its image directory is the one laid out for it.
    InstallerRequest installer;
};

struct PackagingResult {
    // Where the image's parts went; for a package, where they were assembled.
    AppImageLayout layout;
    // The package file; empty for an image.
    tstring package;
    // What the packager should know about the package (InstallerSource::notes).
    tstring_list notes;
};

namespace Packaging {

// Lays the image out in destDir, its launcher signed when signing is asked; or, for a
// package, lays it out in a directory of its own beside destDir, signs its launcher,
// writes the installer source, builds it with wixl (Debian's package wixl), signs the
// package and leaves only destDir/NAME-VERSION.msi. Raises before anything is made when
// the request cannot work (a tool missing from PATH, a signing file that cannot be
// read, what this build of the tool does not make); a failure on the way leaves no
// package, no image and no directory made for them.
PackagingResult make(const AppImage& image, const PackagingRequest& request,
                     const ToolPath& destDir);

} // namespace Packaging
