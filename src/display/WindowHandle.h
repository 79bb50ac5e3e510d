// WindowHandle.h: the window as the shared code holds it: an opaque pointer, which each platform layer
// casts to and from the handle its own system gives the window.
#pragma once

struct NativeWindow; // never defined
using WindowHandle = NativeWindow*;
