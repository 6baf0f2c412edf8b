#pragma once

/** Makes every key release the web view inside nativeView handles travel on to its next responder
    too, so the window sees the release of a key whose press it saw. nativeView is the editor peer's
    native handle. True once a web view was found; false means try again later. Message thread. */
bool forwardWebViewKeyUps (void* nativeView);
