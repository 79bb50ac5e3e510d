// HardwareGraphics.h: whether the accelerated renderer is worth asking for on this machine.
#pragma once

// False where SDL's software renderer must do: on X11 without any GPU device node (a virtual machine, a
// container, a virtual X server) and under a finite address-space limit. Asking for GL there only loads
// Mesa's CPU rasteriser, which maps far more memory than the limit allows, and is refused anyway.
bool AcceleratedRendererMayHelp();
