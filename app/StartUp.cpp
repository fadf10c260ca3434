// LoadSettingsAndPrepareWindow and its monitor enumeration: everything that runs before the kit
// starts. The message boxes here come before any window of ours exists.
#include "app/StartUp.h"

#include <shlwapi.h>

#include "app/Settings.h"
#include "app/WideText.h"
#include "platform/win32/kit_window.h"

const char kWindowTitle[] = "Tovaluna ファンメイド ver2.3.0";

namespace {

const char kFirstRunHint[] = "キャラクターが大きく感じるときは設定でカメラの距離を「遠」に変更してください。";
const char kFirstRunHintCaption[] = "確認";
const char kSaveFailed[] = "設定データの保存に失敗しました。";
const char kSaveFailedCaption[] = "保存に失敗しました。";
const char kWindowModeRefused[] = "ウィンドウモードで起動できませんでした。";
const char kErrorCaption[] = "エラー";

const int kPopupToolWindowStyle = 4;

RECT primary_monitor_rect() {
    const POINT origin = {0, 0};
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcMonitor;
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return screen;
}

}  // namespace

BOOL CALLBACK CollectMonitorRect(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    MonitorRectList* list = reinterpret_cast<MonitorRectList*>(data);
    if (list->count >= (int)list->rects.size()) return FALSE;
    list->rects[list->count++] = *rect;
    return TRUE;
}

int ChooseMonitorIndex(int settingIndex, int enumeratedCount) {
    // A negative index (a damaged file) is treated like one past the end.
    return settingIndex >= 0 && settingIndex < enumeratedCount ? settingIndex : 0;
}

int ScreenHeightForWidth(int width) {
    return (int)(width * 0.28125);
}

void PlaceWindowOnMonitor(const RECT& monitor, int displayWidth, int displayHeight, WindowPlacement* placement) {
    placement->screenWidth = displayWidth;
    placement->screenHeight = ScreenHeightForWidth(displayWidth);
    // Monitors other than the first need not start at (0, 0): they may lie right of, left of
    // (negative x) or above (negative y) it, so both edges come from the monitor's rectangle.
    placement->x = monitor.left;
    placement->y = monitor.top + displayHeight - placement->screenHeight;
}

int LoadSettingsAndPrepareWindow(AppState& app) {
    kit_set_window_title(kWindowTitle);

    MonitorRectList monitors;
    const int reported = GetSystemMetrics(SM_CMONITORS);
    monitors.rects.resize(reported > 0 ? (size_t)reported : 0);
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<LPARAM>(&monitors));

    SettingsBlock& settings = app.settings;
    SetDefaultSettings(&settings);
    if (PathFileExistsW(WideFromCp932(kSettingsFileName).c_str())) {
        ReadSettingsFile(kSettingsFileName, &settings);
    } else {
        ShowMessageBox(kFirstRunHint, kFirstRunHintCaption);
        if (WriteSettingsFile(kSettingsFileName, settings) != 0) {
            ShowMessageBox(kSaveFailed, kSaveFailedCaption);
        }
    }

    // The index must name a rectangle that was really enumerated: a monitor may have gone since
    // the count was taken.
    settings.monitorIndex = ChooseMonitorIndex(settings.monitorIndex, monitors.count);
    const RECT monitor = monitors.count > 0 ? monitors.rects[settings.monitorIndex] : primary_monitor_rect();

    kit_select_display(settings.monitorIndex);
    KitDisplayInfo display = {monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top, 0};
    kit_get_display_info(kit_get_selected_display(), &display);
    WindowPlacement& placement = app.placement;
    PlaceWindowOnMonitor(monitor, display.width, display.height, &placement);

    kit_set_screen_mode(placement.screenWidth, placement.screenHeight, 32, 60);
    if (kit_change_window_mode(1) != 0) {
        // A mascot cannot run full screen: it would cover the user's desktop.
        ShowMessageBox(kWindowModeRefused, kErrorCaption);
        return -1;
    }
    kit_use_transparent_window(1);
    kit_set_run_when_inactive(1);
    kit_set_window_style(kPopupToolWindowStyle);

    // The kit gets the place one pixel higher; WinMain moves the window there once it exists.
    kit_set_main_window_position(placement.x, placement.y - 1);
    return 0;
}
