// Reading and writing option.data with the C run-time's streams.
#include "app/Settings.h"

#include <cstdio>
#include <cstring>

const char kSettingsFileName[] = "option.data";

namespace {

// The block's fields as byte ranges of the 28-byte unit; the reserved byte is never read.
struct BlockField {
    size_t offset, size;
};
const BlockField kBlockFields[] = {
    {offsetof(SettingsBlock, monitorIndex), 4},    {offsetof(SettingsBlock, show) + 0, 1},
    {offsetof(SettingsBlock, show) + 1, 1},        {offsetof(SettingsBlock, show) + 2, 1},
    {offsetof(SettingsBlock, actionFrequency), 4}, {offsetof(SettingsBlock, cameraHeight), 4},
    {offsetof(SettingsBlock, cameraDistance), 4},  {offsetof(SettingsBlock, loadingScreen), 4},
    {offsetof(SettingsBlock, alwaysOnTop), 4},
};

}  // namespace

void ReadSettingsFile(const char* path, SettingsBlock* settings) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        settings->monitorIndex = 0;
        return;
    }
    // An empty or cut version word counts as another version.
    unsigned char versionBytes[4] = {};
    int32_t version = 0;
    if (std::fread(versionBytes, 1, sizeof(versionBytes), file) == sizeof(versionBytes)) {
        std::memcpy(&version, versionBytes, sizeof(version));
    }
    if (version == kSettingsVersion) {
        // Read into a zeroed copy so that a short file never leaves a field half its default
        // and half the file's.
        unsigned char block[sizeof(SettingsBlock)] = {};
        const size_t got = std::fread(block, 1, sizeof(block), file);
        unsigned char* target = reinterpret_cast<unsigned char*>(settings);
        for (const BlockField& field : kBlockFields) {
            if (field.offset + field.size <= got) std::memcpy(target + field.offset, block + field.offset, field.size);
        }
    } else {
        settings->monitorIndex = 0;
    }
    std::fclose(file);
}

int WriteSettingsFile(const char* path, const SettingsBlock& settings) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return -1;
    const int32_t version = kSettingsVersion;
    bool written = std::fwrite(&version, sizeof(version), 1, file) == 1;
    written = written && std::fwrite(&settings, sizeof(settings), 1, file) == 1;
    // The close flushes the buffer: a full disk shows up here.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : -1;
}
