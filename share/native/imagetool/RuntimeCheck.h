#pragma once

#include "AppImage.h"

// Whether the runtime an image is given can start under its launcher, a program for
// 64-bit Windows: a Java runtime's launcher library for another system (the Linux JDK
// of the build machine, the first mistake on a Linux CI) is named as such, with what to
// give instead.
namespace RuntimeCheck {

// Raises when the image has no runtime at all (neither one to copy nor one named by
// app.runtime), or when the directory to copy lacks bin\jli.dll for x86-64 or the JVM
// library it loads (bin\server\jvm.dll or bin\client\jvm.dll). A runtime that is no
// directory is left to the layout, which names what it is.
void requireWindowsRuntime(const AppImage& image);

} // namespace RuntimeCheck
