// The kit's Direct3D 9 device, the fallback when Direct3D 11 cannot start: d3d9.dll loaded at run
// time, a windowed device on a hidden window of its own (never presented: the main window shows
// the frame through the layered-window copy), its capabilities, and the off-screen screen targets that the kit draws
// into and reads back at every present. Made without D3DCREATE_MULTITHREADED: every device call
// stays on the main thread.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "platform/core/kit_types.h"
#include "platform/win32/kit_graphics.h"

struct KitD3D9Device {
    HMODULE library;                      // d3d9.dll
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    D3DCAPS9 caps;
    int width, height;                    // screen size
    IDirect3DSurface9* screenSurface;     // the back buffer: A8R8G8B8 render target
    IDirect3DSurface9* depthSurface;      // D24S8, screen size
    IDirect3DSurface9* readbackSurface;   // system-memory copy of the back buffer, read at present
    int inScene;                          // BeginScene has been called and EndScene not yet
};

extern KitD3D9Device kit_d3d9;
// The model system's brightness volume (128^3, X8R8G8B8, default pool), made by the model system
// after the device starts and released by kit_d3d9_end; null when not made.
extern IDirect3DVolumeTexture9* kit_d3d9_brightness_volume;
// The device supports vertex and pixel shader model 3.0 (both cleared unless both are).
extern int kit_d3d9_has_vs3;
extern int kit_d3d9_has_ps3;

// Loads d3d9.dll, makes a HAL device (hardware vertex processing, else software) with the screen
// targets; the main window is not the device's. 0, or -1 with everything released.
int kit_d3d9_start(HWND window, int width, int height);
void kit_d3d9_end(void);
// The device exists and is not lost.
int kit_d3d9_device_valid(void);
// When the device was lost and can be reset now: releases the default-pool objects, resets the
// device and restores everything (model buffers through the model system). 0 when the device is
// usable, 1 while it stays lost, -1 without a device. The screen clear calls it every frame.
int kit_d3d9_recover_device(void);
// Tests only: the device behaves as lost (nothing draws) until the next recovery resets it.
void kit_d3d9_simulate_device_loss_for_tests(void);
// Shader model 2.0 or better for both vertex and pixel shaders.
int kit_d3d9_supports_shaders(void);
int kit_d3d9_max_texture_size(void);
int kit_d3d9_clear_screen(KitColor color);
int kit_d3d9_read_screen(KitScreenPixelSink sink, void* context);
// Makes sure a scene is open (drawing needs one); kit_d3d9_end_scene closes it before a present.
void kit_d3d9_begin_scene(void);
void kit_d3d9_end_scene(void);
