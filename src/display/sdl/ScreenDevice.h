// ScreenDevice.h: what presents the back buffer on SDL, a renderer and its frame texture.
#pragma once

struct SDL_Renderer;
struct SDL_Texture;

struct ScreenDevice {
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    bool Lost = false; // the renderer reported its targets or device reset; re-create before presenting
};
