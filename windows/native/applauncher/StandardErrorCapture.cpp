#include "StandardErrorCapture.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "ErrorHandling.h"
#include "Log.h"
#include "app.h"

namespace {

// Sized so that a runtime writing fast rarely waits for the thread that empties it,
// which takes up to that much at a time: under Wine every read and write of a pipe is
// a round trip to the server.
constexpr DWORD pipeBufferBytes = 1024 * 1024;

template <typename Function>
Function exportOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A C runtime keeps its own table of descriptors, filled from the system's standard
// handles when it starts: one that is already loaded must be told of the new handle
// through its own functions. One that started without standard error also gave its
// stderr stream no descriptor (-2), and each needs its own way to give it one.
using OpenOsfHandle = int (*)(std::intptr_t, int);
using Dup2 = int (*)(int, int);
using Close = int (*)(int);
using Fileno = int (*)(std::FILE*);

struct CRuntime {
    const wchar_t* moduleName;
    // Makes the runtime's stderr stream write to the descriptor, which is the pipe.
    void (*attachStandardErrorStream)(HMODULE module, int descriptor);
};

// msvcrt's streams are the compiler's FILE: the stream is given descriptor 2, as
// Windows' own msvcrt has it from the start. (Wine's leaves it without one, and its
// freopen refuses a stream without one.)
void attachMsvcrtStream(HMODULE module, int) {
    const auto streams = exportOf<std::FILE* (*)()>(module, "__iob_func");
    const auto clearError = exportOf<void (*)(std::FILE*)>(module, "clearerr");
    if (!streams || !clearError) {
        return;
    }
    std::FILE* const stream = &streams()[2];
    if (stream->_file < 0) {
        stream->_file = 2;
        clearError(stream);
    }
}

// ucrtbase's streams are opaque: the stream is reopened on NUL, which gives it a
// descriptor of its own, and that descriptor then goes to the pipe; unbuffered, as
// stderr is.
void attachUcrtStream(HMODULE module, int descriptor) {
    using Freopen = std::FILE* (*)(const char*, const char*, std::FILE*);
    using Setvbuf = int (*)(std::FILE*, char*, int, std::size_t);
    const auto streamOf = exportOf<std::FILE* (*)(unsigned)>(module, "__acrt_iob_func");
    const auto fileno = exportOf<Fileno>(module, "_fileno");
    const auto freopen = exportOf<Freopen>(module, "freopen");
    const auto setvbuf = exportOf<Setvbuf>(module, "setvbuf");
    const auto dup2 = exportOf<Dup2>(module, "_dup2");
    if (!streamOf || !fileno || !freopen || !setvbuf || !dup2) {
        return;
    }
    std::FILE* const stream = streamOf(2);
    if (fileno(stream) >= 0 || !freopen("NUL", "w", stream)) {
        return;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    dup2(descriptor, fileno(stream));
}

// msvcrt is the launcher's own; ucrtbase, the C runtime of current Java runtimes, is
// loaded at the start of every process on recent Windows.
const CRuntime cRuntimes[] = {
    {L"msvcrt.dll", attachMsvcrtStream},
    {L"ucrtbase.dll", attachUcrtStream},
};

// Points descriptor 2 of the runtime, and its stderr stream, at the pipe.
void redirectCRuntime(HMODULE module, const CRuntime& runtime, HANDLE pipe) {
    const auto openOsfHandle = exportOf<OpenOsfHandle>(module, "_open_osfhandle");
    const auto dup2 = exportOf<Dup2>(module, "_dup2");
    const auto close = exportOf<Close>(module, "_close");
    if (!openOsfHandle || !dup2 || !close) {
        return;
    }
    OwnedHandle copy;
    if (!DuplicateHandle(GetCurrentProcess(), pipe, GetCurrentProcess(), copy.put(), 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return;
    }
    const int descriptor = openOsfHandle(reinterpret_cast<std::intptr_t>(copy.get()), _O_TEXT);
    if (descriptor < 0) {
        return;
    }
    // The descriptor owns the copy now.
    copy.release();
    dup2(descriptor, 2);
    runtime.attachStandardErrorStream(module, descriptor);
    close(descriptor);
}

// A copy of where the launcher's standard error stream writes now, or nothing when it
// writes nowhere.
UniqueStream copyOfOwnStandardError() {
    std::fflush(stderr);
    const int descriptor = _fileno(stderr);
    if (descriptor < 0) {
        return UniqueStream();
    }
    UniqueDescriptor copy(_dup(descriptor));
    if (!copy) {
        return UniqueStream();
    }
    UniqueStream stream(_fdopen(copy.get(), "w"));
    if (stream) {
        // The stream owns the descriptor now.
        copy.release();
    }
    return stream;
}

// The launch goes on without the capture; the trace says why.
void warnNotKept(const SourceLocation& location, const wchar_t* failedFunction) {
    const unsigned long error = GetLastError();
    logWarning(location, failedFunction, L"() failed with error ", error,
               L": the runtime's error output is not kept");
}

// Holds the lock exclusively while it lives.
class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock(lock) { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock;
};

} // namespace

bool hasUsableStandardError() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

const StandardErrorCapture* StandardErrorCapture::start() {
    // Never destroyed: see the header.
    static const StandardErrorCapture* const capture = create();
    return capture;
}

StandardErrorCapture* StandardErrorCapture::create() {
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), nullptr, pipeBufferBytes)) {
        warnNotKept(THIS_LOCATION, L"CreatePipe");
        return nullptr;
    }
    std::unique_ptr<StandardErrorCapture> capture(
        new StandardErrorCapture(std::move(readEnd), std::move(writeEnd)));
    // The thread runs until the process ends; its handle is not needed.
    const OwnedHandle thread(CreateThread(nullptr, 0, drainThread, capture.get(), 0, nullptr));
    if (!thread) {
        warnNotKept(THIS_LOCATION, L"CreateThread");
        return nullptr;
    }
    capture->redirect();
    logTrace(THIS_LOCATION, L"No standard error: what the runtime writes there is kept");
    return capture.release();
}

