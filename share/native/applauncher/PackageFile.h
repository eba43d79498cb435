#pragma once

#include "tstrings.h"

// The ".package" file of an installed application image: its first line is the
// package name.
class PackageFile {
public:
    // A package file with an empty name when the application directory has none.
    static PackageFile loadFromAppDir(const tstring& appDir);

    const tstring& getName() const { return name; }

private:
    explicit PackageFile(const tstring& name) : name(name) {}

    tstring name;
};
