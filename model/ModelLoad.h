// Loading a model file into a new Model handle, at once or on the kit's loader threads. The
// handle is made at once on the calling thread; the read (file into memory, the MV1 reader, then
// the kit's other-format loaders, the base's device buffers, then the instance) runs either inside
// the call or on a loader thread. Until a queued read finishes every model operation refuses the
// handle; a read that fails deletes the handle, so from then on it behaves exactly like a deleted
// one.
#pragma once

#include "model/ModelCore.h"
#include "platform/core/kit_async.h"

// Buffer sizes of the path pieces, in bytes.
enum {
    MV1_LOAD_NAME_BYTES = 3072,      // file name without extension (1536 wide characters)
    MV1_LOAD_FOLDER_BYTES = 2048,    // full path of the folder (1024 wide characters)
    MV1_LOAD_MESSAGE_PATH_CHARS = 1024,
};

// Loads the file at `path` (the kit's default multibyte code). With the kit's background loading
// switched on, the read is queued and the handle returned at once. Returns the Model handle, or -1
// when the path is missing, the handle cannot be made, the read cannot be queued or (at once) the
// read failed.
HandleValue MV1CreateModelFromFile(const char* path);

// Copies the global model-load settings into `out` (bone limit 54 for a global 0).
void MV1SnapshotLoadParams(MV1LoadParams* out);

// Splits a path into the file name without extension (bounded by `nameBytes`) and the full path
// of its folder (bounded by `folderBytes`); a path without separator lies in the current
// directory. 0, or -1 when the folder does not fit (both outputs are then empty).
int MV1SplitModelPath(const KitWChar* path, KitWChar* outName, int nameBytes, KitWChar* outFolder, int folderBytes);

// Makes the Model handle and reads the file now (async 0) or queues the read (async 1).
// Returns the handle, or -1 (no handle is left behind then).
HandleValue MV1QueueModelLoad(const MV1LoadParams* params, const KitWChar* path, int async);

// The job of a queued load, run by a loader thread: reads, ends the handle's loading state, and
// deletes the handle when the read failed. Returns 0, or what deleting the handle returned.
int MV1RunQueuedLoad(AsyncLoadRecord* record);

// Reads the file into the waiting Model handle. 0, or -1 (the handle is left to the caller).
int MV1LoadFileIntoModel(const MV1LoadParams* params, HandleValue modelHandle, const KitWChar* path,
                         const KitWChar* folder, const KitWChar* name, int async);

// A new, empty ModelBase handle (in the loading state with `async`), for the kit's converter of
// other formats.
HandleValue MV1CreateBaseHandle(int async);
