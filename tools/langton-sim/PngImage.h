// PngImage.h: the back buffer as a PNG file.
#pragma once
#include <string>

struct OutputFile;
struct ScreenSurface;

// Writes the surface's whole back buffer as an 8-bit RGB PNG; false with a one-line reason in error.
bool WritePng(const ScreenSurface& surface, OutputFile& output, std::string& error);
