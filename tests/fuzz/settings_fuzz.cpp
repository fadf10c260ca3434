// Fuzz target: the reader of option.data on arbitrary files. Whatever the bytes, the reader keeps
// to its 32 bytes, never touches memory outside the block, and a version-3 file gives each field
// whose bytes are all present its file value while every other field keeps its default.
// fuzz-sources: app/Settings.cpp
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Settings.h"

namespace {

SettingsBlock Defaults() {
    SettingsBlock s = {};
    s.monitorIndex = 7;
    s.show[0] = s.show[1] = s.show[2] = 1;
    s.reserved = 0x5A;
    s.actionFrequency = 1;
    s.cameraHeight = 1;
    s.cameraDistance = 1;
    s.loadingScreen = 1;
    s.alwaysOnTop = 1;
    return s;
}

const std::string& ScratchPath() {
    static const std::string path = "/dev/shm/settings_fuzz." + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const SettingsBlock defaults = Defaults();
    SettingsBlock s = defaults;
    ReadSettingsFile(ScratchPath().c_str(), &s);

    int32_t version = 0;
    if (size >= 4) std::memcpy(&version, data, 4);
    const unsigned char* got = reinterpret_cast<const unsigned char*>(&s);
    const unsigned char* def = reinterpret_cast<const unsigned char*>(&defaults);
    if (s.reserved != defaults.reserved) abort();  // the reserved byte is never read
    if (version != kSettingsVersion) {
        SettingsBlock expect = defaults;
        expect.monitorIndex = 0;
        if (std::memcmp(&expect, &s, sizeof s) != 0) abort();
        return 0;
    }
    // Fields of the block by their offsets: 4-byte ints, three show bytes.
    const size_t fields[][2] = {{0, 4}, {4, 1}, {5, 1}, {6, 1}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}};
    for (const auto& field : fields) {
        const bool present = 4 + field[0] + field[1] <= size;
        const unsigned char* want = present ? data + 4 + field[0] : def + field[0];
        if (std::memcmp(got + field[0], want, field[1]) != 0) abort();
    }
    return 0;
}

#ifdef FUZZ_MAKE_SEEDS
// Seeds: files our own writer makes, with the defaults and with every field changed.
extern "C" int FuzzMakeSeeds(const char* folder) {
    SettingsBlock a = Defaults();
    SettingsBlock b = {};
    b.monitorIndex = 2;
    b.show[1] = 1;
    b.actionFrequency = 2;
    b.cameraHeight = 2;
    b.cameraDistance = 6;
    b.alwaysOnTop = 0;
    int n = 0;
    for (const SettingsBlock& s : {a, b}) {
        const std::string path = std::string(folder) + "/seed" + std::to_string(n++);
        if (WriteSettingsFile(path.c_str(), s) != 0) return -1;
    }
    return 0;
}
#endif
