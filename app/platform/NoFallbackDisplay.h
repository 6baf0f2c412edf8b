#pragma once

// Platform workaround: a machine without a display opens another session's window.
// Framework: Debian's JUCE 7.0.5 on X11 (XWindowSystem::initialiseXDisplay).
// Symptom: with DISPLAY unset or empty the framework connects to ":0.0", so the application,
// started from a service or a remote shell, can open its window on someone else's X server and
// wait there, instead of running without a window.
// Relies on: the framework opens the display only when its desktop is first asked for, which the
// application does in its initialise, after this call (tests/app/no_fallback_display_test.sh
// starts it with a display on ":0" and no DISPLAY named).
// No longer needed when: the framework leaves an unnamed display unopened; then that test passes
// with the call removed.
// The same name stands in the programs of the tests that must run without a display
// (tests/web/TestHost.cpp, tests/web/LimitedBridgeHost.cpp, tests/editor/PluginEditorTest.cpp,
// tests/fuzz/run-fuzzer.sh).

/** Names a display no server has when none is named, so the framework finds none. Call it first,
    before anything asks the framework's desktop for its displays. */
void keepToTheNamedDisplay();
