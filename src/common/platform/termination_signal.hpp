#pragma once
// The request to end that comes from outside the window: SIGTERM or SIGINT on Linux
// (a service manager, kill, Ctrl+C in a terminal). A window program on Windows gets
// WM_CLOSE / WM_ENDSESSION through its window instead and has nothing to install here.
//
// install_termination_signal_pipe() routes both signals into a pipe once per process
// and answers its read end (-1 where there is nothing to install or the pipe cannot be
// made); each signal makes one byte readable there, for an event loop to watch.
// uninstall_termination_signals() gives both signals their default action back.
namespace qiv::platform {

int install_termination_signal_pipe();
void uninstall_termination_signals();
// Reads away what the signals left in the pipe (the read end never blocks).
void drain_termination_signal_pipe(int fd);

}  // namespace qiv::platform