StandardErrorCapture::StandardErrorCapture(OwnedHandle readEnd, OwnedHandle writeEnd)
    // The chunk is left uninitialised: its pages cost nothing until output arrives.
    : readEnd(std::move(readEnd)), writeEnd(std::move(writeEnd)), chunk(new char[pipeBufferBytes]) {
}

void StandardErrorCapture::redirect() {
    ownLines = copyOfOwnStandardError();
    app::setOwnErrorStream(ownLines.get());
    for (const CRuntime& runtime : cRuntimes) {
        if (const HMODULE module = GetModuleHandleW(runtime.moduleName)) {
            redirectCRuntime(module, runtime, writeEnd.get());
        }
    }
    // Last: a C runtime may set the handle to its own copy when its descriptor 2
    // changes.
    SetStdHandle(STD_ERROR_HANDLE, writeEnd.get());
}

// Decoded with the lock held: the thread that empties the pipe waits that long, and
// the pipe holds what the runtime writes meanwhile.
tstring StandardErrorCapture::lastLines() const {
    const Locked guard(lock);
    takeAvailable();
    return tail.lastLines();
}

void StandardErrorCapture::takeAvailable() const {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
        DWORD read = 0;
        if (!ReadFile(readEnd.get(), chunk.get(), std::min(available, pipeBufferBytes), &read,
                      nullptr) ||
            read == 0) {
            return;
        }
        tail.keep(chunk.get(), read);
    }
}

// A read of no bytes waits until the pipe holds some and takes none: the bytes are
// taken only with the lock held, so that lastLines() sees everything written before
// it was called, never a chunk this thread holds but has not kept yet.
void StandardErrorCapture::drain() const {
    char none = 0;
    DWORD read = 0;
    while (ReadFile(readEnd.get(), &none, 0, &read, nullptr)) {
        const Locked guard(lock);
        takeAvailable();
    }
}

DWORD WINAPI StandardErrorCapture::drainThread(void* capture) {
    static_cast<const StandardErrorCapture*>(capture)->drain();
    return 0;
}
