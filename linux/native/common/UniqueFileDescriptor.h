#pragma once

// The owner of a POSIX file descriptor (open, pipe): negative values hold nothing.

#include <unistd.h>

#include "UniqueResource.h"

struct FileDescriptorTraits {
    using Value = int;
    static Value invalid() noexcept { return -1; }
    static bool isValid(Value value) noexcept { return value >= 0; }
    static void release(Value value) noexcept { ::close(value); }
};
using UniqueFileDescriptor = UniqueResource<FileDescriptorTraits>;
