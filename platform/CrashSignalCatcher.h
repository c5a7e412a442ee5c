#pragma once

// In-process half of the crash handler: fatal-signal handlers that report the
// dying process to the handler program over a socket. Everything the signal
// handler does is async-signal-safe (no allocation, no locks, no stdio), and
// it bounds its own running time: it never hangs the dying process, even when
// the handler program is gone or stuck.
//
// The report is plain text (see CrashReport.h for its form); the handler
// program turns it into a dump file.
namespace crashpad {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP
// and SIGSYS on an alternate signal stack (so that a stack overflow of the
// calling thread is caught too). `socketFd` is the connected socket to the
// handler program; it is made non-blocking and kept for the process's life.
// Call once, from the main thread, early in the run.
bool installCrashSignalCatcher(int socketFd);

} // namespace crashpad
