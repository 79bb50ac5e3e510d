// ScreenDevice.h: what presents the back buffer on Linux: the presenter chosen when the surface opened, and
// what the window asked of it since.
#pragma once
#include <memory>

#include "display/linux/Presenter.h"

struct ScreenDevice {
    std::unique_ptr<Presenter> Shows; // null only while a lost device is being brought back
    bool Lost = false; // the renderer reported its targets or device reset; renew before presenting
    bool Stale = true; // the window needs the whole back buffer, not just what changed
};
