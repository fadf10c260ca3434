// The in-memory form of option.data's settings block. Free of Windows headers, so that the
// settings reader also builds natively (its fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>

const int kCharacterCount = 3;

// The in-memory copy of option.data's 28-byte block, in file order; its bytes are the file's.
struct SettingsBlock {
    int32_t monitorIndex;
    uint8_t show[kCharacterCount];  // non-zero: character k (and its prop) is shown
    uint8_t reserved;
    int32_t actionFrequency;  // 0, 1 or 2
    int32_t cameraHeight;     // 0, 1 or 2
    int32_t cameraDistance;   // 0 (nearest) to 6 (farthest)
    int32_t loadingScreen;    // non-zero: the loading screen is shown
    int32_t alwaysOnTop;      // 0 not topmost, 1 topmost, other: z-order left as created
};
static_assert(sizeof(SettingsBlock) == 28, "option.data holds the block as 28 bytes");
static_assert(offsetof(SettingsBlock, show) == 4 && offsetof(SettingsBlock, actionFrequency) == 8 &&
                  offsetof(SettingsBlock, alwaysOnTop) == 24,
              "the block's fields lie at their file offsets minus 4");
