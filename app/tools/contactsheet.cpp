// contactsheet.exe: every character in every animation at a few times, drawn by the program's own
// kit and model drawing (Direct3D 11, or Direct3D 9 with WINEDLLOVERRIDES=d3d11=d) into one
// picture, for reviewing the art. Runs in a folder that holds media/ as the program does.
//   contactsheet.exe <out.bmp> [times per animation, default 4]
// The sheet has one row per animation (0-10) and, for each character, one column per time
// (fractions 0, 1/n, ..., (n-1)/n of the animation's length). Each cell is a frame of its own,
// with the camera of the program looking at one character, posed and turned as the program shows
// it (facing the viewer, side-on while walking or running), with its prop where the program
// draws one, and a label (character, animation, time). The window's transparent pixels become a
// light grey.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ModelLoading.h"
#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelKitHooks.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_window.h"

namespace {

// A character (about 22 units tall) is about 140 pixels high in a cell.
const int kCellWidth = 192;   // three bytes a pixel keep bitmap rows on four-byte boundaries
const int kCellHeight = 224;
const int kAnimations = 11;
const float kPi = 3.14159265f;
const float kDistance = 2000.0f;  // the program's default camera distance
const float kLookHeight = 12.0f;  // the middle of a character, so a lifted (dangling) body fits

struct Sheet {
    int width = 0, height = 0;
    std::vector<unsigned char> bgr;  // bottom-up rows, as a bitmap file stores them
};

// The prop the program draws with character k in animation a, and the prop's animation; -1 none.
int PropAnimation(int k, int a) {
    switch (k) {
    case 0: return a == 5 || a == 6 ? 0 : a == 8 ? 1 : -1;
    case 1: return a == 5 || a == 6 || a == 7 ? 0 : -1;
    default: return a == 7 ? 0 : -1;
    }
}

bool Walking(int a) { return a >= 1 && a <= 4; }

// Poses a model in animation `a` at `fraction` of its length; the bound slot, or -1.
int Pose(int model, int a, float fraction, float yaw) {
    const int slot = MV1BindAnimSet(model, a, -1, 1);
    if (slot == -1) return -1;
    const float length = MV1GetAnimSlotLength(model, slot);
    MV1SeekAnimSlot(model, slot, length > 0 ? length * fraction : 0.0f);
    MV1SetAnimSlotWeight(model, slot, 1.0f);
    const KitVector origin = {0, 0, 0};
    MV1PlaceModel(model, &origin);
    const KitVector angles = {0, yaw, 0};
    MV1SetModelEulerAngles(model, &angles);
    return slot;
}

// The presented frame (premultiplied) over light grey, into the sheet at cell (column, row).
void CopyCell(Sheet& sheet, int column, int row, const uint32_t* pixels, int width, int height) {
    const unsigned background = 224;
    for (int y = 0; y < kCellHeight && y < height; ++y) {
        const int sy = row * kCellHeight + y;
        unsigned char* out = &sheet.bgr[((size_t)(sheet.height - 1 - sy) * sheet.width + (size_t)column * kCellWidth) * 3];
        for (int x = 0; x < kCellWidth && x < width; ++x) {
            const uint32_t p = pixels[(size_t)y * width + x];
            const unsigned a = p >> 24;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (p >> (8 * c)) & 255;  // blue, green, red
                out[3 * x + c] = (unsigned char)std::min(255u, v + background * (255 - a) / 255);
            }
        }
    }
}

