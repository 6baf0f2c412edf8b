// Key releases that the web view handles stop there: the window around the editor would see a key
// go down and never come up. Adding a keyUp: to the web view's own class that first does the web
// view's work and then passes the event to the next responder fixes that for every web view of the
// process. The method is added once per class; a class with its own keyUp: is left alone.
#include "web/NativeMac.h"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <objc/message.h>
#include <objc/runtime.h>

namespace
{
NSView* findWebView (NSView* view)
{
    if ([view isKindOfClass:[WKWebView class]])
        return view;
    for (NSView* child in [view subviews])
        if (NSView* found = findWebView (child))
            return found;
    return nil;
}

void forwardingKeyUp (id self, SEL selector, NSEvent* event)
{
    Class superclass = class_getSuperclass (object_getClass (self));
    if (superclass == nil)
        return;

    struct objc_super target { self, superclass };
    reinterpret_cast<void (*) (struct objc_super*, SEL, NSEvent*)> (objc_msgSendSuper) (&target, selector, event);

    if (NSResponder* next = [(NSResponder*) self nextResponder])
        [next keyUp:event];
}
} // namespace

bool forwardWebViewKeyUps (void* nativeView)
{
    NSView* webView = findWebView ((NSView*) nativeView);
    if (webView == nil)
        return false;

    Class cls = object_getClass (webView);
    const SEL keyUp = @selector (keyUp:);
    Method own = class_getInstanceMethod (cls, keyUp);
    Method inherited = class_getInstanceMethod (class_getSuperclass (cls), keyUp);
    if (own == nullptr || own == inherited)
        class_addMethod (cls, keyUp, (IMP) forwardingKeyUp, "v@:@");
    return true;
}
