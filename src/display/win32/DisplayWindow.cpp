// DisplayWindow.cpp: the program's window on Win32, and the poll that services one message at a time.
#include "display/DisplayWindow.h"

#include <string>
#include <windows.h>

#include "display/Platform.h"
#include "display/win32/Hwnd.h"
#include "display/win32/ProgramResources.h"

namespace {

constexpr wchar_t WindowClassName[] = L"LangtonsLoopsWindow";

// What the poll reports for a message whose number is 0 or CloseWindowEvent: the highest number a
// message can have, which is neither.
constexpr std::int32_t StandInMessageCode = 0xFFFF;

bool classRegistered = false;

void Raise(DisplayWindow& window, std::int32_t event) { window.PendingEvents.push_back(event); }

// The window's handler. A close request (the close box, Close in the window menu, Alt+F4, another
// program's WM_CLOSE) only queues CloseWindowEvent: the window stays and goes on showing frames until
// it is released. Everything else is also left to the system's default handling.
LRESULT CALLBACK HandleWindowMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* window = reinterpret_cast<DisplayWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window) {
        switch (message) {
        case WM_CLOSE:
            Raise(*window, CloseWindowEvent);
            return 0; // the default handling would destroy the window
        case WM_ACTIVATE:
            Raise(*window, LOWORD(wParam) == WA_INACTIVE ? WindowDeactivatedEvent : WindowActivatedEvent);
            break;
        case WM_ERASEBKGND:
            Raise(*window, WindowRepaintedEvent);
            break;
        case WM_MOVE:
            Raise(*window, WindowMovedEvent);
            break;
        case WM_SIZE:
            Raise(*window, WindowResizedEvent);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            Raise(*window, WindowClickedEvent);
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}

HICON ProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric)
{
    // Shared: loaded once, and never destroyed, as the class's icons must outlive every window.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(LANGTON_PROGRAM_ICON), IMAGE_ICON,
                                         GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                         LR_DEFAULTCOLOR | LR_SHARED));
}

bool RegisterWindowClass(HINSTANCE instance)
{
    if (classRegistered)
        return true;
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HandleWindowMessage;
    windowClass.hInstance = instance;
    // The program's own icon, in the sizes the title bar and Alt+Tab ask for; the system's where the
    // executable has none (the tests' programs).
    windowClass.hIcon = ProgramIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = ProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
    if (!windowClass.hIcon)
        windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = WindowClassName;
    classRegistered = RegisterClassExW(&windowClass) != 0;
    return classRegistered;
}

void UnregisterWindowClass(HINSTANCE instance)
{
    if (classRegistered)
        UnregisterClassW(WindowClassName, instance);
    classRegistered = false;
}

std::wstring WideText(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}


} // namespace

WindowHandle CreateDisplayWindow(DisplayWindow& window, int number, int x, int y, int clientWidth,
                                 int clientHeight, const char* title, std::int32_t style)
{
    if (window.Handle || number < 0 || !IsScreenSystemReady())
        return nullptr;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterWindowClass(instance))
        return nullptr;
    // Shown below, once it is whole; no menu bar, no extended style.
    const DWORD windowStyle = static_cast<DWORD>(style) & ~static_cast<DWORD>(WS_VISIBLE);
    RECT outer { 0, 0, clientWidth, clientHeight };
    HWND handle = nullptr;
    if (AdjustWindowRectEx(&outer, windowStyle, FALSE, 0))
        handle = CreateWindowExW(0, WindowClassName, WideText(title).c_str(), windowStyle, x, y,
                                 outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                 instance, &window);
    if (!handle) {
        window.PendingEvents.clear();
        UnregisterWindowClass(instance);
        return nullptr;
    }
    window.Number = number;
    window.Handle = HandleOf(handle);
    ShowWindow(handle, SW_SHOWNORMAL); // and activated
    return window.Handle;
}

std::int32_t PollWindowEvent(DisplayWindow& window)
{
    if (std::int32_t pending = 0; TakePendingEvent(window, pending))
        return pending;
    // Inside PeekMessage and DispatchMessage the system may run a modal loop of its own (the user
    // dragging the window, an open window menu), which then holds the program here.
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        return 0;
    if (message.message == WM_QUIT) {
        // Nobody here posts it, so it comes from outside: a request to end, like a close request.
        Raise(window, CloseWindowEvent);
    } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return ServicedCode(message.message, StandInMessageCode);
}

void ReleaseWindows(DisplayWindow& window)
{
    if (window.Handle)
        DestroyWindow(HwndOf(window.Handle));
    // Destroying raises events of its own (deactivation, say); they go with the window, as do the
    // messages the system still held for it.
    window.PendingEvents.clear();
    window.Handle = nullptr;
    window.Number = -1;
    UnregisterWindowClass(GetModuleHandleW(nullptr));
}
