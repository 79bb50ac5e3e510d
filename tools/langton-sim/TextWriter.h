// TextWriter.h: where an output's bytes go: a file for langton-sim, memory for the study page.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// Writes the bytes; false with a one-line reason in error.
using TextWriter = std::function<bool(std::string_view bytes, std::string& error)>;
