#pragma once

#include <functional>

namespace vltn::test
{
/** A virtual display without a window manager, made fit for the framework's windows, with a real
    pointer that tests move through the display's test extension.

    The framework looks several window-manager atoms up without creating them and then uses the
    missing atom (0) in property requests, which such a display answers with a fatal BadAtom
    error: this makes them exist. Construct it before the framework opens its display. It keeps
    its own connection open, since a virtual display started without -noreset forgets its atoms
    when its last client leaves. */
class BareDisplay
{
public:
    BareDisplay();
    ~BareDisplay();

    /** Moves the pointer to a screen position in pixels. */
    void movePointer (int x, int y);

private:
    void* display = nullptr;
};

/** Runs the message loop until condition holds; false when it still does not after seconds. */
bool eventually (const std::function<bool()>& condition, double seconds = 5.0);

/** Runs the message loop for about ms milliseconds, for a state that must not change. */
void pumpMessages (int ms);
} // namespace vltn::test
