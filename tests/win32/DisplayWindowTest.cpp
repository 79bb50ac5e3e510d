#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32Window.h"

namespace {

TEST_F(Win32WindowTest, IsShownWithTheTitleSizePlaceAndStyleAskedFor)
{
    HWND handle = OpenWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwndOf(DisplayWindowHandle(window, 0)), handle);
    EXPECT_EQ(DisplayWindowHandle(window, 1), nullptr);

    wchar_t title[64] = {};
    GetWindowTextW(handle, title, 64);
    EXPECT_EQ(std::wstring(title), L"Langton's loops");
    RECT client {}, outer {};
    ASSERT_TRUE(GetClientRect(handle, &client));
    ASSERT_TRUE(GetWindowRect(handle, &outer));
    // The size asked for is that of the client area, while the position is that of the outer
    // frame.
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    // WS_CAPTION is made of two bits, so the whole mask is compared: a test for nonzero would also
    // pass with a border alone.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0u);
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_FALSE(IsIconic(handle));
    EXPECT_FALSE(IsZoomed(handle));
    // No owner, and the desktop as parent: an independent top-level window.
    EXPECT_EQ(GetWindow(handle, GW_OWNER), nullptr);
    EXPECT_EQ(GetAncestor(handle, GA_PARENT), GetDesktopWindow());
    // A class background may be a system colour's index plus one, which keeps index 0 distinct
    // from having no brush.
    EXPECT_EQ(GetClassLongPtrW(handle, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
}

// The window's own ways of asking it to close besides WM_CLOSE (the contract's close request): the poll
// that services the request reports its message, the window stays, and CloseWindowEvent follows.
TEST_F(Win32WindowTest, CloseRequestIsReportedByALaterPoll)
{
    HWND handle = OpenWindow();
    constexpr LPARAM AltHeldDown = LPARAM { 1 } << 29;
    const struct {
        const char* Name;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
    } requests[] = {
        { "Close in the window menu", WM_SYSCOMMAND, SC_CLOSE, 0 },
        { "Alt+F4", WM_SYSKEYDOWN, VK_F4, AltHeldDown | 1 },
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.Name);
        ASSERT_TRUE(PostMessageW(handle, request.Message, request.WParam, request.LParam));
        const std::vector<std::int32_t> reported = PollUntilClosed(window, 8);
        ASSERT_EQ(reported.back(), CloseWindowEvent);
        ASSERT_GE(reported.size(), 2u);
        EXPECT_EQ(reported.front(), static_cast<std::int32_t>(request.Message)); // the servicing poll
        for (std::size_t i = 0; i + 1 < reported.size(); ++i)
            EXPECT_NE(reported[i], 0) << "poll " << i;
        EXPECT_TRUE(IsWindow(handle));
        EXPECT_TRUE(IsWindowVisible(handle));
        TakeEverything();
    }
}

// A message numbered like CloseWindowEvent, or 0, is reported under another number.
TEST_F(Win32WindowTest, NoMessageIsReportedAsNothingOrAsCloseWindowEvent)
{
    HWND handle = OpenWindow();
    for (const UINT message : { static_cast<UINT>(CloseWindowEvent), static_cast<UINT>(WM_NULL) }) {
        SCOPED_TRACE(message);
        ASSERT_TRUE(PostMessageW(handle, message, 0, 0));
        const std::int32_t reported = PollWindowEvent(window);
        EXPECT_NE(reported, 0);
        EXPECT_NE(reported, CloseWindowEvent);
        EXPECT_EQ(PollWindowEvent(window), 0); // and it raised nothing
    }
}

// Sends the display window several messages from inside the dispatch of one posted message, as the
// system does while it handles a message.
LRESULT CALLBACK SendSeveral(HWND sender, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The default handling must see the messages of creation, or CreateWindowExW would fail.
    if (message != WM_APP)
        return DefWindowProcW(sender, message, wParam, lParam);
    HWND target = reinterpret_cast<HWND>(wParam);
    // A message sent within one thread calls the target's procedure directly, so all five are
    // handled before this function returns and none of them enters the queue.
    SendMessageW(target, WM_MOVE, 0, MAKELPARAM(0, 0));
    SendMessageW(target, WM_CLOSE, 0, 0);
    SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(target, WM_KEYDOWN, 'A', 1);
    SendMessageW(target, WM_ACTIVATE, WA_INACTIVE, 0);
    return 0;
}

TEST_F(Win32WindowTest, EventsRaisedDuringOnePollComeOutLaterOldestFirst)
{
    HWND handle = OpenWindow();
    WNDCLASSW senderClass {};
    senderClass.lpfnWndProc = SendSeveral;
    senderClass.hInstance = GetModuleHandleW(nullptr);
    senderClass.lpszClassName = L"LangtonsLoopsTestSender";
    ASSERT_NE(RegisterClassW(&senderClass), 0);
    // A message-only window is never shown or activated, so it adds no events of its own to the
    // display window's.
    HWND sender = CreateWindowExW(0, senderClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  senderClass.hInstance, nullptr);
    ASSERT_NE(sender, nullptr);
    ASSERT_TRUE(PostMessageW(sender, WM_APP, reinterpret_cast<WPARAM>(handle), 0));

    std::vector<std::int32_t> reported;
    // Six polls: one for the posted message, four for the events from the five messages sent (the
    // key press gives none), and one to find nothing left.
    for (int i = 0; i < 6; ++i)
        reported.push_back(PollWindowEvent(window));
    const std::vector<std::int32_t> expected = {
        WM_APP, // the one message serviced; all it raised waits
        WindowMovedEvent,
        CloseWindowEvent,
        WindowClickedEvent,
        WindowDeactivatedEvent, // no key event
        0,
    };
    EXPECT_EQ(reported, expected);
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(sender);
    UnregisterClassW(senderClass.lpszClassName, senderClass.hInstance);
}

// The window class goes with the window, so that a new one registers it afresh.
TEST_F(Win32WindowTest, ReleaseUnregistersTheWindowClass)
{
    ASSERT_NE(OpenWindow(), nullptr);
    // TearDown calls this again, so releasing must also work when the window is already gone.
    ReleaseWindows(window);
    WNDCLASSEXW left {};
    left.cbSize = sizeof left;
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"LangtonsLoopsWindow", &left));
}

} // namespace
