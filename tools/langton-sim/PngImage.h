// PngImage.h: the back buffer as a PNG file.
#pragma once
#include <string>

#include "TextWriter.h"

struct ScreenSurface;

// Writes the surface's whole back buffer as an 8-bit RGB PNG; false with a one-line reason in error.
bool WritePng(const ScreenSurface& surface, const TextWriter& write, std::string& error);
