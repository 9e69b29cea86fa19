#pragma once

#include <QString>

// Guards the process against fatal signals: on SIGSEGV, SIGABRT, SIGFPE or
// SIGILL it appends a record to the crash log, starts a second copy of the
// program in crash-report mode ("--show-crash" <log>) and ends the process
// with status 1. Everything the signal handler needs is prepared by
// initialize(), so the handler itself only uses async-signal-safe calls.
class CrashHandler {
public:
    CrashHandler() = delete;

    // Call once, after the application object exists and is named, before
    // the editor starts its own threads.
    static void initialize();

    // Restores the default action of the four signals (after an accepted
    // close of the main window, so crashes during shutdown are not reported).
    static void disable();

    // True when the arguments select crash-report mode and the report window
    // has been shown and closed; false when the editor should start instead.
    static bool handleCrashRestart(int argc, char** argv);

    // Appends the record, starts the report process and exits with status 1.
    [[noreturn]] static void executeCrashRecovery(const char* reason);

    // The reason text recorded for a signal ("Unknown Signal" for others).
    static const char* reasonForSignal(int signal);

    // "velmora_crash.log" in the per-user application data folder.
    static QString crashLogPath();
};
