// File streams and path operations on wide (UTF-16) paths. On every platform '/' and '\\' both
// separate and "X:" starts an absolute path; full paths are written with the platform's separator.
// Natively the kit converts paths to UTF-8 for the C library. Path operations give 0 or -1 (an
// output that does not fit fails and is left empty).
#pragma once

#include "kit_types.h"

typedef intptr_t KitFile;  // 0 = no file

// Opens a file for reading; the three further arguments are always (0, 1, 0) and are ignored.
// A relative path is resolved against the current directory. Gives 0 on failure.
KitFile kit_file_open(const KitWChar* path, int arg1 = 0, int arg2 = 1, int arg3 = 0);
int kit_file_seek(KitFile file, int64_t offset, int origin);  // origin: SEEK_SET/SEEK_CUR/SEEK_END
int64_t kit_file_tell(KitFile file);
size_t kit_file_read(void* buffer, size_t size, KitFile file);  // bytes read
int kit_file_close(KitFile file);

// Absolute form of `path`; a relative path is resolved against `baseFolder` (or the current
// directory when null). `.` and `..` are folded. `outChars` counts KitWChar units including the end.
int kit_make_full_path(const KitWChar* path, const KitWChar* baseFolder, KitWChar* out, int outChars);
// `path` relative to `baseFolder` (or the current directory when null); "." for the folder itself;
// -1 when the two lie on different drives or shares.
int kit_make_relative_path(const KitWChar* path, const KitWChar* baseFolder, KitWChar* out, int outChars);
// Splits a path into folder (up to and including the last separator or drive colon, empty when
// there is none; may be null), file name with extension (may be null) and name without extension
// (cut at the last full stop of the file name; may be null); each output holds `outChars` units.
int kit_split_file_path(const KitWChar* path, KitWChar* outFolder, KitWChar* outFileName, KitWChar* outNameNoExt,
                        int outChars);
int kit_get_current_directory(KitWChar* out, int outChars);

// Wide string helpers used across the kit and the model system.
size_t kit_wide_length(const KitWChar* text);
int kit_wide_string_compare(const KitWChar* a, const KitWChar* b);  // 0 when equal
