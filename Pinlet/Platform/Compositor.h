#pragma once

namespace pinlet {

// Whether something composites the desktop, so that the transparent parts of a window show what
// lies behind it. Without a compositor an X server shows them black.
class Compositor {
public:
    // Wayland always composites; on X11 a compositing manager announces itself by owning the
    // screen's _NET_WM_CM_S<n> selection, asked anew at every call since one can start or stop
    // at any time. Windows that are never put on a screen (the offscreen platform) keep their
    // transparency, which counts as composited. Main thread only.
    static bool isRunning();
};

} // namespace pinlet
