// The kit's allocator (tagged with source file and line) and byte helpers. Counts of live blocks
// let tests prove that nothing leaks.
#pragma once

#include <cstddef>

// `file` names the requesting source file. The tally by kind keeps that pointer (not a copy) for
// the rest of the run, after the block is freed too, so it must live as long as the program: a
// string literal such as __FILE__ (the macros below pass it), never a built or freed text. The
// same holds for the other entries that take a file.
void* kit_alloc(size_t size, const char* file, int line);   // null on failure or size 0
void* kit_alloc_zeroed(size_t size, const char* file, int line);  // the same, every byte 0
// Null block allocates; on failure returns null and the old block stays valid.
void* kit_realloc(void* block, size_t size, const char* file, int line);
void kit_free(void* block);                                 // null is harmless

void kit_memory_fill(void* destination, int value, size_t size);
void kit_memory_copy(void* destination, const void* source, size_t size);
void kit_memory_move(void* destination, const void* source, size_t size);  // the ranges may overlap
int kit_memory_compare(const void* a, const void* b, size_t size);  // 0 when equal

size_t kit_memory_live_blocks(void);
size_t kit_memory_live_bytes(void);

// Live blocks and bytes by the source file their requests named (its name without folders), the
// largest first. Writes at most `capacity` kinds and returns how many were written; requests from
// more source files than the tally keeps (a few hundred) are counted under "other".
struct KitMemoryKind {
    const char* source;
    size_t bytes;
    size_t blocks;
};
int kit_memory_live_by_kind(KitMemoryKind* kinds, int capacity);
// One line for the log: the live total and the `count` largest kinds ("name bytes/blocks, ...").
// Returns the text's length (it is cut to `capacity` - 1).
int kit_memory_describe_live(char* text, size_t capacity, int count);
// Test hook: make the next `count` allocations fail (0 restores normal behaviour).
void kit_memory_fail_next(int count);
// Test hook: make the next allocation requested from a source file whose path ends with
// `fileSuffix` fail, whatever thread asks (null restores normal behaviour). The text must outlive
// the request.
void kit_memory_fail_from(const char* fileSuffix);
// Test hook: let `successes` allocations through, then fail exactly one (-1 switches it off).
void kit_memory_fail_after(int successes);
// 1 while the failure that kit_memory_fail_after asked for has not happened yet.
int kit_memory_fail_pending(void);
// Where the last failure that a test hook forced was requested (source file and line).
void kit_memory_last_forced_failure(const char** file, int* line);

#define KIT_ALLOC(size) kit_alloc((size), __FILE__, __LINE__)
#define KIT_ALLOC_ZEROED(size) kit_alloc_zeroed((size), __FILE__, __LINE__)
#define KIT_REALLOC(block, size) kit_realloc((block), (size), __FILE__, __LINE__)
