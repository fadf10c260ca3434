// The kit's log file (UTF-8, "kit.log" beside the program) and the on-screen log drawn over each
// presented frame. Safe to call from any thread.
#pragma once

#include "kit_types.h"

// `format` is UTF-8. Our own formatter, identical on every platform: %s (and %ls) takes a wide
// string (const KitWChar*), %hs a narrow UTF-8 string, %c a character code (%hc a byte), plus
// %d %i %u %o %x %X %e %f %g %p %% with the length modifiers hh h l ll z j t L, flags, width and
// precision. Each call ends with exactly one line break (a text already ending in "\n" gets none).
void kit_log_printf(const char* format, ...);
// Writes the UTF-8 text exactly as given (no line break added).
void kit_log_text(const char* text);
// Narrow texts of the application are code page 932; the log converts them to UTF-8.
void kit_log_text_cp932(const char* text);

// Where the log file goes (default: "kit.log" in the executable's folder). Null restores default.
void kit_log_set_file_path(const char* utf8Path);
const char* kit_log_file_path(void);  // UTF-8; valid until the path is next set
void kit_log_close(void);
// Test hook: every finished log text is also handed to the hook (UTF-8), under the log's lock, so
// the hook must not log. Null removes it.
void kit_log_set_hook(void (*hook)(const char* text, void* context), void* context);

// On-screen log. `format` is code page 932 and uses the C library's printf rules.
void kit_screen_log_printf(const char* format, ...);
int kit_screen_log_line_count(void);
// Oldest first, code page 932; null when out of range. The text is a copy that stays valid until
// the same thread's next call.
const char* kit_screen_log_line(int index);
void kit_screen_log_clear(void);
