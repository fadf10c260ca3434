// The mascot's whole state: one plain record that WinMain creates and hands to every step of the
// program (start-up, tray, camera, loading, behaviour, mouse, drawing), together with the
// enumerations whose numbers those steps share. Main thread only; nothing here has behaviour
// beyond the defaults and the frame's elapsed time.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>

#include "app/SettingsBlock.h"

// ---- enumerations ----------------------------------------------------------------------------

enum CharacterState {
    CharacterState_FreeAction = 0,
    CharacterState_RightStandby = 1,
    CharacterState_LeftStandby = 2,
    CharacterState_CursorAvoidance = 3,
    CharacterState_Dragged = 4,
};

// A motion's number is also the character model's animation number for it, except Solo (5, then
// 6 in a loop), Pair (7 or 8 by pair), Trio (9) and Dangle (10).
enum Motion {
    Motion_Stand = 0,
    Motion_WalkA = 1,
    Motion_Run = 2,
    Motion_WalkB = 3,
    Motion_WalkA2 = 4,
    Motion_Solo = 5,
    Motion_Pair = 6,
    Motion_Trio = 7,
    Motion_Dangle = 8,
};

enum Phase {
    Phase_Decide = 0,
    Phase_Solo = 1,
    Phase_WalkA = 2,
    Phase_WalkA2 = 3,
    Phase_WalkB = 4,
    Phase_Pair = 5,
    Phase_Trio = 6,
};

enum WalkBias {
    WalkBias_None = 0,
    WalkBias_Right = 1,  // walks keep going right
    WalkBias_Left = 2,   // walks keep going left
};

enum InteractionMode {
    InteractionMode_Idle = 0,
    InteractionMode_Dragging = 1,
    InteractionMode_MenuOpen = 2,
};

// Speeds in world units per elapsed millisecond.
const float kSpeedWalkA = 0.005f;
const float kSpeedWalkALeftStandby = 0.01f;  // the last stretch toward the left limit
const float kSpeedRun = 0.03f;
const float kSpeedWalkB = 0.01f;
const float kSpeedWalkA2 = 0.005f;


// ---- records ---------------------------------------------------------------------------------

// A character or a prop. A prop uses only position, yaw, model and the animation fields; its
// other fields stay 0.
struct CharacterRecord {
    float position[3];    // world x, y, z; only x changes
    float yaw;            // radians; the model's Y angle is yaw + pi
    int model;            // Model handle; 0 when not shown, -1 when its load failed to start
    int animNo;           // animation number bound to slot
    int prevAnimNo;       // animation number before the last change
    int slot;             // attach index of the current animation (-1 none)
    int prevSlot;         // attach index of the animation fading out (-1 none)
    float totalTime;      // total time of the current animation
    float prevTotalTime;  // total time of the previous animation
    float time;           // play time, in animation frames (30 per second)
    float prevTime;       // play time of the previous animation
    float blendRate;      // weight of the current animation, 0..1
    int state;            // CharacterState
    int targetX;          // world x the character walks or runs toward
    int motion;           // Motion
    int bias;             // WalkBias
};

// One mouse button between two samples. pressed and released are 1 for exactly one frame.
struct MouseButtonState {
    int pressX, pressY;      // position at the last press
    uint8_t held;            // 0 or 1
    uint8_t pressed;         // 1 only in the frame of a press
    int releaseX, releaseY;  // position at the last release
    uint8_t released;        // 1 only in the frame of a release
};

struct MenuButton {
    int centreX, centreY, radius;
};


struct WindowPlacement {
    HWND window;                     // null until the kit has started
    int x, y;                        // desktop position of the window's top-left corner
    int screenWidth, screenHeight;   // pixels; the draw screen has the window's size
};

// Indices of actionTimes.
enum {
    ActionTime_Zero = 0,
    ActionTime_Solo = 1,
    ActionTime_IdleAfterWalkARight = 2,
    ActionTime_IdleAfterWalkALeft = 3,
    ActionTime_IdleAfterWalkB = 4,
    ActionTime_Pair = 5,
    ActionTime_Trio = 6,
    ActionTime_Count = 7,
};

const int kInitialWalkLimit = 65;

struct AppState {
    // Window and screen
    WindowPlacement placement = {};
    int walkLimit = kInitialWalkLimit;  // characters walk within -walkLimit..walkLimit on world X

    // Settings
    SettingsBlock settings = {};

    // Frame clock and requests
    int nowStamp = 0;
    int prevStamp = 0;
    uint8_t quitRequested = 0;
    uint8_t topmostToggleRequested = 0;

    // Tray
    HMENU trayMenu = nullptr;
    NOTIFYICONDATAW trayIcon = {};

    // Characters 0, 1, 2 and the props that belong to them
    CharacterRecord characters[kCharacterCount] = {};
    CharacterRecord props[kCharacterCount] = {};

    // Per-character bookkeeping of the behaviour
    int requestedAnim[kCharacterCount] = {-1, -1, -1};
    int requestedItemAnim[kCharacterCount] = {-1, -1, -1};
    int remainingTime[kCharacterCount] = {};  // ms left; -1 = no limit
    int phase[kCharacterCount] = {Phase_Decide, Phase_Decide, Phase_Decide};
    int lastPhase[kCharacterCount] = {};
    // Who belongs to each character's group, recorded when the group forms: one bit per
    // character, its own bit included (a character on its own has only that). Members share one x,
    // but so can a character that an order left in its group's motion where a group forms later,
    // so membership is read from here, never from positions.
    uint8_t groupMembers[kCharacterCount] = {1, 2, 4};
    uint8_t avoiding[kCharacterCount] = {};
    uint8_t selected[kCharacterCount] = {};
    int grabX[kCharacterCount] = {};

    int actionTimes[ActionTime_Count] = {};  // milliseconds

    // Mouse, sampled once per frame
    int mouseX = 0, mouseY = 0;
    int mouseButtons = 0;  // bit 0 left, bit 1 right, bit 2 middle, as sampled
    uint8_t mouseOnWindow = 1;  // the top-level window under the cursor is ours, as sampled
    MouseButtonState left = {}, right = {}, middle = {};

    // Mouse interaction
    int interactionMode = InteractionMode_Idle;
    int menuCentre[2] = {};
    MenuButton menuButtons[4] = {};  // top, right, bottom, left
};

// The settings every start begins with, before option.data is looked at.
void SetDefaultSettings(SettingsBlock* settings);

// The frame's elapsed milliseconds. The kit's counter has 31 bits, so the difference is taken
// modulo 2^31: a frame across the wrap measures its true length instead of about 2^31 ms.
float ElapsedMs(const AppState& app);
// The same difference as an integer, for countdowns (remaining - elapsed).
int ElapsedMsInt(const AppState& app);

// The longest frame that movement takes at its full length. A frame after a stall (a modal menu
// or message box, a stopped or sleeping machine) may last seconds; moved by all of it, a standby
// would carry the character far past the walking limit, where its endless activity starts, and a
// group drift would throw the group across the range. With the cap no step of a standby is longer
// than the stretch it stops short of its target (3 units running against 20, at most 1 walking
// against 1), so it never passes the target; walks are clamped at theirs, and a drift moves at
// most 1 unit. Timers, turns and animations keep the real elapsed time.
const int kMaxMovementMs = 100;
// The frame's elapsed milliseconds for movement: ElapsedMs, at most kMaxMovementMs.
float MovementMs(const AppState& app);
