// UpdateMouseInteraction: picking by a line from the near to the far clip plane through the press
// point, tested against each shown character's collision grid (refreshed earlier in the frame),
// the drag that follows the cursor, and the four-button menu with its orders.
#include "app/MouseInteraction.h"

#include <cmath>

#include "app/Activities.h"
#include "app/CharacterBehaviour.h"
#include "model/ModelCollision.h"
#include "model/ModelInstance.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw.h"

namespace {

const int kMenuRadius = 60;
const int kMenuDistance = 100;      // from the menu centre to each button's centre
const float kCharacterPlane = 0.5f; // fraction from the near to the far plane where characters stand

struct MenuLook {
    int dx, dy;           // button centre from the menu centre
    const char* label;    // code page 932
    int labelDx;          // label position from the button centre
};

// Indexed by MenuButtonIndex.
const MenuLook kMenu[4] = {
    {0, -kMenuDistance, "自由行動", -33},
    {kMenuDistance, 0, "右待機", -24},
    {0, kMenuDistance, "カーソル回避", -50},
    {-kMenuDistance, 0, "左待機", -24},
};
const int kLabelDy = -7;

// The order in which a release tests the buttons.
const int kReleaseOrder[4] = {MenuButton_Top, MenuButton_Bottom, MenuButton_Right, MenuButton_Left};

bool AnySelected(const AppState& app) {
    for (int k = 0; k < kCharacterCount; ++k)
        if (app.selected[k]) return true;
    return false;
}

// Selects every shown character that the line through the press point hits; whether any was.
bool PickCharacters(AppState& app, int px, int py) {
    const KitVector nearPoint = kit_screen_to_world(KitVector{(float)px, (float)py, 0.0f});
    const KitVector farPoint = kit_screen_to_world(KitVector{(float)px, (float)py, 1.0f});
    bool any = false;
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!app.settings.show[k]) continue;
        if (MV1HitTestSegment(app.characters[k].model, -1, nearPoint, farPoint).hit == 1) {
            app.selected[k] = 1;
            any = true;
        }
    }
    return any;
}

void ApplyOrder(AppState& app, int button, int k) {
    CharacterRecord& c = app.characters[k];
    LeaveGroup(app, k);
    switch (button) {
    case MenuButton_Top:
        c.state = CharacterState_FreeAction;
        app.phase[k] = Phase_Decide;
        c.bias = WalkBias_None;
        break;
    case MenuButton_Bottom:
        c.state = CharacterState_CursorAvoidance;
        c.bias = WalkBias_None;
        break;
    case MenuButton_Right:
        c.targetX = app.walkLimit;
        c.state = CharacterState_RightStandby;
        // A standby ends an avoidance move under way, which would otherwise never arrive.
        app.avoiding[k] = 0;
        break;
    case MenuButton_Left:
        c.state = CharacterState_LeftStandby;
        c.targetX = -app.walkLimit;
        app.avoiding[k] = 0;
        break;
    default:
        break;
    }
}

void DrawMenu(const AppState& app) {
    const KitColor white = kit_make_color(255, 255, 255);
    for (int b = 0; b < 4; ++b) {
        const MenuButton& button = app.menuButtons[b];
        const KitColor outer =
            CursorOverMenuButton(app, b) ? kit_make_color(100, 150, 100) : kit_make_color(50, 100, 50);
        kit_draw_circle(button.centreX, button.centreY, button.radius, outer, 1, 1);
        kit_draw_circle(button.centreX, button.centreY, button.radius - 10, kit_make_color(50, 50, 50), 1, 1);
        kit_draw_text_formatted(button.centreX + kMenu[b].labelDx, button.centreY + kLabelDy, white, "%s",
                                kMenu[b].label);
    }
}

void UpdateDrag(AppState& app) {
    if (!app.left.held) {
        for (int k = 0; k < kCharacterCount; ++k) {
            if (!app.selected[k]) continue;
            CharacterRecord& c = app.characters[k];
            c.state = CharacterState_FreeAction;
            app.selected[k] = 0;
            app.phase[k] = Phase_Decide;
            if (app.grabX[k] < app.mouseX) c.bias = WalkBias_Right;
            else if (app.grabX[k] > app.mouseX) c.bias = WalkBias_Left;
        }
        app.interactionMode = InteractionMode_Idle;
        return;
    }
    // The character's x is the world x under the cursor on the characters' plane: no grab offset
    // and no walking limit.
    const KitVector p = kit_screen_to_world_linear_z(KitVector{(float)app.mouseX, (float)app.mouseY, kCharacterPlane});
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!app.selected[k]) continue;
        CharacterRecord& c = app.characters[k];
        c.position[0] = p.x;
        const KitVector position = {c.position[0], c.position[1], c.position[2]};
        MV1PlaceModel(c.model, &position);
    }
}

void UpdateMenu(AppState& app) {
    if (!app.right.held) {
        for (int b : kReleaseOrder) {
            if (!CursorOverMenuButton(app, b)) continue;
            for (int k = 0; k < kCharacterCount; ++k)
                if (app.selected[k]) ApplyOrder(app, b, k);
        }
        for (int k = 0; k < kCharacterCount; ++k) app.selected[k] = 0;
        app.interactionMode = InteractionMode_Idle;
        return;
    }
    DrawMenu(app);
}

}  // namespace

bool CursorOverMenuButton(const AppState& app, int button) {
    const MenuButton& b = app.menuButtons[button];
    const int dx = b.centreX - app.mouseX;
    const int dy = b.centreY - app.mouseY;
    return std::sqrt((double)(dx * dx + dy * dy)) <= (double)b.radius;
}

int UpdateMouseInteraction(AppState& app) {
    if (AnySelected(app)) {
        if (app.interactionMode == InteractionMode_Dragging) UpdateDrag(app);
        else if (app.interactionMode == InteractionMode_MenuOpen) UpdateMenu(app);
        return 0;
    }

    if (app.left.pressed && app.left.held) {
        const int px = app.left.pressX;
        if (!PickCharacters(app, px, app.left.pressY)) return 0;
        for (int k = 0; k < kCharacterCount; ++k) {
            if (!app.selected[k]) continue;
            CharacterRecord& c = app.characters[k];
            if (c.state == CharacterState_Dragged) continue;
            LeaveGroup(app, k);
            c.state = CharacterState_Dragged;
            c.bias = WalkBias_None;
            app.grabX[k] = px;
            // A drag ends an avoidance move under way; left set, the character would keep hanging.
            app.avoiding[k] = 0;
        }
        app.interactionMode = InteractionMode_Dragging;
        return 0;
    }

    if (app.right.pressed && app.right.held) {
        const int px = app.right.pressX, py = app.right.pressY;
        if (!PickCharacters(app, px, py)) return 0;
        app.menuCentre[0] = px;
        app.menuCentre[1] = py;
        for (int b = 0; b < 4; ++b) {
            app.menuButtons[b].centreX = px + kMenu[b].dx;
            app.menuButtons[b].centreY = py + kMenu[b].dy;
            app.menuButtons[b].radius = kMenuRadius;
        }
        app.interactionMode = InteractionMode_MenuOpen;
    }
    return 0;
}
