// Hwnd.h: the shared code's window handle is an HWND here.
#pragma once
#include <windows.h>

#include "display/WindowHandle.h"

inline HWND HwndOf(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline WindowHandle HandleOf(HWND window) { return reinterpret_cast<WindowHandle>(window); }
