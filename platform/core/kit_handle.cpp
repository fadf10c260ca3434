// The kit's handle manager: one table of records per handle type, each record behind a 32-bit
// handle made of type, check value and slot. The handle check (kit_get_handle_record) takes no lock;
// everything that changes a table takes the type's own re-entrant lock. No lock is ever held while
// an init or terminate callback runs, because terminate callbacks delete handles of other types and
// may wait for loader threads that need those locks.
#include "platform/core/kit_handle.h"

#include "platform/core/kit_async.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

#include <mutex>
#include <vector>

namespace {

// Slots stay below 0x8000 so that bit 15 of a handle is never needed.
const int kMaxSlots = 32768;
// Check values run 1..1023: never 0, so no valid handle is ever 0 whatever its type.
const int kCheckValues = 1023;

// The lock-side state of a type that readers of the published table do not need.
struct TypeState {
    int nextCheck;               // check value the next record gets
    unsigned short* lastCheck;   // per slot: check value of the slot's previous record, 0 none
    int freeHint;                // every slot below it holds a record
    int deletesRunning;          // deletes between claiming a record and freeing (or keeping) it
};

KitHandleTable g_tables[KIT_HANDLE_TYPE_COUNT];
TypeState g_states[KIT_HANDLE_TYPE_COUNT];
// Made once and never destroyed: a loader thread may still be inside a handle operation while the
// program's static objects are torn down.
std::recursive_mutex* const g_locks = new std::recursive_mutex[KIT_HANDLE_TYPE_COUNT];

typedef std::lock_guard<std::recursive_mutex> TypeLock;

// Deletes this thread has under way, per type: a terminate callback that ends its own type's
// handles must not wait for the delete it runs inside.
thread_local int t_deletesRunningHere[KIT_HANDLE_TYPE_COUNT];

bool valid_type(int type) {
    return type >= 0 && type < KIT_HANDLE_TYPE_COUNT;
}

int type_of(HandleValue handle) {
    return (handle & KIT_HANDLE_TYPE_MASK) >> KIT_HANDLE_TYPE_SHIFT;
}

// Fields that lock-free readers look at are written with atomic stores so that a reader sees either
// the old or the new value, and a record pointer only after the record is filled.
void publish_int(int* field, int value) {
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

int next_check(TypeState* s) {
    int check = s->nextCheck;
    s->nextCheck = check % kCheckValues + 1;
    return check;
}

int find_free_slot(KitHandleTable* t, TypeState* s) {
    for (int slot = s->freeHint; slot < t->maxCount; slot++) {
        if (!t->records[slot]) return slot;
    }
    return -1;
}

void link_record(KitHandleTable* t, HandleHeader* r) {
    r->node.prev = t->last;
    r->node.next = nullptr;
    if (t->last) {
        t->last->node.next = r;
    } else {
        t->first = r;
    }
    t->last = r;
}

void unlink_record(KitHandleTable* t, HandleHeader* r) {
    if (r->node.prev) {
        r->node.prev->node.next = r->node.next;
    } else {
        t->first = r->node.next;
    }
    if (r->node.next) {
        r->node.next->node.prev = r->node.prev;
    } else {
        t->last = r->node.prev;
    }
    r->node.prev = nullptr;
    r->node.next = nullptr;
}

// Takes a record out of its table (under the type lock); the caller frees it.
void remove_record(KitHandleTable* t, TypeState* s, HandleHeader* r) {
    int slot = r->handle & KIT_HANDLE_SLOT_MASK;
    unlink_record(t, r);
    __atomic_store_n(&t->records[slot], static_cast<HandleHeader*>(nullptr), __ATOMIC_RELEASE);
    s->lastCheck[slot] = static_cast<unsigned short>(r->checkValue);
    if (slot < s->freeHint) s->freeHint = slot;
    publish_int(&t->liveCount, t->liveCount - 1);
    if (t->liveCount == 0) {
        publish_int(&t->lowestUsed, -1);
        publish_int(&t->highestUsed, -1);
    } else {
        if (slot == t->lowestUsed) {
            int lowest = slot + 1;
            while (!t->records[lowest]) lowest++;
            publish_int(&t->lowestUsed, lowest);
        }
        if (slot == t->highestUsed) {
            int highest = slot - 1;
            while (!t->records[highest]) highest--;
            publish_int(&t->highestUsed, highest);
        }
    }
    if (r->resetVar) *r->resetVar = -1;
}

}  // namespace

int kit_return_zero(HandleHeader*) {
    return 0;
}

const KitHandleTable* kit_handle_table(int type) {
    return valid_type(type) ? &g_tables[type] : nullptr;
}

HandleValue kit_next_live_handle(int type, int* slot) {
    if (!valid_type(type)) return -1;
    TypeLock lock(g_locks[type]);
    const KitHandleTable* t = &g_tables[type];
    if (!t->isSetUp || t->liveCount == 0) return -1;
    for (int s = *slot > t->lowestUsed ? *slot : t->lowestUsed; s <= t->highestUsed; ++s) {
        if (const HandleHeader* r = t->records[s]) {
            *slot = s;
            return r->handle;
        }
    }
    return -1;
}

HandleHeader* kit_get_handle_record(HandleValue handle, int type) {
    if (!valid_type(type)) return nullptr;
    const KitHandleTable* t = &g_tables[type];
    if (!__atomic_load_n(&t->isSetUp, __ATOMIC_ACQUIRE)) return nullptr;
    if (handle < 0) return nullptr;
    if ((handle & KIT_HANDLE_TYPE_MASK) != (type << KIT_HANDLE_TYPE_SHIFT)) return nullptr;
    int slot = handle & KIT_HANDLE_SLOT_MASK;
    if (slot >= t->maxCount) return nullptr;
    HandleHeader* r = __atomic_load_n(&t->records[slot], __ATOMIC_ACQUIRE);
    if (!r) return nullptr;
    if ((r->checkValue << KIT_HANDLE_CHECK_SHIFT) != (handle & KIT_HANDLE_CHECK_MASK)) return nullptr;
    return r;
}

int kit_init_handle_type(int type, int recordSize, int maxCount, KitHandleInitFn init, KitHandleTermFn term,
                         const KitWChar* name) {
    if (!valid_type(type)) return -1;
    if (recordSize < static_cast<int>(sizeof(HandleHeader)) || maxCount <= 0 || maxCount > kMaxSlots) return -1;
    TypeLock lock(g_locks[type]);
    KitHandleTable* t = &g_tables[type];
    TypeState* s = &g_states[type];
    if (t->isSetUp) return -1;

    HandleHeader** records =
        static_cast<HandleHeader**>(KIT_ALLOC(sizeof(HandleHeader*) * static_cast<size_t>(maxCount)));
    unsigned short* lastCheck =
        static_cast<unsigned short*>(KIT_ALLOC(sizeof(unsigned short) * static_cast<size_t>(maxCount)));
    if (!records || !lastCheck) {
        kit_free(records);
        kit_free(lastCheck);
        return -1;
    }
    kit_memory_fill(records, 0, sizeof(HandleHeader*) * static_cast<size_t>(maxCount));
    kit_memory_fill(lastCheck, 0, sizeof(unsigned short) * static_cast<size_t>(maxCount));

    t->maxCount = maxCount;
    t->recordSize = recordSize;
    t->records = records;
    t->lowestUsed = -1;
    t->highestUsed = -1;
    t->liveCount = 0;
    t->first = nullptr;
    t->last = nullptr;
    t->init = init;
    t->term = term;
    int length = 0;
    if (name) {
        while (name[length] && length < 31) {
            t->name[length] = name[length];
            length++;
        }
    }
    t->name[length] = 0;
    s->nextCheck = 1;
    s->lastCheck = lastCheck;
    s->freeHint = 0;
    publish_int(&t->isSetUp, 1);
    return 0;
}

HandleValue kit_add_handle(int type, int asyncFlag, HandleValue reuseHandle) {
    if (!valid_type(type)) return -1;
    KitHandleTable* t = &g_tables[type];
    TypeState* s = &g_states[type];
    HandleHeader* r = nullptr;
    KitHandleInitFn init = nullptr;
    {
        TypeLock lock(g_locks[type]);
        if (!t->isSetUp) return -1;
        int slot;
        int check;
        if (reuseHandle != -1) {
            if (reuseHandle < 0 || type_of(reuseHandle) != type) return -1;
            slot = reuseHandle & KIT_HANDLE_SLOT_MASK;
            check = (reuseHandle & KIT_HANDLE_CHECK_MASK) >> KIT_HANDLE_CHECK_SHIFT;
            if (slot >= t->maxCount || t->records[slot]) return -1;
        } else {
            slot = find_free_slot(t, s);
            if (slot < 0) {
                kit_log_printf("%s ハンドルの数が上限の %d 個に達しました", t->name, t->maxCount);
                return -1;
            }
            check = next_check(s);
            // The counter wraps, so make sure a stale handle of this slot can never match again.
            if (check == s->lastCheck[slot]) check = next_check(s);
        }

        r = static_cast<HandleHeader*>(KIT_ALLOC(static_cast<size_t>(t->recordSize)));
        if (!r) {
            kit_log_printf("%s ハンドルのメモリの確保に失敗しました( サイズ %d byte )", t->name, t->recordSize);
            return -1;
        }
        kit_memory_fill(r, 0, static_cast<size_t>(t->recordSize));
        r->checkValue = check;
        r->handle = (type << KIT_HANDLE_TYPE_SHIFT) | (check << KIT_HANDLE_CHECK_SHIFT) | slot;
        r->recordSize = t->recordSize;
        r->resetVar = nullptr;
        r->asyncLoadCount = asyncFlag ? 1 : 0;
        r->asyncLoadIndex = -1;
        r->deleteRequested = 0;
        link_record(t, r);
        __atomic_store_n(&t->records[slot], r, __ATOMIC_RELEASE);
        if (t->lowestUsed < 0 || slot < t->lowestUsed) publish_int(&t->lowestUsed, slot);
        if (slot > t->highestUsed) publish_int(&t->highestUsed, slot);
        publish_int(&t->liveCount, t->liveCount + 1);
        if (slot == s->freeHint) s->freeHint = slot + 1;
        init = t->init;
    }
    HandleValue handle = r->handle;
    if (init && init(r) < 0) {
        // The record never became usable: take it back without the terminate callback.
        TypeLock lock(g_locks[type]);
        if (kit_get_handle_record(handle, type) == r && !r->deleteRequested) {
            remove_record(t, s, r);
            kit_free(r);
        }
        return -1;
    }
    return handle;
}

int kit_delete_handle(HandleValue handle) {
    if (handle < 0) return -1;
    int type = type_of(handle);
    KitHandleTable* t = &g_tables[type];
    TypeState* s = &g_states[type];
    HandleHeader* r;
    int loadIndex;
    {
        TypeLock lock(g_locks[type]);
        r = kit_get_handle_record(handle, type);
        // The first delete owns the record from here on; any other (a failed load deleting its
        // own handle on a loader thread, say) is refused.
        if (!r || r->deleteRequested) return -1;
        __atomic_store_n(&r->deleteRequested, 1, __ATOMIC_RELEASE);
        loadIndex = r->asyncLoadIndex;
        s->deletesRunning++;
        t_deletesRunningHere[type]++;
    }

    if (__atomic_load_n(&r->asyncLoadCount, __ATOMIC_ACQUIRE) > 0) {
        if (loadIndex != -1 && kit_async_remove_queued(loadIndex, handle)) {
            TypeLock lock(g_locks[type]);
            if (r->asyncLoadCount > 0) __atomic_sub_fetch(&r->asyncLoadCount, 1, __ATOMIC_ACQ_REL);
            r->asyncLoadIndex = -1;
        }
        // A load that is running (or a record being filled by a loader thread) is waited for,
        // running the device work it hands to the main thread meanwhile.
        kit_wait_handle_async(handle);
    }

    KitHandleTermFn term = t->term;
    int result = term ? term(r) : 0;

    {
        TypeLock lock(g_locks[type]);
        if (result == 1) {
            __atomic_store_n(&r->deleteRequested, 0, __ATOMIC_RELEASE);
        } else {
            remove_record(t, s, r);
            kit_free(r);
        }
        s->deletesRunning--;
        t_deletesRunningHere[type]--;
    }
    // The end of the kit may be waiting for this delete (wait_for_other_deletes).
    kit_async_wake_waiters();
    return 0;
}

namespace {

// Waits until no other thread is between claiming a record of the type and freeing it: a loader
// thread deleting the handle of its failed load, say. Until then the record belongs to that
// thread, and freeing the table under it would leave it writing to freed memory. The main thread
// runs the device work handed over meanwhile, which such a delete may need.
void wait_for_other_deletes(int type) {
    kit_async_wait_until(
        [](void* context) {
            const int type = *static_cast<int*>(context);
            TypeLock lock(g_locks[type]);
            return g_states[type].deletesRunning == t_deletesRunningHere[type] ? 1 : 0;
        },
        &type);
}

}  // namespace

int kit_delete_all_handles(int type) {
    if (!valid_type(type)) return -1;
    std::vector<HandleValue> handles;
    {
        TypeLock lock(g_locks[type]);
        KitHandleTable* t = &g_tables[type];
        if (!t->isSetUp) return -1;
        handles.reserve(static_cast<size_t>(t->liveCount));
        for (HandleHeader* r = t->first; r; r = r->node.next) {
            if (!r->deleteRequested) handles.push_back(r->handle);
        }
    }
    // A terminate callback may delete further handles of this type; those deletes then refuse
    // the stale entries here harmlessly.
    for (HandleValue handle : handles) kit_delete_handle(handle);
    wait_for_other_deletes(type);
    return 0;
}

int kit_term_handle_type(int type) {
    if (!valid_type(type)) return -1;
    KitHandleTable* t = &g_tables[type];
    TypeState* s = &g_states[type];
    {
        // No delete can start once the type is gone; those under way finish on a table that
        // still exists.
        TypeLock lock(g_locks[type]);
        if (!t->isSetUp) return -1;
        publish_int(&t->isSetUp, 0);
    }
    wait_for_other_deletes(type);
    TypeLock lock(g_locks[type]);
    // Records still alive here are unreachable from now on; free their memory so nothing leaks.
    HandleHeader* r = t->first;
    while (r) {
        HandleHeader* next = r->node.next;
        if (r->resetVar) *r->resetVar = -1;
        kit_free(r);
        r = next;
    }
    kit_free(t->records);
    kit_free(s->lastCheck);
    t->records = nullptr;
    t->maxCount = 0;
    t->recordSize = 0;
    t->lowestUsed = -1;
    t->highestUsed = -1;
    t->liveCount = 0;
    t->first = nullptr;
    t->last = nullptr;
    t->init = nullptr;
    t->term = nullptr;
    t->name[0] = 0;
    s->lastCheck = nullptr;
    s->freeHint = 0;
    return 0;
}

void kit_begin_handle_async(HandleValue handle, int loadRecordSlot) {
    if (handle >= 0) {
        int type = type_of(handle);
        TypeLock lock(g_locks[type]);
        HandleHeader* r = kit_get_handle_record(handle, type);
        if (r) {
            __atomic_add_fetch(&r->asyncLoadCount, 1, __ATOMIC_ACQ_REL);
            r->asyncLoadIndex = loadRecordSlot;
        }
    }
    // Only now may a loader thread take the record; its end then always follows this begin.
    kit_async_arm_queued(loadRecordSlot, handle);
}

void kit_end_handle_async(HandleValue handle) {
    if (handle < 0) return;
    int type = type_of(handle);
    {
        TypeLock lock(g_locks[type]);
        HandleHeader* r = kit_get_handle_record(handle, type);
        if (!r || r->asyncLoadCount <= 0) return;
        if (__atomic_sub_fetch(&r->asyncLoadCount, 1, __ATOMIC_ACQ_REL) == 0) r->asyncLoadIndex = -1;
    }
    kit_async_wake_waiters();
}

int kit_get_handle_async_count(HandleValue handle) {
    if (handle < 0) return 0;
    int type = type_of(handle);
    TypeLock lock(g_locks[type]);
    HandleHeader* r = kit_get_handle_record(handle, type);
    return r ? __atomic_load_n(&r->asyncLoadCount, __ATOMIC_ACQUIRE) : 0;
}

int kit_set_handle_reset_var(HandleValue handle, int* resetVar) {
    if (handle < 0) return -1;
    int type = type_of(handle);
    TypeLock lock(g_locks[type]);
    HandleHeader* r = kit_get_handle_record(handle, type);
    if (!r) return -1;
    r->resetVar = resetVar;
    return 0;
}
