// The kit's handle manager: per-type tables of records behind 32-bit handles with a check value,
// a lock per type, pending-load counts and reset variables. The model system reads the table and
// the header directly in its own handle check, so both layouts are published here.
#pragma once

#include "kit_types.h"

struct HandleHeader;

// Node of the type's list of live records.
struct HandleListNode {
    HandleHeader* prev;
    HandleHeader* next;
};

// Common head of every handle record.
struct HandleHeader {
    int checkValue;          // 10 bits; equals handle bits 16-25 >> 16
    HandleValue handle;      // own handle
    int recordSize;          // bytes of the whole record
    int* resetVar;           // set to -1 when the handle is deleted (or null)
    volatile int asyncLoadCount;  // pending background loads; updated atomically by the kit
    int asyncLoadIndex;      // slot of the pending load record, -1 none
    int deleteRequested;     // set under the type lock by the first delete
    HandleListNode node;     // list of live records of the type
};

enum {
    KIT_HANDLE_TYPE_GRAPH = 1,
    KIT_HANDLE_TYPE_MODEL_BASE = 13,
    KIT_HANDLE_TYPE_MODEL = 14,
    KIT_HANDLE_TYPE_COUNT = 32,
};

#define KIT_HANDLE_INVALID_BIT 0x80000000u
#define KIT_HANDLE_TYPE_MASK 0x7c000000
#define KIT_HANDLE_CHECK_MASK 0x03ff0000
#define KIT_HANDLE_SLOT_MASK 0x0000ffff
#define KIT_HANDLE_TYPE_SHIFT 26
#define KIT_HANDLE_CHECK_SHIFT 16

// Callbacks receive the record (which begins with HandleHeader). A terminate callback that
// returns 1 keeps the record: the handle stays valid.
typedef int (*KitHandleInitFn)(HandleHeader* record);
typedef int (*KitHandleTermFn)(HandleHeader* record);

// A type's table. `records` has maxCount entries (null for a free slot) and never moves while the
// type is set up, so a lock-free reader may index it.
struct KitHandleTable {
    int isSetUp;
    int maxCount;
    int recordSize;
    HandleHeader** records;
    int lowestUsed;   // lowest slot holding a record, -1 when empty
    int highestUsed;  // highest slot holding a record, -1 when empty
    int liveCount;
    HandleHeader* first;  // live list
    HandleHeader* last;
    KitHandleInitFn init;
    KitHandleTermFn term;
    KitWChar name[32];
};

int kit_init_handle_type(int type, int recordSize, int maxCount, KitHandleInitFn init, KitHandleTermFn term,
                         const KitWChar* name);
// reuseHandle -1: a new slot (the lowest free one); otherwise that handle's own slot and check value,
// only when the slot is free. asyncFlag: the record starts with a pending-load count of 1.
HandleValue kit_add_handle(int type, int asyncFlag, HandleValue reuseHandle);
int kit_delete_handle(HandleValue handle);
int kit_delete_all_handles(int type);
int kit_term_handle_type(int type);
void kit_begin_handle_async(HandleValue handle, int loadRecordSlot);
void kit_end_handle_async(HandleValue handle);
void kit_wait_handle_async(HandleValue handle);
// The pending-load count of a live handle, read under the type's lock; 0 when the handle is gone.
int kit_get_handle_async_count(HandleValue handle);
int kit_set_handle_reset_var(HandleValue handle, int* resetVar);
int kit_return_zero(HandleHeader* record);

// The table of a type, or null when the type number is out of range. isSetUp tells whether the
// type exists.
const KitHandleTable* kit_handle_table(int type);
// The handle of the live record in the lowest slot at or above *slot, read under the type's lock
// (another thread may be freeing records), with *slot set to its slot; -1 when there is none or
// the type is not set up.
HandleValue kit_next_live_handle(int type, int* slot);
// The kit's own handle check: type set up, not negative, type bits, slot, record present, check
// value. Pending loads are not tested here. Gives the record or null.
HandleHeader* kit_get_handle_record(HandleValue handle, int type);
// The pending-load count of a record, read atomically (loader threads change it without the
// reader's lock).
inline int kit_handle_async_load_count(const HandleHeader* record) {
    return __atomic_load_n(&record->asyncLoadCount, __ATOMIC_ACQUIRE);
}
