// The browser's layer: display/Platform.h over the page's canvas, with the program in a worker (worker.js).
//   Implements: the canvas, handed to the worker, as the screen system and the window (ScreenSystem.cpp,
//   DisplayWindow.cpp); the changed rectangles put onto it at each of the worker's animation frames
//   (ScreenSurface.cpp); the rule file streamed in by the page and read here.
//   Does not: service system messages in its poll: the page has handled each click already, so the poll
//   that takes a click on Close reports CloseWindowEvent itself, with no servicing poll before it. It has
//   no signals or descriptors to look after.
//   Depends on: emscripten's runtime and the page's scripts (index.html, page.js, start.js, worker.js);
//   the file source is POSIX's, over emscripten's file system.
//
// Platform.cpp: the process's start-up in the browser, which has nothing to prepare: there are no
// descriptors or signals. Before the program starts, the page streams the rule file through the
// reader here, which takes what it can use and no more; the page then writes the entries into the
// working directory as langton.txt, one a line, which the program reads as it reads any rule file.
#include "display/Platform.h"

#include <array>
#include <emscripten/emscripten.h>

#include "automaton/RuleStream.h"

namespace {

RuleStream download;
std::array<char, 64 * 1024> downloadBuffer;

} // namespace

void StartPlatform() { }

extern "C" {

// Where the page puts the next bytes of the file, and how many fit.
EMSCRIPTEN_KEEPALIVE char* LangtonRuleBuffer() { return downloadBuffer.data(); }
EMSCRIPTEN_KEEPALIVE int LangtonRuleBufferSize() { return static_cast<int>(downloadBuffer.size()); }

// Takes count bytes from the buffer; 0 once the page can stop the download.
EMSCRIPTEN_KEEPALIVE int LangtonTakeRuleBytes(int count)
{
    return FeedRuleBytes(download, { downloadBuffer.data(), static_cast<std::size_t>(count) }) ? 1 : 0;
}

// The file has ended, or the rest is not needed: the entries, RuleCount of them.
EMSCRIPTEN_KEEPALIVE const RuleEntry* LangtonEndRuleFile()
{
    EndRuleBytes(download);
    return download.Table.Entries.data();
}
}
