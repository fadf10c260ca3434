// See WideText.h.
#include "app/WideText.h"

#include <windows.h>

std::wstring WideFromCp932(const char* text) {
    // With length -1 the count includes the terminating null, and invalid bytes make it 0, so a
    // count of 1 means an empty text.
    const int count = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (count <= 1) return std::wstring();
    std::wstring wide((size_t)count, L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, &wide[0], count);
    // Drops the terminating null that the second conversion wrote into the last slot.
    wide.resize((size_t)count - 1);
    return wide;
}

int ShowMessageBox(const char* text, const char* caption) {
    return MessageBoxW(nullptr, WideFromCp932(text).c_str(), WideFromCp932(caption).c_str(), MB_OK);
}
