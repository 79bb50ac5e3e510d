// Win32Window.h: the program's window and surface for the Win32 layer's tests, on the test session's
// screen, and reading back what the window shows.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "LayerContract.h"
#include "display/DisplayWindow.h"
#include "display/Platform.h"
#include "display/ScreenSurface.h"
#include "display/win32/Hwnd.h"

inline constexpr int ClientWidth = 640;
inline constexpr int ClientHeight = 480;

class Win32WindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(InitScreenSystem(), 0); }

    void TearDown() override
    {
        CloseScreenSurface(surface);
        ReleaseWindows(window);
        ReleaseScreenSystem();
    }

    // The program's window, with the messages and events of its creation already taken.
    HWND OpenWindow()
    {
        HWND handle = HwndOf(CreateDisplayWindow(window, 0, 0, 0, ClientWidth, ClientHeight,
                                                 "Langton's loops", DisplayWindowStyle));
        EXPECT_NE(handle, nullptr);
        TakeEverything();
        return handle;
    }

    bool OpenSurface(HWND handle)
    {
        const bool opened
            = OpenScreenInWindow(surface, HandleOf(handle), 0, 0, ClientWidth, ClientHeight, 0, 0, 0) != 0;
        TakeEverything();
        return opened;
    }

    // Polls until nothing is pending, twice in a row (the system may post more meanwhile).
    void TakeEverything()
    {
        for (int polls = 0, idle = 0; polls < 10000 && idle < 2; ++polls)
            idle = PollWindowEvent(window) == 0 ? idle + 1 : 0;
    }

    DisplayWindow window;
    ScreenSurface surface;
};

// What the window's client area shows, as Colour values (red in the low byte), row by row.
inline std::vector<Colour> WindowPicture(HWND handle)
{
    std::vector<Colour> picture;
    HDC source = GetDC(handle);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = ClientWidth;
    format.bmiHeader.biHeight = -ClientHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (source && memory && bitmap && bits) {
        HGDIOBJ former = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, ClientWidth, ClientHeight, source, 0, 0, SRCCOPY)) {
            GdiFlush();
            const auto* pixels = static_cast<const std::uint32_t*>(bits);
            for (std::size_t i = 0; i < std::size_t { ClientWidth } * ClientHeight; ++i)
                picture.push_back(
                    MakeColour((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF));
        }
        SelectObject(memory, former);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    if (source)
        ReleaseDC(handle, source);
    EXPECT_EQ(picture.size(), std::size_t { ClientWidth } * ClientHeight) << "the window could not be read";
    return picture;
}
