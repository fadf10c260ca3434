// The kit's log file (UTF-8, "kit.log" beside the program) and the on-screen log drawn over each
// presented frame. Safe to call from any thread.
#pragma once

#include "kit_types.h"

// `format` is UTF-8. Our own formatter, identical on every platform: %s takes a wide string
// (const KitWChar*), %hs a narrow UTF-8 string, plus %d %i %u %x %X %ld %lld %zu %f %g %p %c %%,
// with flags, width and precision. Each call ends with exactly one line break (a trailing "\n" in
// the format is not doubled).
void kit_log_printf(const char* format, ...);
// Writes the UTF-8 text exactly as given (no line break added).
void kit_log_text(const char* text);
// Narrow texts of the application are code page 932; the log converts them to UTF-8.
void kit_log_text_cp932(const char* text);

// Where the log file goes (default: "kit.log" in the executable's folder). Null restores default.
void kit_log_set_file_path(const char* utf8Path);
const char* kit_log_file_path(void);
void kit_log_close(void);
// Test hook: every finished log text is also handed to the hook (UTF-8).
void kit_log_set_hook(void (*hook)(const char* text, void* context), void* context);

// On-screen log. `format` is code page 932 and uses the C library's printf rules.
void kit_screen_log_printf(const char* format, ...);
int kit_screen_log_line_count(void);
const char* kit_screen_log_line(int index);  // oldest first, code page 932
void kit_screen_log_clear(void);
