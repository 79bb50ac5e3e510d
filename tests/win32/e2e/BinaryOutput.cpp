// BinaryOutput.cpp: linked into the Windows build of the expected-generations helper, so that its
// lines reach the checks as the bytes it writes, without a carriage return before each line feed.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

[[maybe_unused]] const int binaryOutput = _setmode(_fileno(stdout), _O_BINARY);

} // namespace
