// Entry point of the mascot. For now the program only starts and ends; the window, tray and
// characters are added piece by piece.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
