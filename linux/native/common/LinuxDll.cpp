#include "Dll.h"

#include <dlfcn.h>

#include <stdexcept>

#include "ErrorHandling.h"
#include "HostPath.h"

// Libraries of the host build, through the dynamic loader; a module handle is the
// loader's handle.

namespace {

HINSTANCE__* asModule(void* handle) {
    return static_cast<HINSTANCE__*>(handle);
}

// The loader's own words for the last failure.
tstring loaderError() {
    const char* const text = dlerror();
    return text ? tstrings::fromUtf8(text) : tstring();
}

Dll::Module openLibrary(const tstring& path, int flags, const char* call) {
    Dll::Module module(asModule(dlopen(hostPath(path).c_str(), flags)));
    if (!module) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder() << call << L"(" << path
                                                                  << L") failed: " << loaderError(),
                                          THIS_LOCATION);
    }
    return module;
}

} // namespace

Dll::Dll(const tstring& path) : path(path), module(openLibrary(path, RTLD_NOW, "dlopen")) {}

// The host has no system directory: the loader looks for the name where it looks for
// the libraries of the system.
Dll::Dll(const tstring& name, const SystemDirTag&)
    : path(name), module(openLibrary(name, RTLD_NOW, "dlopen")) {}

// A reference of its own on the library that is loaded already.
Dll::Dll(const Dll& other)
    : path(other.path), module(openLibrary(other.path, RTLD_NOW | RTLD_NOLOAD, "dlopen")) {}

void* Dll::getFunction(const std::string& name) const {
    dlerror();
    void* const function = dlsym(module.get(), name.c_str());
    if (!function) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"dlsym(" << path << L", " << name.c_str()
                                              << L") failed: " << loaderError(),
                                          THIS_LOCATION);
    }
    return function;
}

void Dll::freeLibrary(HINSTANCE__* module) {
    dlclose(module);
}
