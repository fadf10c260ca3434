// The loading screen: its images, geometry, colours, caption, bar and icon motion and the click.
#include "app/LoadingScreen.h"

#include "app/FrameLoop.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_clock.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_log.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_graph.h"
#include "platform/win32/kit_window.h"

namespace {

const int kBarTop = 250, kBarBottom = 270;          // the bar's frame
const int kBarInnerTop = 252, kBarInnerBottom = 268;  // its background and fill
const int kCaptionY = 272;
const char kCaption[] = "3Dモデルファイルを読み込んでいます";

struct LoadingImages {
    HandleValue title;
    HandleValue icons[3];  // icons 1, 2, 3
};

LoadingImages LoadImages() {
    LoadingImages images;
    images.title = kit_load_graph("media/load/title.bmp", 0);
    const char* paths[3] = {"media/load/sd1.png", "media/load/sd2.png", "media/load/sd3.png"};
    const char* failures[3] = {"アイコン1読み込み失敗\n", "アイコン2読み込み失敗\n", "アイコン3読み込み失敗\n"};
    for (int i = 0; i < 3; ++i) {
        images.icons[i] = kit_load_graph(paths[i], 0);
        if (images.icons[i] == -1) kit_screen_log_printf("%s", failures[i]);
    }
    return images;
}

void DeleteImages(const LoadingImages& images) {
    kit_delete_graph(images.title);
    for (HandleValue icon : images.icons) kit_delete_graph(icon);
}

KitColor Mint() {
    return kit_make_color(72, 206, 180);
}

KitColor White() {
    return kit_make_color(255, 255, 255);
}

}  // namespace

LoadingScreenState LoadingScreenStart(int screenWidth, int shownCharacters) {
    LoadingScreenState s = {};
    s.left = (int)((screenWidth - kLoadingPanelWidth) * 0.5);
    s.total = 2 * shownCharacters;
    return s;
}

int LoadingScreenAdvance(LoadingScreenState& s, int pending) {
    // The goal grows by an equal share for every finished load; with nothing queued there is no
    // share to give, and the bar only fills once nothing is pending.
    int goal = kLoadingPanelWidth;
    if (pending != 0) {
        const int share = s.total > 0 ? (int)((unsigned)kLoadingPanelWidth / (unsigned)s.total) : 0;
        goal = (s.total - pending) * share;
    }
    const int step = pending > 0 ? 1 : 2;
    if (goal > s.bar) s.bar += step;
    else if (pending == 0) return 1;
    if (goal > s.offset) s.offset = s.offset >= kLoadingIconStop ? kLoadingIconStop : s.offset + step;
    return 0;
}

void LoadingScreenClick(LoadingScreenState& s, MouseButtonState& left, int now) {
    const int iconLeft = s.left + s.offset;
    if (left.pressed && iconLeft < left.pressX && left.pressX < iconLeft + kLoadingIconSize &&
        kLoadingIconY + 1 <= left.pressY && left.pressY <= kLoadingIconY + kLoadingIconSize - 1) {
        left.pressed = 0;
        s.clicked = true;
        s.clickTime = now;
    }
    // The same 31-bit difference as the frame clock, so a wrap of the counter cannot keep it.
    if (s.clicked && (int)(((uint32_t)now - (uint32_t)s.clickTime) & 0x7FFFFFFFu) >= kLoadingClickShowMs) {
        s.clicked = false;
    }
}

int LoadingScreenIcon(const LoadingScreenState& s, int pending) {
    if (pending == 0) return LoadingIcon_Done;
    return s.clicked ? LoadingIcon_Clicked : LoadingIcon_Pending;
}

void RunLoadingScreen(AppState& app) {
    int shown = 0;
    for (int k = 0; k < kCharacterCount; ++k) shown += app.settings.show[k] != 0;
    LoadingScreenState s = LoadingScreenStart(app.placement.screenWidth, shown);
    const LoadingImages images = LoadImages();
    const int left = s.left;
    for (;;) {
        // The pump also runs the device work of the loader threads: it must run every pass.
        kit_pump_messages();
        kit_clear_draw_target(nullptr);
        SampleMouse(app);
        kit_draw_rectangle(left, 0, left + kLoadingPanelWidth, kLoadingPanelHeight, White(), 1);
        kit_draw_graph_at(left, 0, images.title, 0);
        kit_draw_rectangle(left, kBarTop, left + kLoadingPanelWidth, kBarBottom, Mint(), 1);
        kit_draw_rectangle(left, kBarInnerTop, left + kLoadingPanelWidth, kBarInnerBottom, White(), 1);
        const int pending = kit_get_async_load_count();
        if (LoadingScreenAdvance(s, pending) != 0) break;
        kit_draw_rectangle(left, kBarInnerTop, left + s.bar, kBarInnerBottom, Mint(), 1);
        kit_draw_text_formatted(left, kCaptionY, Mint(), "%s", kCaption);
        LoadingScreenClick(s, app.left, kit_get_time_ms());
        const HandleValue icon = images.icons[LoadingScreenIcon(s, pending) - 1];
        kit_draw_graph_stretched(left + s.offset, kLoadingIconY, left + s.offset + kLoadingIconSize,
                                 kLoadingIconY + kLoadingIconSize, icon, 1);
        kit_flip_screen();
    }
    DeleteImages(images);
}
