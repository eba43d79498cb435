#pragma once

#include <string>

#include "UniqueResource.h"
#include "tstrings.h"

struct HINSTANCE__;

// One reference on a loaded module.
class Dll {
    // Gives back one reference on a module. Defined in the Windows layer, so that this
    // header needs no Windows header; only the owner below calls it.
    static void freeLibrary(HINSTANCE__* module);

public:
    struct SystemDirTag {};

    using Module = UniqueResource<NullIsEmptyTraits<HINSTANCE__*, freeLibrary>>;

    explicit Dll(const tstring& path);
    // Loads the named library from the system directory.
    Dll(const tstring& name, const SystemDirTag&);
    // Takes a reference of its own on the same module.
    Dll(const Dll& other);
    Dll& operator=(const Dll&) = delete;

    const tstring& getPath() const { return path; }
    void* getFunction(const std::string& name) const;

private:
    tstring path;
    Module module;
};

// A function of a library, typed; keeps the library loaded while it lives.
template <typename FunctionPointer>
class DllFunction {
public:
    DllFunction(const Dll& library, const tstring& name)
        : library(library), name(tstrings::toUtf8(name)) {
        function = this->library.getFunction(this->name);
    }

    operator FunctionPointer() const { return reinterpret_cast<FunctionPointer>(function); }

private:
    Dll library;
    void* function = nullptr;
    std::string name;
};
