// WaylandSeat.h: whether the Wayland compositor offers a seat, asked before SDL's Wayland driver starts.
#pragma once

// False where no compositor answers or where it has no wl_seat: SDL 2.26's Wayland driver crashes while
// starting on a compositor without one. Asked on a short connection of our own, or, where WAYLAND_SOCKET
// hands over a connection (which serves once), on that one, then kept for SDL's driver to take.
bool WaylandCompositorHasSeat();

// Closes the handed-over connection if SDL has not taken it (it started another driver).
void CloseUnclaimedWaylandConnection();
