#include "RunExecutorWithMsgLoop.h"

#include <cstdlib>
#include <stdexcept>

#include "ErrorHandling.h"
#include "Executor.h"
#include "Log.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace {

// Logs an error that was caught where no frame can show it to the user.
void reportCaught(const SourceLocation& location, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        reportCaughtError(location, e);
    } catch (...) {
        reportCaughtError(location);
    }
}

DWORD WINAPI workerThreadProc(LPVOID runner) {
    static_cast<RunExecutorWithMsgLoop*>(runner)->run();
    return 0;
}

} // namespace

// The quit message goes to the calling thread's own queue, which must exist before the
// worker can post to it: the first message call makes it. (A window to receive the quit
// message costs about a third of a start under Wine.)
RunExecutorWithMsgLoop::RunExecutorWithMsgLoop(const Executor& executor)
    : executor(executor), exitCode(1), loopThreadId(GetCurrentThreadId()) {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

std::exception_ptr RunExecutorWithMsgLoop::dispatchMessagesUntilQuit() {
    try {
        MSG message;
        for (;;) {
            const BOOL received = GetMessageW(&message, nullptr, 0, 0);
            if (received == 0) {
                return nullptr;
            }
            if (received == -1) {
                throw lastSysError(THIS_LOCATION, functionAddress(&GetMessageW),
                                   L"GetMessage() failed");
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    } catch (...) {
        return std::current_exception();
    }
}

int RunExecutorWithMsgLoop::apply(const Executor& executor) {
    RunExecutorWithMsgLoop runner(executor);

    const OwnedHandle worker(CreateThread(nullptr, 0, workerThreadProc, &runner, 0, nullptr));
    if (!worker) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateThread), L"CreateThread() failed");
    }

    // The worker uses runner until it ends, so it is waited for however the loop ends.
    const std::exception_ptr loopFailure = dispatchMessagesUntilQuit();
    if (WaitForSingleObject(worker.get(), INFINITE) == WAIT_FAILED) {
        throw lastSysError(THIS_LOCATION, functionAddress(&WaitForSingleObject),
                           L"WaitForSingleObject() failed");
    }
    logTrace(THIS_LOCATION, L"Executor worker thread terminated. Exit code=",
             static_cast<DWORD>(runner.exitCode));
    for (const std::exception_ptr& raised : {runner.failure, loopFailure}) {
        if (raised) {
            std::rethrow_exception(raised);
        }
    }
    return runner.exitCode;
}

void RunExecutorWithMsgLoop::run() {
    try {
        exitCode = static_cast<int>(executor.execAndWaitForExit());
    } catch (...) {
        failure = std::current_exception();
    }

    if (PostThreadMessageW(loopThreadId, WM_QUIT, 0, 0)) {
        return;
    }
    // Without the quit message the main thread would wait forever: the process ends
    // from here, and what went wrong can only be logged.
    const std::exception_ptr postFailure = std::make_exception_ptr(lastSysError(
        THIS_LOCATION, functionAddress(&PostThreadMessageW), L"PostThreadMessage(WM_QUIT) failed"));
    for (const std::exception_ptr& error : {failure, postFailure}) {
        if (error) {
            reportCaught(THIS_LOCATION, error);
        }
    }
    std::exit(1);
}
