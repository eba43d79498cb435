#pragma once

#include <cstdint>
#include <string>

#include "NameBasedUuid.h"
#include "tstrings.h"

// What the tool makes of the package wixl built, so that the same inputs give the same
// bytes and every system reads its names alike: the database declares code page 1252
// (the one wixl writes its texts in, where it names none and each system read them in
// its own ANSI code page), the summary information is written anew (the package code
// derived from the content, the times given, its texts in that code page), and the
// streams are written in one fixed order.
namespace MsiPackage {

// The summary information stream's fields, as Windows Installer reads them.
struct SummaryInformation {
    tstring title;
    tstring subject;
    tstring author;
    tstring keywords;
    tstring comments;
    // Platform and languages: "x64;1033".
    tstring platformAndLanguages;
    // The package code, in braces.
    tstring revisionNumber;
    // The creation and last-saved times, in seconds since 1970-01-01 UTC.
    std::int64_t time = 0;
    // The installer version the package needs.
    std::int32_t pageCount = 500;
    // Long names, compressed files.
    std::int32_t wordCount = 2;
    tstring applicationName;
    // Read-only recommended.
    std::int32_t security = 2;
};

// The property set stream of the summary information, its texts in code page 1252.
// Raises for a text outside that code page.
std::string summaryStream(const SummaryInformation& summary);

// What the finishing needs to know of the package.
struct PackageFacts {
    NameBasedUuid::Bytes upgradeCode{};
    tstring productName;
    tstring version;
    tstring manufacturer;
    // The cabinet stream (Media/@Cabinet), whose file times the package code leaves out.
    tstring cabinet;
    std::int64_t time = 0;
};

// Reads the package wixl wrote and writes the finished one. Raises, naming the file,
// for a package that cannot be read (no compound file, no string pool or summary) and
// when writing fails.
void finish(const tstring& fromWixl, const tstring& finished, const PackageFacts& facts);

} // namespace MsiPackage
