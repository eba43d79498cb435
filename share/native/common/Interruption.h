#pragma once

// Stopping the image tool from outside (Ctrl+C, a cancelled CI job): the signal is only
// noted where it arrives, and the work raises at its next checkpoint, so that every
// owner on the way releases what it made (staging directories, the parents made for
// them) as on any other failure.
namespace Interruption {

// From now on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the
// closing console) ask the process to stop instead of ending it. A signal that the
// process was started to ignore stays ignored, as nohup asks.
void stopOnSignals();

// The signal that asked to stop; 0 while none has.
int stopSignal() noexcept;

// Raises, naming the signal, once one has asked to stop.
void checkpoint();

// The exit status of a process stopped by the signal: 128 and its number, as a shell
// reports a process that a signal ended.
int stoppedExitStatus(int signal) noexcept;

} // namespace Interruption
