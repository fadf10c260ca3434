// Background loading: the on/off flag, queued load records run by loader threads (at most 32, lowest
// priority, oldest first), the pending-load count, the hand-over of device work from loader threads
// to the main thread, and the kit's critical sections.
#pragma once

#include "kit_types.h"

struct AsyncLoadRecord;
typedef void (*KitAsyncJobFn)(AsyncLoadRecord* record);

// A queued load. The caller sets `job`; the kit sets `slot` when the record is queued.
struct AsyncLoadRecord {
    KitAsyncJobFn job;
    int slot;                 // handed to kit_begin_handle_async
    size_t dataSize;          // room for packed parameters
    unsigned char* data;      // packed parameters (points into the record's own allocation)
};

void kit_enable_async_loading(int on);
int kit_async_loading_enabled(void);

AsyncLoadRecord* kit_new_async_load_record(size_t dataSize);
void kit_free_async_load_record(AsyncLoadRecord* record);  // for a record that could not be queued
int kit_queue_async_load(AsyncLoadRecord* record);         // 0 queued, -1 failed (caller frees)
int kit_get_async_load_count(void);                        // queued or running, not yet returned

// Packing of load parameters. With record == null only the cursor advances (measuring pass).
// Each returns 0, or -1 when the record has no room.
int kit_async_pack_struct(AsyncLoadRecord* record, size_t* cursor, const void* data, size_t size);
int kit_async_pack_int(AsyncLoadRecord* record, size_t* cursor, int value);
int kit_async_pack_string(AsyncLoadRecord* record, size_t* cursor, const KitWChar* text);
int kit_async_unpack_struct(AsyncLoadRecord* record, size_t* cursor, void* out, size_t size);
int kit_async_unpack_int(AsyncLoadRecord* record, size_t* cursor);
// Points into the record (valid while the record lives).
const KitWChar* kit_async_unpack_string(AsyncLoadRecord* record, size_t* cursor);

// Main thread and the hand-over of device work.
void kit_set_main_thread(void);   // called once at kit start by the thread that pumps messages
int kit_is_main_thread(void);
// Runs fn(context) on the main thread and returns its result. On the main thread it runs directly;
// elsewhere it posts the job, wakes the pump and waits.
int kit_run_on_main_thread(int (*fn)(void* context), void* context);
// Runs every job handed over so far; returns how many ran. Called by the message pump.
int kit_run_main_thread_jobs(void);
// The Windows layer installs a wake-up (a posted message) so that a blocked pump notices new jobs.
void kit_set_main_thread_wakeup(void (*wakeup)(void));
// On Linux the pump is just this: run pending main-thread jobs; returns 0.
int kit_pump_main_thread_jobs(void);
// Stops the loader threads after the queue drains (kit end).
void kit_async_shutdown(void);

// Removes a still-queued record for slot `slot` belonging to handle `handle` (1 removed, 0 not
// queued). Waiting for a running one is kit_wait_handle_async's job. Used by kit_delete_handle.
int kit_async_remove_queued(int slot, HandleValue handle);
// A queued record only becomes runnable once kit_begin_handle_async has named its slot, so a load
// that finishes at once can never end before it began. Used by kit_begin_handle_async.
void kit_async_arm_queued(int slot, HandleValue handle);
// Wakes every thread waiting in kit_wait_handle_async or kit_async_wait_until (a pending-load
// count, or something else a waiter looks at, changed).
void kit_async_wake_waiters(void);
// Waits until done(context) returns non-zero, looking again at every wake-up (and at least every
// few milliseconds). On the main thread it runs the device work handed over meanwhile.
void kit_async_wait_until(int (*done)(void* context), void* context);

// Critical sections (re-entrant, like Win32's). Enter records the caller's file and line.
struct KitCriticalSection {
    void* impl;
    const char* file;
    int line;
};
void kit_critical_section_init(KitCriticalSection* cs);
void kit_critical_section_delete(KitCriticalSection* cs);
void kit_critical_section_enter(KitCriticalSection* cs, const char* file, int line);
void kit_critical_section_leave(KitCriticalSection* cs);
// The kit's two device locks, which also guard the model shader-code set-up.
extern KitCriticalSection kit_d3d9_lock;
extern KitCriticalSection kit_d3d11_lock;
