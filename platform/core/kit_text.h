// Character codes: conversion between code page 932, UTF-8 and UTF-16 (identical results on Windows,
// where the system converts, and natively, where tables built from iconv and a strict UTF-8 codec
// do), and the 7-bit text packing used for data blocks embedded in the program.
#pragma once

#include "kit_types.h"

// Sets up the conversion tables and the kit's default multibyte code (932). Idempotent.
void kit_init_char_code_settings(void);
int kit_default_char_code(void);  // 932

// Converts zero-terminated `source` in `sourceCode` into `out` in `outCode` (932, 65001 or 1200).
// `outBytes` is the room in bytes; the result is always terminated (a wide result with a 16-bit 0).
// Returns the bytes written without the terminator, or -1 on an invalid sequence or lack of room
// (the output then holds an empty string).
int kit_convert_string_char_code(const void* source, int sourceCode, void* out, int outBytes, int outCode);
// Converts zero-terminated `source` in code page 932 or UTF-8 into UTF-16, putting U+FFFD in place
// of every broken character instead of failing; the result has at most one unit per source byte.
// `replaced` (if given) receives the number of replacements. Returns the bytes written without
// the terminator, or -1 on lack of room or a bad argument (the output then holds an empty string).
int kit_convert_to_wide_replacing(const char* source, int sourceCode, KitWChar* out, int outBytes, int* replaced);

// The 7-bit text packing: a 5-symbol length header, then every 7 input bytes become 8 output bytes in
// 0x01..0x80 (a last group of r bytes becomes r + 1), so the block is a zero-terminated text that can
// be embedded as a string literal. Unpacking may be done in place (out == packed).
// Returns the unpacked byte count, or -1 on a malformed block (then nothing is written).
int kit_unpack_text_blob(const char* packed, void* out);
// Build-time side: packs `size` bytes (at most INT_MAX); returns the packed length (without
// terminator) written to `out`, which must hold kit_packed_text_size(size) + 1 bytes; 0 when refused.
size_t kit_packed_text_size(size_t size);
size_t kit_pack_text_blob(const void* data, size_t size, char* out);
