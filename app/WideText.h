// The application's texts are code page 932 bytes (its sources are compiled with
// -fexec-charset=CP932). Windows receives them as UTF-16, converted straight from code page 932
// and handed to the wide functions, so that they read the same on a Windows of any code page; on
// a Japanese Windows nothing changes.
#pragma once

#include <string>

// `text` (code page 932) as UTF-16; empty when it is not valid code page 932.
std::wstring WideFromCp932(const char* text);
// A modal message box with no owner window and an OK button.
int ShowMessageBox(const char* text, const char* caption);
