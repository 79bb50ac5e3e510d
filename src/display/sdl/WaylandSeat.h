// WaylandSeat.h: whether the Wayland compositor offers a seat, asked on a short connection of our own.
#pragma once

// False where no compositor answers or where it has no wl_seat: SDL 2.26's Wayland driver crashes while
// starting on a compositor without one.
bool WaylandCompositorHasSeat();
