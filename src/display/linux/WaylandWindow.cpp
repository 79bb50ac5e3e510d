// WaylandWindow.cpp: SDL's Wayland window made "for Vulkan" with the program itself as the Vulkan loader, so
// that SDL leaves GL unloaded.
#include "display/linux/WaylandWindow.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// The few Vulkan types SDL's question involves, laid out as vulkan_core.h has them.
using VulkanResult = std::int32_t;
constexpr VulkanResult VulkanSuccess = 0;
constexpr VulkanResult VulkanIncomplete = 5;
constexpr VulkanResult VulkanLayerNotPresent = -6;
struct VulkanExtensionProperties {
    char ExtensionName[256];
    std::uint32_t SpecVersion;
};
using VulkanFunction = void (*)();

// What SDL's Wayland driver requires of a loader before it takes a window for Vulkan.
constexpr const char* SurfaceExtensions[] = { "VK_KHR_surface", "VK_KHR_wayland_surface" };
constexpr std::uint32_t SurfaceExtensionVersions[] = { 25, 6 };

VulkanResult EnumerateInstanceExtensions(const char* layer, std::uint32_t* count,
                                         VulkanExtensionProperties* properties)
{
    constexpr auto available = static_cast<std::uint32_t>(std::size(SurfaceExtensions));
    if (layer != nullptr)
        return VulkanLayerNotPresent;
    if (properties == nullptr) {
        *count = available;
        return VulkanSuccess;
    }
    const std::uint32_t written = std::min(*count, available);
    for (std::uint32_t index = 0; index < written; ++index) {
        properties[index] = VulkanExtensionProperties {};
        std::strncpy(properties[index].ExtensionName, SurfaceExtensions[index],
                     sizeof properties[index].ExtensionName - 1);
        properties[index].SpecVersion = SurfaceExtensionVersions[index];
    }
    *count = written;
    return written < available ? VulkanIncomplete : VulkanSuccess;
}

} // namespace

// SDL opens the loader by name and looks this up in it. It is exported (the layer's exports, CMakeLists.txt)
// from the module that holds this file, or from the executable where a test links the layer. Nothing else of
// Vulkan is offered.
extern "C" VulkanFunction vkGetInstanceProcAddr(void*, const char* name)
{
    if (name != nullptr && std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0)
        return reinterpret_cast<VulkanFunction>(EnumerateInstanceExtensions);
    return nullptr;
}

namespace {

// The name to open the stand-in by: the path of the library that holds it, or "" for the executable, which
// glibc opens as the program itself (as for a null name, which SDL would replace with libvulkan's).
const char* StandInsFile()
{
    Dl_info info {};
    link_map* holder = nullptr;
    if (dladdr1(reinterpret_cast<void*>(vkGetInstanceProcAddr), &info, reinterpret_cast<void**>(&holder),
                RTLD_DL_LINKMAP)
            == 0
        || holder == nullptr || holder->l_name == nullptr)
        return nullptr;
    return holder->l_name;
}

// Whether opening that name as SDL does reaches the stand-in above, and no real loader.
bool StandInIsReachable(const char* file)
{
    void* opened = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr)
        return false;
    const bool ours
        = dlsym(opened, "vkGetInstanceProcAddr") == reinterpret_cast<void*>(vkGetInstanceProcAddr);
    dlclose(opened);
    return ours;
}

} // namespace

SDL_Window* CreateWaylandWindowWithoutGl(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcasecmp(driver, "wayland") != 0)
        return nullptr;
    const char* standIn = StandInsFile();
    if (standIn == nullptr || !StandInIsReachable(standIn) || SDL_Vulkan_LoadLibrary(standIn) != 0)
        return nullptr;
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_VULKAN);
    SDL_Vulkan_UnloadLibrary(); // the window holds the loader for as long as it needs it
    return window;
}
