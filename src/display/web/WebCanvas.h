// WebCanvas.h: the page's canvas, which stands for the program's window in the browser.
#pragma once

struct WebCanvas {
    int Width = 0;
    int Height = 0;
};
