/*
 * Creates the atoms on a connection opened at first use and keeps that connection for later
 * pointer moves; if the display cannot be opened, the pointer is null and the other methods do
 * nothing.
 */
#include "tests/editor/BareDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <initializer_list>

namespace vltn::test
{
namespace
{
Display* x11 (void* display) { return static_cast<Display*> (display); }
} // namespace

BareDisplay& BareDisplay::get()
{
    static BareDisplay bare;
    return bare;
}

BareDisplay::BareDisplay()
{
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    auto* x = XOpenDisplay (nullptr);
    display = x;
    if (x == nullptr)
        return;
    // The work area stays unset: without it the framework takes the whole screen.
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                             "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                             "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION"})
        XInternAtom (x, name, False);
    XSync (x, False);
}

BareDisplay::~BareDisplay()
{
    if (display != nullptr)
        XCloseDisplay (x11 (display));
}

void BareDisplay::movePointer (int x, int y)
{
    if (display == nullptr)
        return;
    // Screen -1 means the one the pointer is already on.
    XTestFakeMotionEvent (x11 (display), -1, x, y, CurrentTime);
    // Xlib buffers requests, so this sends the motion and waits until the server has processed it.
    XSync (x11 (display), False);
}

} // namespace vltn::test
