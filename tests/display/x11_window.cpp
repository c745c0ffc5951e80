// What a window manager does for a full-screen request, for tests on a bare X server: the
// SDL window's X window is moved to the screen's corner and given the screen's size. On its
// own so that Xlib's names (Pixmap, None) stay out of the tests' headers.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

bool x11_cover_screen(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    XMoveResizeWindow(info.info.x11.display, info.info.x11.window, 0, 0,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(info.info.x11.display, False);
    return true;
}
