// Inside the kit's start and end: the steps that kit_startup and kit_shutdown run in order, and
// the parts of the window and screen layers they set up and tear down. Not for the application.
#pragma once

#include <windows.h>

// Registers the window class (once) and creates the main window from the recorded options.
int kit_window_create(void);
void kit_window_destroy(void);
// The message that a loader thread posts to wake the main thread for handed-over device work.
UINT kit_window_job_message(void);
// Lets loader threads wake the main thread through that message.
void kit_window_install_job_wakeup(void);

// The present's window copy (DIB section) and its pacing timer.
int kit_screen_start(int width, int height);
void kit_screen_end(void);
// Repaints the last presented frame into a window that is not layered (WM_PAINT).
void kit_screen_paint(HDC dc);

// Last act of the kit's start: MV1StartModelSystem.
void kit_start_all(void);
// First act of the kit's end: MV1StopModelSystem.
void kit_end_all(void);
// Ends the graphics system: every Model, then every ModelBase, the model shader code, the
// device's objects, then the device itself.
void kit_term_graphics(void);
