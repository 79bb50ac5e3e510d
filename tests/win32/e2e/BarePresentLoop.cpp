// BarePresentLoop.cpp: the least a Win32 viewer of a 640 by 480 picture costs per frame, presenting as
// the program does: one unchanged DIB section copied onto the window with BitBlt, DwmFlush, and where
// that did not wait (no composition; Wine) the rest of the refresh period slept out, with the 1 ms
// timer the program sets. The Wine pacing check holds the program's CPU against it. Ends on a close.
#include <dwmapi.h>
#include <windows.h>

#include <mmsystem.h>

#include <chrono>
#include <thread>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int main()
{
    SetProcessDPIAware();
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BarePresentLoop";
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    if (!RegisterClassW(&windowClass))
        return 1;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame { 0, 0, 640, 480 };
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowW(L"BarePresentLoop", L"bare present loop", style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOW);

    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 640;
    format.bmiHeader.biHeight = -480;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    if (!picture || !memory || !pixels)
        return 1;
    auto* pixel = static_cast<DWORD*>(pixels);
    for (int index = 0; index < 640 * 480; ++index)
        pixel[index] = 0x0000FF; // blue
    HGDIOBJ former = SelectObject(memory, picture);

    timeBeginPeriod(1);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                timeEndPeriod(1);
                SelectObject(memory, former);
                DeleteDC(memory);
                DeleteObject(picture);
                return 0;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        HDC target = GetDC(window);
        if (target) {
            BitBlt(target, 0, 0, 640, 480, memory, 0, 0, SRCCOPY);
            ReleaseDC(window, target);
        }
        BOOL composed = FALSE;
        const auto before = std::chrono::steady_clock::now();
        if (SUCCEEDED(DwmIsCompositionEnabled(&composed)) && composed && SUCCEEDED(DwmFlush())
            && std::chrono::steady_clock::now() - before >= std::chrono::microseconds(500)) {
            next = std::chrono::steady_clock::now();
            continue;
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
}
