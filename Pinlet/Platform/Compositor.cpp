#include "Platform/Compositor.h"

#include "Platform/DesktopSession.h"

namespace pinlet {

// True with no X11 connection; otherwise whether some client owns the compositing-manager
// selection.
bool Compositor::isRunning() {
    if (!DesktopSession::x11Connection())
        return true;
    return DesktopSession::x11ScreenSelectionOwned("_NET_WM_CM_S");
}

} // namespace pinlet
