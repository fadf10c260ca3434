// The kit's graphics system: choosing the back-end at start (Direct3D 11 first, Direct3D 9 when
// Direct3D 11 cannot start), and one thin dispatch function per operation that the window layer
// needs from it. The back-ends' own functions carry their name (kit_d3d11_*, kit_d3d9_*).
#pragma once

#include <windows.h>

#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_types.h"

// Which back-ends kit_startup may try. Tests choose one without touching the environment.
enum {
    KIT_GRAPHICS_CHOICE_AUTO = 0,        // Direct3D 11, else Direct3D 9
    KIT_GRAPHICS_CHOICE_D3D9_ONLY = 1,
    KIT_GRAPHICS_CHOICE_D3D11_ONLY = 2,
};
void kit_set_graphics_choice_for_tests(int choice);

// Creates the device and the off-screen screen targets (width x height, 32-bit) for `window`,
// sets kit_graphics_api, kit_hardware_graphics_ready, kit_max_texture_size and
// kit_shaders_available. 0, or -1 when no back-end could start (the facts are then all 0).
int kit_graphics_start(HWND window, int width, int height);
// Releases everything of the device and clears the facts.
void kit_graphics_end(void);
// A live device that can draw now (not lost, not removed).
int kit_graphics_device_valid(void);
// Re-creates a removed Direct3D 11 device on the same screen and brings everything back in this
// order: the model system's buffers, input layouts and shader objects and the kit's 2D objects and
// graph textures are released with the old device; the new device gets the kit's shaders and the
// brightness volume; the graphs flagged discard-on-reset are deleted and every other graph gets
// its texture again; then MV1RestoreTextures, MV1BuildAllBaseVertexBuffers (0) and every state
// re-applied. The screen clear runs it when it finds the device removed. 0, or -1 when no device
// could be made again.
int kit_restore_graphics(void);

// Clears the screen targets (colour and depth). 0 or -1.
int kit_graphics_clear_screen(KitColor color);
// Ends the frame's drawing and hands the back buffer's pixels to `sink` (rows top first; B,G,R,A
// bytes, or R,G,B,A when `rgbaOrder`). The pixels are valid only during the call. 0 or -1.
typedef void (*KitScreenPixelSink)(const void* pixels, int pitch, int width, int height, int rgbaOrder,
                                   void* context);
int kit_graphics_read_screen(KitScreenPixelSink sink, void* context);
// The read of a present. Direct3D 11 hands over the frame of the last present (this one when none
// is waiting) so that the read does not wait for the device; Direct3D 9 reads this frame. 0 or -1.
int kit_graphics_read_screen_for_present(KitScreenPixelSink sink, void* context);
// Hands over a frame that a present left waiting: 1 done, 0 none waiting, -1 failure.
int kit_graphics_read_pending_present(KitScreenPixelSink sink, void* context);
// The camera changed: the back-end takes the kit's view and projection.
void kit_graphics_apply_camera(void);
