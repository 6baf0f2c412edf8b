#pragma once

// Platform workaround: the framework's windows are fatal on a display without a window manager.
// Framework: Debian's JUCE 7.0.5 on X11 (XWindowSystemUtilities::Atoms).
// Symptom: a window shown on a bare virtual display ends the test program with a BadAtom error.
// No longer needed when: the framework creates the atoms it asks for, or skips the missing ones;
// then tests/editor's window tests pass on a bare Xvfb without this display.

namespace vltn::test
{
/** A virtual display without a window manager, made fit for the framework's windows, with a real
    pointer that tests move through the display's test extension.

    The framework looks several window-manager atoms up without creating them and then uses the
    missing atom (0) in property requests, which such a display answers with a fatal BadAtom
    error: this makes them exist. Ask for it before the framework opens its display. Its
    connection stays open for the whole program, since a virtual display started without -noreset
    forgets its atoms whenever its last client leaves, as it would between two tests. */
class BareDisplay
{
public:
    /** The program's one connection, opened on the first call. */
    static BareDisplay& get();

    /** Moves the pointer to a screen position in pixels. */
    void movePointer (int x, int y);

private:
    BareDisplay();
    ~BareDisplay();

    void* display = nullptr;
};
} // namespace vltn::test
