#pragma once

#include <cstdio>
#include <cstdlib>

// The sole owner of one resource of a kind that Traits describes: releases it when
// destroyed or given another. Traits provide
//   using Value = ...;                      the resource as the system hands it out
//   static Value invalid() noexcept;        the value an empty owner holds
//   static bool isValid(Value) noexcept;    false for every value that holds nothing
//   static void release(Value) noexcept;    gives a valid resource back
// A value that holds nothing is never released.
template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Value value) noexcept : value(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(UniqueResource&& other) noexcept : value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Value get() const noexcept { return value; }
    explicit operator bool() const noexcept { return Traits::isValid(value); }

    // Releases the current resource and takes the given one.
    void reset(Value other = Traits::invalid()) noexcept {
        if (Traits::isValid(value) && value != other) {
            Traits::release(value);
        }
        value = other;
    }

    // For a call that creates the resource through an out-parameter: releases the
    // current resource and gives the address the call writes the new one to, so that
    // the new one has its owner from the moment it exists.
    Value* put() noexcept {
        reset();
        return &value;
    }

    // Hands the resource over without releasing it; this owner becomes empty.
    Value release() noexcept {
        const Value released = value;
        value = Traits::invalid();
        return released;
    }

private:
    Value value = Traits::invalid();
};

// Traits for a pointer-like resource of which only null holds nothing.
template <typename T, void (*releaseFunction)(T)>
struct NullIsEmptyTraits {
    using Value = T;
    static Value invalid() noexcept { return nullptr; }
    static bool isValid(Value value) noexcept { return value != nullptr; }
    static void release(Value value) noexcept { releaseFunction(value); }
};

namespace resource_release {
inline void closeStream(std::FILE* stream) {
    std::fclose(stream);
}
template <typename T>
void freeMemory(T* memory) {
    std::free(memory);
}
} // namespace resource_release

// A C stream from fopen and its kin.
using UniqueStream = UniqueResource<NullIsEmptyTraits<std::FILE*, resource_release::closeStream>>;

// Memory from malloc and its kin.
template <typename T>
using UniqueMallocMemory = UniqueResource<NullIsEmptyTraits<T*, resource_release::freeMemory<T>>>;
