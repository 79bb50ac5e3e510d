// X11Visual.h: a visual for the window on X11 screens whose default one SDL cannot draw into.
#pragma once

// On a deep-colour screen (10 bits a channel) SDL 2 knows no pixel format for the default visual, so
// neither its software renderer nor its framebuffer works there. Such screens also offer a TrueColor
// visual with 8 bits a channel (depth 24, or 32 with alpha): this makes SDL create its windows with that
// one. Returns false when the display has none.
bool ChooseEightBitVisualForWindows();
