// The mascot's entry point: start-up in its fixed order, then the frame loop. Everything but
// this file is the library tovaluna_app, which the Windows tests link.
#include <windows.h>

#include "app/AppState.h"
#include "app/Camera.h"
#include "app/FrameLoop.h"
#include "app/ModelLoading.h"
#include "app/StartUp.h"
#include "app/Tray.h"
#include "model/draw/ModelKitHooks.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_window.h"

namespace {

// Background colour of the window; every pixel of it becomes fully transparent.
const int kKeyRed = 0, kKeyGreen = 100, kKeyBlue = 0;

AppState g_app;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    AppState& app = g_app;
    // A mascot cannot run full screen; the user has been told.
    if (LoadSettingsAndPrepareWindow(app) != 0) return -1;

    SetTrayState(&app);
    kit_set_window_message_hook(TrayWindowHook);
    kit_set_transparent_color(kKeyRed, kKeyGreen, kKeyBlue);
    kit_set_clear_color(kKeyRed, kKeyGreen, kKeyBlue);
    MV1InstallKitHooks();
    if (kit_startup() == -1) return -1;

    CreateTrayMenu(app);
    HWND window = kit_get_main_window();
    AddTrayIcon(app, instance, window);
    app.placement.window = window;

    if (app.settings.alwaysOnTop == 0) {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    } else if (app.settings.alwaysOnTop == 1) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
    MoveWindow(window, app.placement.x, app.placement.y, app.placement.screenWidth, app.placement.screenHeight, TRUE);
    kit_set_draw_target(KIT_DRAW_TARGET_BACK_SCREEN);
    const int topmost = app.settings.alwaysOnTop;

    SetupCamera(app);
    LoadModelsWithLoadingScreen(app);
    return RunFrameLoop(app, topmost);
}
