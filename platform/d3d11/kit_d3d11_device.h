// The kit's Direct3D 11 device: d3d11.dll loaded at run time (so that a machine without it falls
// back to Direct3D 9), the device and its immediate context, and the off-screen screen targets
// that the kit draws into and reads back at every present (no swap chain: the window shows the
// frame through the layered-window copy). The immediate context is used on the main thread only.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include "platform/core/kit_types.h"
#include "platform/win32/kit_graphics.h"

struct KitD3D11Device {
    HMODULE library;                     // d3d11.dll
    ID3D11Device* device;
    ID3D11DeviceContext* context;        // immediate context (main thread)
    D3D_FEATURE_LEVEL featureLevel;
    int width, height;                   // screen size
    DXGI_FORMAT screenFormat;            // B8G8R8A8_UNORM, or R8G8B8A8_UNORM where BGRA cannot be drawn to
    ID3D11Texture2D* screenTexture;      // the back buffer
    ID3D11RenderTargetView* screenTarget;
    ID3D11Texture2D* depthTexture;       // D24_UNORM_S8_UINT, screen size
    ID3D11DepthStencilView* depthTarget;
    ID3D11Texture2D* readbackTexture;    // staging copy of the back buffer, read at once
    // Staging copies for presents: each present copies its frame into one and reads the other,
    // written one present earlier, which the device has finished long since, so that the read
    // never waits for the device. A frame reaches the window one present late.
    ID3D11Texture2D* presentCopies[2];
    int presentNext;                     // the copy the next present writes
    int presentPending;                  // a copy written and not read yet, -1 none
};

extern KitD3D11Device kit_d3d11;

// Loads d3d11.dll and makes a hardware device of feature level 11_0, 10_1 or 10_0 (the model
// shaders are shader model 4.0) with the screen targets. 0, or -1 with everything released.
int kit_d3d11_start(int width, int height);
void kit_d3d11_end(void);
// The device exists and has not been removed.
int kit_d3d11_device_valid(void);
// Tests only: the device counts as removed from now on, as after a driver fault, until it is made
// again (the next screen clear re-creates it through kit_restore_graphics).
void kit_d3d11_remove_device_for_tests(void);
// Largest texture edge of the device's feature level.
int kit_d3d11_max_texture_size(void);
int kit_d3d11_clear_screen(KitColor color);
int kit_d3d11_read_screen(KitScreenPixelSink sink, void* context);
// A present's read: copies this frame and hands over the one the last present copied (this one
// at once when none is waiting). 0 or -1.
int kit_d3d11_read_screen_for_present(KitScreenPixelSink sink, void* context);
// Hands over a frame still waiting in its copy: 1 done, 0 none waiting, -1 failure.
int kit_d3d11_read_pending_present(KitScreenPixelSink sink, void* context);
