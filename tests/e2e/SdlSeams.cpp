// SdlSeams.cpp: preloaded into the program by the end-to-end checks, to reach paths and moments
// that cannot be had from outside otherwise. Each seam is off unless its variable is set:
//   LANGTON_E2E_REFUSE_RENDERER=1     every SDL_CreateRenderer and SDL_GetWindowSurface fails, as on
//                                     a machine whose screen device cannot be had;
//   LANGTON_E2E_STOP_AT_FIRST_FRAME=1 the process stops itself (SIGSTOP) right after its first
//                                     presentation (SDL_RenderPresent or an update of the window's
//                                     framebuffer), so that the first frame can be looked at;
//   LANGTON_E2E_LOG=FILE              one line per window created or destroyed and per renderer or
//                                     window framebuffer refused, in the order they happen.
// The program itself knows nothing of these variables.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Plain system calls: no heap, so that leak checking of the program sees nothing of ours.
void Log(const char* line)
{
    const char* path = std::getenv("LANGTON_E2E_LOG");
    if (path == nullptr || *path == '\0')
        return;
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    const std::size_t length = std::strlen(line);
    [[maybe_unused]] const ssize_t written = write(file, line, length);
    close(file);
}

template <typename Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The first frame has reached the window.
void AfterPresenting()
{
    static bool presentedBefore = false;
    if (!presentedBefore && IsSet("LANGTON_E2E_STOP_AT_FIRST_FRAME"))
        raise(SIGSTOP);
    presentedBefore = true;
}

} // namespace

extern "C" {

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    static const auto real = Real<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    SDL_Window* window = real(title, x, y, width, height, flags);
    if (window != nullptr)
        Log("window created\n");
    return window;
}

void SDL_DestroyWindow(SDL_Window* window)
{
    static const auto real = Real<void (*)(SDL_Window*)>("SDL_DestroyWindow");
    real(window);
    Log("window destroyed\n");
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    static const auto real = Real<SDL_Renderer* (*)(SDL_Window*, int, Uint32)>("SDL_CreateRenderer");
    if (IsSet("LANGTON_E2E_REFUSE_RENDERER")) {
        Log("renderer refused\n");
        SDL_SetError("renderer refused by the test");
        return nullptr;
    }
    return real(window, index, flags);
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window)
{
    static const auto real = Real<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    if (IsSet("LANGTON_E2E_REFUSE_RENDERER")) {
        Log("window surface refused\n");
        SDL_SetError("window surface refused by the test");
        return nullptr;
    }
    return real(window);
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static const auto real = Real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    AfterPresenting();
}

int SDL_UpdateWindowSurface(SDL_Window* window)
{
    static const auto real = Real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    AfterPresenting();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rectangles, int count)
{
    static const auto real = Real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = real(window, rectangles, count);
    AfterPresenting();
    return result;
}

} // extern "C"