int WriteBitmap(const char* path, const Sheet& sheet) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    const uint32_t stride = (uint32_t)sheet.width * 3;  // a multiple of 4: the cell width is
    const uint32_t bytes = stride * (uint32_t)sheet.height;
    unsigned char header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = (unsigned char)(v >> (8 * i));
    };
    put32(2, 54 + bytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)sheet.width);
    put32(22, (uint32_t)sheet.height);
    header[26] = 1;
    header[28] = 24;
    put32(34, bytes);
    const bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                    std::fwrite(sheet.bgr.data(), 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: contactsheet <out.bmp> [times per animation]\n");
        return 2;
    }
    const int times = argc > 2 ? std::max(1, std::min(8, std::atoi(argv[2]))) : 4;

    MV1InstallKitHooks();
    kit_set_screen_mode(kCellWidth, kCellHeight, 32, 60);
    kit_change_window_mode(1);
    kit_use_transparent_window(1);
    kit_set_run_when_inactive(1);
    kit_set_window_style(4);
    kit_set_transparent_color(0, 100, 0);
    kit_set_clear_color(0, 100, 0);
    if (kit_startup() == -1) {
        std::fprintf(stderr, "contactsheet: the kit did not start\n");
        return 1;
    }
    kit_set_draw_target(KIT_DRAW_TARGET_BACK_SCREEN);
    kit_set_camera_clip_distances(kDistance - 50.0f, kDistance + 50.0f);
    kit_set_projection_center(kCellWidth * 0.5f, kCellHeight * 0.5f);
    kit_set_perspective_camera(0.017453289f);
    kit_set_camera_position_target(KitVector{0, kLookHeight, -kDistance}, KitVector{0, kLookHeight, 0});

    int characters[kCharacterCount], props[kCharacterCount];
    int failures = 0;
    for (int k = 0; k < kCharacterCount; ++k) {
        characters[k] = MV1CreateModelFromFile(kCharacterModelPaths[k]);
        props[k] = MV1CreateModelFromFile(kPropModelPaths[k]);
        for (int model : {characters[k], props[k]}) {
            if (model == -1) {
                ++failures;
                continue;
            }
            // As the program shows them: without outlines.
            for (int i = 0, n = MV1CountMaterials(model); i < n; ++i) {
                MV1SetOutlineThickness(model, i, 0.0f);
                MV1SetOutlineMinPixels(model, i, 0.0f);
            }
        }
    }
    if (failures) std::fprintf(stderr, "contactsheet: %d model(s) did not load\n", failures);

    Sheet sheet;
    sheet.width = kCellWidth * times * kCharacterCount;
    sheet.height = kCellHeight * kAnimations;
    sheet.bgr.assign((size_t)sheet.width * sheet.height * 3, 0);
    for (int a = 0; a < kAnimations; ++a) {
        // The program turns a model by its yaw + pi: pi while facing the viewer, pi/2 walking right.
        const float yaw = Walking(a) ? kPi * 1.5f : 2.0f * kPi;
        for (int k = 0; k < kCharacterCount; ++k) {
            for (int t = 0; t < times; ++t) {
                const float fraction = (float)t / (float)times;
                kit_clear_draw_target(nullptr);
                const int slot = characters[k] != -1 ? Pose(characters[k], a, fraction, yaw) : -1;
                if (slot != -1 && MV1SubmitModelDraw(characters[k]) == -1) ++failures;
                const int propAnim = PropAnimation(k, a);
                int propSlot = -1;
                if (propAnim != -1 && props[k] != -1 && slot != -1) {
                    // A prop plays at its character's play time.
                    propSlot = MV1BindAnimSet(props[k], propAnim, -1, 1);
                    if (propSlot != -1) {
                        MV1SeekAnimSlot(props[k], propSlot, MV1GetAnimSlotLength(characters[k], slot) * fraction);
                        MV1SetAnimSlotWeight(props[k], propSlot, 1.0f);
                        const KitVector origin = {0, 0, 0};
                        MV1PlaceModel(props[k], &origin);
                        const KitVector angles = {0, yaw, 0};
                        MV1SetModelEulerAngles(props[k], &angles);
                        if (MV1SubmitModelDraw(props[k]) == -1) ++failures;
                    }
                }
                kit_draw_text_formatted(4, 2, kit_make_color(60, 60, 60), "%d号  %d  %d/%d", k + 1, a, t, times);
                kit_flip_screen();
                int width = 0, height = 0;
                const uint32_t* pixels = kit_get_presented_pixels(&width, &height);
                if (pixels) CopyCell(sheet, k * times + t, a, pixels, width, height);
                else ++failures;
                if (slot != -1) MV1UnbindAnimSet(characters[k], slot);
                if (propSlot != -1) MV1UnbindAnimSet(props[k], propSlot);
            }
        }
    }
    kit_shutdown();
    if (WriteBitmap(argv[1], sheet) != 0) {
        std::fprintf(stderr, "contactsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("contactsheet: %d x %d, %d failure(s)\n", sheet.width, sheet.height, failures);
    return failures ? 1 : 0;
}
