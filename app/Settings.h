// option.data: the 32-byte settings file in the working folder (version word 3, then the
// 28-byte SettingsBlock, little-endian). Reading and writing only; what the values do is up to
// the start-up, the camera and the loading.
#pragma once

#include "app/SettingsBlock.h"

extern const char kSettingsFileName[];  // "option.data"
const int32_t kSettingsVersion = 3;

// Reads an existing settings file over `settings`, which holds the defaults. A file that cannot
// be opened or holds another version changes only the monitor index (to 0). A version-3 file
// shorter than 32 bytes gives each field whose bytes are all present its file value; the other
// fields keep what they held.
void ReadSettingsFile(const char* path, SettingsBlock* settings);

// Creates the file with the version and the block. 0, or -1 when it could not be created or not
// be written completely (a partial file may be left behind).
int WriteSettingsFile(const char* path, const SettingsBlock& settings);
