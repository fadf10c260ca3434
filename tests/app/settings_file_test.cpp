// option.data: the default file's bytes, and what files of other versions and lengths give.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The expected bytes of a file written from the defaults; the cases below show the first four
// bytes are the version word, 3.
const Bytes kDefaultFile = {3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0,
                            1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The process id in the name keeps runs that happen at the same time from sharing a file.
std::string temp_path(const char* name) {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "tovaluna-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// An empty vector skips the write, so the file is still created, with length zero. A failed ASSERT
// here returns from this helper only, not from the calling test.
void write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    if (!bytes.empty()) {
        ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    }
    std::fclose(f);
}

// Gives an empty vector if the file cannot be opened, so a comparison with the expected bytes
// fails instead of crashing.
Bytes read_file(const std::string& path) {
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
    std::fclose(f);
    return bytes;
}

SettingsBlock defaults() {
    SettingsBlock s;
    SetDefaultSettings(&s);
    return s;
}

// A version-3 file whose every field differs from its default.
Bytes changed_file() {
    return {3, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 9, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
}

// Must stay in step with changed_file: the same fields, with the values that file holds.
SettingsBlock changed_block() {
    SettingsBlock s = defaults();
    s.monitorIndex = 2;
    s.show[0] = 0;
    s.show[2] = 0;
    s.actionFrequency = 2;
    s.cameraHeight = 0;
    s.cameraDistance = 6;
    s.loadingScreen = 0;
    s.alwaysOnTop = 2;
    return s;
}

// Needs n no larger than bytes.size(); it takes the first n bytes to make a cut-short file.
Bytes first(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + n);
}

TEST(SettingsFile, DefaultFileHoldsExactlyTheDefaultBytesAndReadsBack) {
    const std::string path = temp_path("default.data");
    ASSERT_EQ(0, WriteSettingsFile(path.c_str(), defaults()));
    EXPECT_EQ(kDefaultFile, read_file(path));

    // Starts from values that all differ from the defaults, so any field the read left untouched
    // would show up in the memcmp.
    SettingsBlock s = changed_block();
    ReadSettingsFile(path.c_str(), &s);
    const SettingsBlock d = defaults();
    EXPECT_EQ(0, std::memcmp(&d, &s, sizeof(s)));
    DeleteFileA(path.c_str());
}

TEST(SettingsFile, FileThatCannotBeCreatedIsReported) {
    // The folder named in the path does not exist, so the file cannot be created.
    EXPECT_EQ(-1, WriteSettingsFile(temp_path("no-such-folder\\option.data").c_str(), defaults()));
}

SettingsBlock with_monitor(SettingsBlock s, int monitorIndex) {
    s.monitorIndex = monitorIndex;
    return s;
}

TEST(SettingsFile, WhatEachFileGives) {
    // Every case starts from the defaults with monitor index 5, which shows whether the index was
    // set back to 0, kept, or taken from the file.
    const SettingsBlock start = with_monitor(defaults(), 5);
    // Each cut-short case keeps the fields that lie wholly before the cut from the file. The
    // blocks below build on one another in file order.
    SettingsBlock cutAfterShowFlags = defaults();
    cutAfterShowFlags.monitorIndex = 2;
    cutAfterShowFlags.show[0] = 0;
    cutAfterShowFlags.show[2] = 0;
    SettingsBlock cutAfterCameraHeight = cutAfterShowFlags;
    cutAfterCameraHeight.actionFrequency = 2;
    cutAfterCameraHeight.cameraHeight = 0;
    SettingsBlock cutInsideCameraHeight = cutAfterCameraHeight;
    cutInsideCameraHeight.cameraHeight = 1;
    // Only the version word changes; the remaining bytes are those of a valid version-3 file.
    Bytes version2 = changed_file();
    version2[0] = 2;
    Bytes longer = changed_file();
    longer.insert(longer.end(), {7, 7, 7, 7});

    struct Case {
        const char* what;
        Bytes file;
        SettingsBlock expected;
    };
    const Case cases[] = {
        {"every field from the file", changed_file(), changed_block()},
        {"extra bytes after the block are not read", longer, changed_block()},
        {"another version: only the monitor index goes to 0", version2, defaults()},
        {"empty file", Bytes(), defaults()},
        {"version word cut short", {3, 0}, defaults()},
        {"version only: every field keeps what it held", first(changed_file(), 4), start},
        {"cut inside the monitor index", first(changed_file(), 6), start},
        {"cut after the show flags", first(changed_file(), 12), cutAfterShowFlags},
        {"cut after the camera height", first(changed_file(), 20), cutAfterCameraHeight},
        {"cut inside the camera height: it keeps its default", first(changed_file(), 18), cutInsideCameraHeight},
    };
    const std::string path = temp_path("case.data");
    for (const Case& c : cases) {
        write_file(path, c.file);
        // Each case reads into the same start block, so a monitor index of 5 afterwards means the
        // read left it alone.
        SettingsBlock s = start;
        ReadSettingsFile(path.c_str(), &s);
        EXPECT_EQ(c.expected.monitorIndex, s.monitorIndex) << c.what;
        // Compares only the three show flags. The reserved field is checked on its own.
        EXPECT_EQ(0, std::memcmp(c.expected.show, s.show, 3)) << c.what;
        EXPECT_EQ(0, s.reserved) << c.what << ": the reserved byte is never read";
        EXPECT_EQ(c.expected.actionFrequency, s.actionFrequency) << c.what;
        EXPECT_EQ(c.expected.cameraHeight, s.cameraHeight) << c.what;
        EXPECT_EQ(c.expected.cameraDistance, s.cameraDistance) << c.what;
        EXPECT_EQ(c.expected.loadingScreen, s.loadingScreen) << c.what;
        EXPECT_EQ(c.expected.alwaysOnTop, s.alwaysOnTop) << c.what;
    }
    DeleteFileA(path.c_str());
}

TEST(SettingsFile, FileThatCannotBeOpenedSetsOnlyTheMonitorIndex) {
    // A folder of that name exists but cannot be opened as a file.
    const std::string path = temp_path("folder.data");
    // Opening a directory as a file fails, so this exercises the read's path for a file that
    // cannot be opened.
    CreateDirectoryA(path.c_str(), nullptr);
    SettingsBlock s = changed_block();
    ReadSettingsFile(path.c_str(), &s);
    SettingsBlock expected = changed_block();
    expected.monitorIndex = 0;
    EXPECT_EQ(0, std::memcmp(&expected, &s, sizeof(s)));
    RemoveDirectoryA(path.c_str());
}

}  // namespace
