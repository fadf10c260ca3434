// Loading model files into Model handles, at once or on the kit's loader threads (see ModelLoad.h).
#include "model/ModelLoad.h"

#include <cstdio>
#include <cstring>

#include "model/ModelInstance.h"
#include "model/ModelReader.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_draw_order.h"
#include "platform/core/kit_file.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_model_loaders.h"
#include "platform/core/kit_text.h"

namespace {

enum {
    MV1_LOAD_PATH_CHARS = 512,          // the wide path, unless the narrow one is longer
    MV1_LOAD_SPLIT_FOLDER_CHARS = 1024, // the folder text before it is made absolute
};

bool MV1IsPathSeparator(KitWChar c)
{
    return c == u'\\' || c == u'/' || c == u':';
}

bool MV1IsHighSurrogate(KitWChar c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Draws what is pending before a handle goes away on the main thread.
void MV1FlushPendingDrawing()
{
    kit_flush_vertex_batch(0);
    MV1FlushPendingPack();
}

void MV1RunQueuedLoadJob(AsyncLoadRecord* record)
{
    MV1RunQueuedLoad(record);
}

// Packs the parameters of a queued load in their fixed order; with a null record only measures.
int MV1PackLoad(AsyncLoadRecord* record, size_t* cursor, const MV1LoadParams* params, HandleValue handle,
                const KitWChar* path, const KitWChar* folder, const KitWChar* name)
{
    if (kit_async_pack_struct(record, cursor, params, sizeof *params) < 0) return -1;
    if (kit_async_pack_int(record, cursor, handle) < 0) return -1;
    if (kit_async_pack_string(record, cursor, path) < 0) return -1;
    if (kit_async_pack_string(record, cursor, folder) < 0) return -1;
    if (kit_async_pack_string(record, cursor, name) < 0) return -1;
    return 0;
}

}  // namespace

// ---- settings and paths -----------------------------------------------------------------------

void MV1SnapshotLoadParams(MV1LoadParams* out)
{
    const MV1LoadParams& g = MV1GlobalLoadSettings;
    std::memset(out, 0, sizeof *out);
    out->recalcNormals = g.recalcNormals;
    out->smoothingAngle = g.smoothingAngle;
    out->ignoreScaling = g.ignoreScaling;
    out->optimizeVertices = g.optimizeVertices;
    out->otherFormatSetting1 = g.otherFormatSetting1;
    out->physicsMode = g.physicsMode;
    std::memcpy(out->otherFormatSettings2, g.otherFormatSettings2, sizeof out->otherFormatSettings2);
    out->packDrawRequest = g.packDrawRequest;
    out->boneLimit = g.boneLimit == 0 ? MV1_MAX_TRILIST_BONES : g.boneLimit;
    std::memcpy(out->otherFormatBlock, g.otherFormatBlock, sizeof out->otherFormatBlock);
    out->stringsPresent = g.stringsPresent;
    if (g.stringsPresent) {
        // Each string is bounded by its 1024 bytes (the last unit stays the terminator).
        for (int s = 0; s < 2; ++s) {
            const int room = (int)(sizeof out->otherFormatStrings[s] / sizeof(KitWChar)) - 1;
            for (int i = 0; i < room && g.otherFormatStrings[s][i]; ++i) out->otherFormatStrings[s][i] = g.otherFormatStrings[s][i];
        }
    }
}

int MV1SplitModelPath(const KitWChar* path, KitWChar* outName, int nameBytes, KitWChar* outFolder, int folderBytes)
{
    const int nameChars = nameBytes / (int)sizeof(KitWChar);
    const int folderChars = folderBytes / (int)sizeof(KitWChar);
    if (nameChars > 0) outName[0] = 0;
    if (folderChars > 0) outFolder[0] = 0;

    // The last separator; a surrogate pair counts as one character.
    int last = -1;
    int length = 0;
    while (path[length]) {
        if (MV1IsHighSurrogate(path[length]) && path[length + 1]) {
            length += 2;
            continue;
        }
        if (MV1IsPathSeparator(path[length])) last = length;
        ++length;
    }

    const KitWChar* namePart = path;
    if (last < 0) {
        if (kit_get_current_directory(outFolder, folderChars) < 0) return -1;
    } else {
        if (last + 1 >= MV1_LOAD_SPLIT_FOLDER_CHARS) return -1;
        KitWChar text[MV1_LOAD_SPLIT_FOLDER_CHARS];
        std::memcpy(text, path, (size_t)(last + 1) * sizeof(KitWChar));
        // A drive keeps its colon, or its colon and the separator after it.
        const bool keep = path[last] == u':' || (last > 0 && path[last - 1] == u':');
        text[keep ? last + 1 : last] = 0;
        if (kit_make_full_path(text, nullptr, outFolder, folderChars) < 0) return -1;
        namePart = path + last + 1;
    }

    if (nameChars <= 0) return 0;
    int n = 0;
    for (; n < nameChars - 1 && namePart[n]; ++n) outName[n] = namePart[n];
    outName[n] = 0;
    for (int i = n - 1; i >= 0; --i)
        if (outName[i] == u'.') {
            outName[i] = 0;
            break;
        }
    return 0;
}

// ---- loading ----------------------------------------------------------------------------------

HandleValue MV1CreateModelFromFile(const char* path)
{
    if (!path || !path[0]) return -1;
    const size_t n = std::strlen(path) + 16;
    KitWChar local[MV1_LOAD_PATH_CHARS];
    KitWChar* wide = local;
    size_t wideBytes = sizeof local;
    if (n > MV1_LOAD_PATH_CHARS) {
        if (n > 0x3fffffff) return -1;
        wide = static_cast<KitWChar*>(KIT_ALLOC(n * 2));
        if (!wide) return -1;
        wideBytes = n * 2;
    }
    HandleValue result = -1;
    if (kit_convert_string_char_code(path, kit_default_char_code(), wide, (int)wideBytes, KIT_CHARCODE_UTF16LE) > 0) {
        MV1LoadParams params;
        MV1SnapshotLoadParams(&params);
        result = MV1QueueModelLoad(&params, wide, kit_async_loading_enabled());
    }
    if (wide != local) kit_free(wide);
    return result;
}

HandleValue MV1QueueModelLoad(const MV1LoadParams* params, const KitWChar* path, int async)
{
    if (!path || !path[0]) return -1;
    KitWChar name[MV1_LOAD_NAME_BYTES / sizeof(KitWChar)];
    KitWChar folder[MV1_LOAD_FOLDER_BYTES / sizeof(KitWChar)];
    if (MV1SplitModelPath(path, name, sizeof name, folder, sizeof folder) < 0) {
        kit_log_printf("Model File Open Error : %s", path);
        return -1;
    }
    // (The kit's wait while its window is inactive returns at once here: the program keeps
    // running while inactive.)

    const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    if (handle < 0) return -1;

    if (async) {
        size_t size = 0;
        if (MV1PackLoad(nullptr, &size, params, handle, path, folder, name) == 0) {
            AsyncLoadRecord* record = kit_new_async_load_record(size);
            if (record) {
                record->job = MV1RunQueuedLoadJob;
                size_t cursor = 0;
                if (MV1PackLoad(record, &cursor, params, handle, path, folder, name) == 0 &&
                    kit_queue_async_load(record) == 0) {
                    // The record runs only once the handle names it, so it cannot end before this.
                    kit_begin_handle_async(handle, record->slot);
                    return handle;
                }
                kit_free_async_load_record(record);
            }
        }
    } else if (MV1LoadFileIntoModel(params, handle, path, folder, name, 0) == 0) {
        return handle;
    }

    MV1FlushPendingDrawing();
    kit_delete_handle(handle);
    return -1;
}

int MV1RunQueuedLoad(AsyncLoadRecord* record)
{
    size_t cursor = 0;
    MV1LoadParams params;
    kit_async_unpack_struct(record, &cursor, &params, sizeof params);
    const HandleValue handle = kit_async_unpack_int(record, &cursor);
    const KitWChar* path = kit_async_unpack_string(record, &cursor);
    const KitWChar* folder = kit_async_unpack_string(record, &cursor);
    const KitWChar* name = kit_async_unpack_string(record, &cursor);

    const int result = path && folder && name ? MV1LoadFileIntoModel(&params, handle, path, folder, name, 1) : -1;
    kit_end_handle_async(handle);
    if (result >= 0) return 0;
    // The handle was loading the whole time, so it is in no pending batch: drawing state belongs
    // to the main thread and is left alone here.
    return kit_delete_handle(handle);
}

int MV1LoadFileIntoModel(const MV1LoadParams* params, HandleValue modelHandle, const KitWChar* path,
                         const KitWChar* folder, const KitWChar* name, int async)
{
    KitWChar fullPath[MV1_LOAD_MESSAGE_PATH_CHARS];
    if (kit_make_full_path(path, nullptr, fullPath, MV1_LOAD_MESSAGE_PATH_CHARS) < 0) {
        // The messages then show the path as given.
        int n = 0;
        for (; n < MV1_LOAD_MESSAGE_PATH_CHARS - 1 && path[n]; ++n) fullPath[n] = path[n];
        fullPath[n] = 0;
    }

    if (!MV1ModelSystemStarted() || MV1SetupShaderCode() != 0) return -1;

    KitFile file = kit_file_open(path, 0, 1, 0);
    if (!file) {
        kit_log_printf("Model File Open Error : %s", fullPath);
        return -1;
    }
    kit_file_seek(file, 0, SEEK_END);
    const int64_t size = kit_file_tell(file);
    kit_file_seek(file, 0, SEEK_SET);
    // The reader takes the size as a 32-bit count, and one byte more is needed for the terminator.
    unsigned char* image = size >= 0 && size < 0x7fffffff ? static_cast<unsigned char*>(KIT_ALLOC((size_t)size + 1))
                                                          : nullptr;
    if (!image) {
        kit_log_printf("Model File Memory Alloc Error : %s", fullPath);
        kit_file_close(file);
        return -1;
    }
    const size_t got = kit_file_read(image, (size_t)size, file);
    image[got] = 0;
    kit_file_close(file);

    MV1LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.params = *params;
    request.image = image;
    request.imageSize = (int)got;
    request.path = path;
    request.name = name;
    request.folder = folder;
    request.textureFileFuncs = nullptr;

    typedef HandleValue (*Reader)(const MV1LoadRequest*, int);
    static const Reader readers[] = {MV1ReadModelFile,   kit_load_mqo_model, kit_load_x_model,
                                     kit_load_pmx_model, kit_load_pmd_model, kit_load_vmd_as_model};
    HandleValue base = -1;
    for (Reader reader : readers) {
        base = reader(&request, async);
        if (base >= 0) break;
    }

    if (base >= 0) {
        MV1PlatformBuildBaseBuffers(base, async);
        kit_free(image);
        image = nullptr;
        if (MV1MakeModel(modelHandle, base, async) == 0) return 0;
        kit_log_printf("MV1MakeModel Error : %s", fullPath);
    }

    // A ModelBase that no Model holds is freed with its handle.
    if (base != -1) kit_delete_handle(base);
    kit_free(image);
    return -1;
}

HandleValue MV1CreateBaseHandle(int async)
{
    return kit_add_handle(KIT_HANDLE_TYPE_MODEL_BASE, async, -1);
}
