// One loop of frames: pump, clear, quit check, topmost toggle, mouse, clock, behaviour, drawing,
// mouse interaction, present; then the shut-down.
#include "app/FrameLoop.h"

#include <windows.h>

#include "app/CharacterBehaviour.h"
#include "app/CharacterDrawing.h"
#include "app/MouseInteraction.h"
#include "app/Tray.h"
#include "platform/core/kit_clock.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_window.h"

namespace {

void update_button(MouseButtonState& button, int sampled, int x, int y, bool onWindow) {
    button.released = 0;
    button.pressed = 0;
    if (!button.held && sampled) {
        button.held = 1;
        // The buttons are sampled for the whole desktop: a press in another window that lies
        // over ours was meant for that window. It is still held, so that its release is seen
        // and moving onto our window while holding it does not turn into a press.
        if (onWindow) {
            button.pressed = 1;
            button.pressX = x;
            button.pressY = y;
        }
    } else if (button.held && !sampled) {
        button.held = 0;
        button.releaseX = x;
        button.releaseY = y;
        button.released = 1;
    }
}

// What the kit's allocator holds once the first frame is shown (the models loaded and posed, the
// first draw's shaders made), by source file: one log line per run.
void log_memory_after_first_frame() {
    char text[1024];
    kit_memory_describe_live(text, sizeof text, 16);
    kit_log_printf("Memory after the first frame: %hs", text);
}

void shut_down(AppState& app) {
    RemoveTrayIconAndMenu(app);
    kit_shutdown();
}

}  // namespace

void SampleMouse(AppState& app) {
    int buttons = 0;
    if (kit_get_mouse_buttons() & KIT_MOUSE_LEFT) buttons |= KIT_MOUSE_LEFT;
    if (kit_get_mouse_buttons() & KIT_MOUSE_MIDDLE) buttons |= KIT_MOUSE_MIDDLE;
    if (kit_get_mouse_buttons() & KIT_MOUSE_RIGHT) buttons |= KIT_MOUSE_RIGHT;
    app.mouseButtons = buttons;
    kit_get_mouse_position(&app.mouseX, &app.mouseY);
    app.mouseOnWindow = kit_mouse_over_main_window() ? 1 : 0;
    UpdateMouseButtons(app);
}

void UpdateMouseButtons(AppState& app) {
    const bool onWindow = app.mouseOnWindow != 0;
    update_button(app.left, (app.mouseButtons & KIT_MOUSE_LEFT) != 0, app.mouseX, app.mouseY, onWindow);
    update_button(app.right, (app.mouseButtons & KIT_MOUSE_RIGHT) != 0, app.mouseX, app.mouseY, onWindow);
    update_button(app.middle, (app.mouseButtons & KIT_MOUSE_MIDDLE) != 0, app.mouseX, app.mouseY, onWindow);
}

void ApplyTopmostToggle(AppState& app, int* topmost) {
    if (app.topmostToggleRequested != 1) return;
    // The new state lives only as long as the program; option.data keeps the setting.
    if (*topmost == 0) {
        SetWindowPos(app.placement.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        *topmost = 1;
    } else {
        SetWindowPos(app.placement.window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        *topmost = 0;
    }
    app.topmostToggleRequested = 0;
}

int RunFrameLoop(AppState& app, int topmost) {
    if (kit_pump_messages() != 0) {
        shut_down(app);
        return 0;
    }
    bool firstFrame = true;
    for (;;) {
        if (kit_clear_draw_target(nullptr) != 0) break;
        if (app.quitRequested) break;
        ApplyTopmostToggle(app, &topmost);
        SampleMouse(app);
        app.nowStamp = kit_get_time_ms();
        UpdateCharacters(app);
        DrawModels(app);
        UpdateMouseInteraction(app);
        app.prevStamp = app.nowStamp;
        kit_flip_screen();
        if (firstFrame) log_memory_after_first_frame();
        firstFrame = false;
        if (kit_pump_messages() != 0) break;
    }
    shut_down(app);
    return 0;
}
