// BarePresentLoop.cpp: the least a viewer of a 640 by 480 picture can cost per frame with SDL, for
// comparison with the program (bench/viewer-cpu.sh). It shows one unchanged picture, once per refresh
// period, until SIGTERM or a close:
//   renderer        SDL's software renderer with a streaming texture in the window's own pixel format,
//                   copied and presented each frame,
//                   with no clear and no upload;
//   window-surface  the window's own framebuffer, sent whole to the display each frame.
// A software present does not wait for the retrace, so the loop sleeps out the period as the program does.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

volatile std::sig_atomic_t stopped = 0;
void Stop(int) { stopped = 1; }

} // namespace

int main(int argc, char** argv)
{
    const bool windowSurface = argc > 1 && std::strcmp(argv[1], "window-surface") == 0;
    std::signal(SIGTERM, Stop);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("bare present loop", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    if (window == nullptr)
        return 1;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    if (windowSurface) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr)
            return 1;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 255));
    } else {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr)
            return 1;
        texture = SDL_CreateTexture(renderer, SDL_GetWindowPixelFormat(window), SDL_TEXTUREACCESS_STREAMING, 640, 480);
        if (texture == nullptr)
            return 1;
    }
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now();
    while (!stopped) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                stopped = 1;
        if (windowSurface) {
            SDL_UpdateWindowSurface(window);
        } else {
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    if (renderer)
        SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
