#pragma once

#include <functional>

#include "AppImage.h"

// What the image's launcher will hand the Java runtime, worked out from the packager's
// options as other Java packagers take them and checked against the files the image
// will hold, before anything is written: an image whose runtime cannot find its main
// class is refused, saying why, instead of failing when a user starts it.
namespace LaunchCheck {

struct Options {
    // The main class comes from somewhere the image's own files are not (a module
    // linked into the runtime, a jar the application fetches): it is not looked for.
    bool mainClassElsewhere = false;
    // Where the packager gave an option's value ("Options file "FILE", line N"), which a
    // refusal of the value names; empty for the command line's own, and when unset.
    std::function<tstring(const tstring& option, const tstring& value)> originOf;
};

// The image as its configuration is to be written: the main jar first on the class
// path (named through $APPDIR, so that it holds from any working directory) and its
// main class given or read from its manifest, never "-jar"; without class path options
// every jar that --copy brings into the app directory, the main jar first and the rest
// in name order; class path entries relative to the app directory unless they start
// with a macro. With a main module, a main class given apart goes into it (MODULE/CLASS).
// Raises, naming what is missing and where it looked, when the main jar is not among
// the copies or names no main class, a class path entry names nothing in the image, or
// the main class is in none of the places the runtime will look.
AppImage resolved(const AppImage& image, const Options& options);

} // namespace LaunchCheck
