#pragma once

#include <windows.h>

#include <exception>

class Executor;

// Runs an Executor on a worker thread while the calling thread retrieves and
// dispatches window messages, and gives back the child's exit code.
class RunExecutorWithMsgLoop {
public:
    // The child's exit code. When running the child fails, the failure is raised here,
    // on the calling thread, once the worker has ended: the launcher reports it like
    // any other launch failure.
    static int apply(const Executor& executor);

    // The worker thread's body.
    void run();

private:
    explicit RunExecutorWithMsgLoop(const Executor& executor);

    // Retrieves and dispatches messages until the quit message; a failure of the loop
    // is returned, not raised, so that the worker is still waited for.
    static std::exception_ptr dispatchMessagesUntilQuit();

    const Executor& executor;
    // The child's exit code, or what made running it fail: written by the worker before
    // it posts the quit message, read after joining it.
    int exitCode;
    std::exception_ptr failure;
    // The thread that runs the message loop and receives the quit message.
    DWORD loopThreadId;
};
