// Graph handles (see kit_graph.h): parameters, texture pixels, the handle type and its records,
// and the hand-over of device-texture work to the main thread.
#include "platform/core/kit_graph.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/kit_async.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

// ---- state ----------------------------------------------------------------------------------

namespace {

// Capacity passed to kit_init_handle_type, so at most this many graphs can be live at once.
const int kMaxGraphs = 8192;

// Atomic because load parameters may be filled on any thread while the window layer sets the
// colour; it always holds 0x00RRGGBB.
std::atomic<KitColor> g_defaultTransparentColor{0};

// Read and written on the main thread only (device work always runs there).
KitGraphDeviceCalls g_deviceCalls = {};
// Set while calls are installed; read on any thread to decide whether there is device work.
std::atomic<int> g_deviceInstalled{0};

// Null both for a dead handle and for a live handle of another type, so every public call below
// uses this to reject non-graphs.
GraphRecord* graph_of(HandleValue graph) {
    return reinterpret_cast<GraphRecord*>(kit_get_handle_record(graph, KIT_HANDLE_TYPE_GRAPH));
}

// ---- texture pixels -------------------------------------------------------------------------

void half_level(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    // A 2x2 box filter: each destination pixel averages four source pixels. On an odd edge the
    // second row or column falls outside and is clamped to the first. With sw = 3 and x = 1, x0 =
    // 2 and x1 = x0 = 2, so the last column is counted twice.
    for (int y = 0; y < dh; y++) {
        const int y0 = y * 2 < sh ? y * 2 : sh - 1;
        const int y1 = y * 2 + 1 < sh ? y * 2 + 1 : y0;
        for (int x = 0; x < dw; x++) {
            const int x0 = x * 2 < sw ? x * 2 : sw - 1;
            const int x1 = x * 2 + 1 < sw ? x * 2 + 1 : x0;
            const uint8_t* a = src + ((size_t)y0 * sw + x0) * 4;
            const uint8_t* b = src + ((size_t)y0 * sw + x1) * 4;
            const uint8_t* c = src + ((size_t)y1 * sw + x0) * 4;
            const uint8_t* d = src + ((size_t)y1 * sw + x1) * 4;
            uint8_t* out = dst + ((size_t)y * dw + x) * 4;
            // The +2 rounds to nearest. For example, channels 10, 11, 11, 11 sum to 43, and (43 +
            // 2) / 4 = 11.
            for (int k = 0; k < 4; k++) out[k] = (uint8_t)((a[k] + b[k] + c[k] + d[k] + 2) / 4);
        }
    }
}

// Counts levels until both sides reach 1, halving each side that is above 1. For 4x1 this gives
// 4x1, 2x1, 1x1, that is 3 levels.
int chain_length(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        levels++;
    }
    return levels;
}

// A negative request takes the full chain. A request of 0 or 1 gives a single level. Any other
// request is capped at the chain length.
int wanted_levels(int requested, int most) {
    if (requested < 0) return most;
    if (requested <= 1) return 1;
    return requested < most ? requested : most;
}

// Compressed images are copied as stored. The level count comes from the image (at least 1), is
// cut by a positive params->mipLevels, then capped at KIT_TEXTURE_MAX_LEVELS. A mipLevels of -1
// therefore keeps every level the file holds.
int build_block_pixels(const GraphLoadParams* params, const BaseImage* color, KitTexturePixels* out) {
    const int format = color->colorData.blockFormat;
    int levels = color->mipLevels > 0 ? color->mipLevels : 1;
    if (params->mipLevels > 0 && params->mipLevels < levels) levels = params->mipLevels;
    if (levels > KIT_TEXTURE_MAX_LEVELS) levels = KIT_TEXTURE_MAX_LEVELS;
    size_t total = 0;
    int w = color->width, h = color->height;
    for (int level = 0; level < levels; level++) {
        out->levelOffset[level] = total;
        // A height of 4 asks for the size of one row of 4x4 blocks, which is the pitch of a
        // compressed level.
        out->levelPitch[level] = (int)kit_block_level_size(format, w, 4);
        total += kit_block_level_size(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The computed chain must lie within the image's data. Otherwise nothing is allocated and
    // `out` stays zeroed.
    if (total > color->dataSize) return -1;
    out->data = static_cast<unsigned char*>(KIT_ALLOC(total));
    if (!out->data) return -1;
    kit_memory_copy(out->data, color->pixels, total);
    out->format = format;
    out->width = color->width;
    out->height = color->height;
    out->levels = levels;
    out->size = total;
    return 0;
}

// Only uncompressed images with 4 bytes per pixel, a positive size and rows at least one pixel row
// long can be copied pixel by pixel.
bool plain_image(const BaseImage* image) {
    return image && image->pixels && image->colorData.blockFormat == KIT_IMAGE_BLOCK_NONE &&
           image->colorData.pixelByte == 4 && image->width > 0 && image->height > 0 &&
           image->pitch >= image->width * 4;
}

// ---- records and device work ------------------------------------------------------------------

int graph_init(HandleHeader* header) {
    // A new record has no movie: kit_update_movie_frame relies on every graph holding -1 here.
    reinterpret_cast<GraphRecord*>(header)->movieHandle = -1;
    return 0;
}

struct ReleaseJob {
    KitDeviceTexture* texture;
};

// Runs on the main thread. The device call is made only when some object is set and calls are
// installed. The texture is cleared in either case, so a second release does nothing.
int release_on_main(void* context) {
    KitDeviceTexture* texture = static_cast<ReleaseJob*>(context)->texture;
    if (g_deviceCalls.releaseTexture && (texture->d3d11Texture || texture->d3d11View || texture->d3d9Texture)) {
        g_deviceCalls.releaseTexture(texture);
    }
    *texture = KitDeviceTexture{};
    return 0;
}

void release_device_texture(KitDeviceTexture* texture) {
    // An empty texture needs no hand-over. The job lives on this stack, which relies on
    // kit_run_on_main_thread waiting for the call, as kit_graph.h states.
    if (!texture->d3d11Texture && !texture->d3d11View && !texture->d3d9Texture) return;
    ReleaseJob job = {texture};
    kit_run_on_main_thread(release_on_main, &job);
}

// The device texture goes first, then the kept pixels.
int graph_term(HandleHeader* header) {
    GraphRecord* r = reinterpret_cast<GraphRecord*>(header);
    release_device_texture(&r->device);
    kit_release_texture_pixels(&r->pixels);
    return 0;
}

// Puts new pixels (and their texture) into a record; on the main thread whenever a device exists.
struct InstallJob {
    GraphRecord* record;
    KitTexturePixels* pixels;  // taken over on success
    const GraphLoadParams* params;
    int width, height, asTexture;
};

// The new texture is made before anything in the record changes. If creation fails, a re-made
// graph therefore keeps its old texture, pixels and parameters. Without a device the texture stays
// empty and only the pixels are stored.
int install_on_main(void* context) {
    InstallJob* job = static_cast<InstallJob*>(context);
    KitDeviceTexture texture = {};
    if (g_deviceCalls.createTexture && g_deviceCalls.createTexture(job->pixels, &texture) != 0) return -1;
    GraphRecord* r = job->record;
    KitDeviceTexture old = r->device;
    if (g_deviceCalls.releaseTexture && (old.d3d11Texture || old.d3d11View || old.d3d9Texture)) {
        g_deviceCalls.releaseTexture(&old);
    }
    kit_release_texture_pixels(&r->pixels);
    r->device = texture;
    // Ownership of the pixel block moves to the record, and the job's copy is zeroed. A later
    // kit_release_texture_pixels by the caller then frees nothing.
    r->pixels = *job->pixels;
    *job->pixels = KitTexturePixels{};
    r->params = *job->params;
    r->width = job->width;
    r->height = job->height;
    r->asTexture = job->asTexture;
    return 0;
}

int install(InstallJob* job) {
    // Device work is handed to the main thread only while calls are installed. Otherwise the
    // record is filled on the caller's thread.
    if (g_deviceInstalled.load()) return kit_run_on_main_thread(install_on_main, job);
    return install_on_main(job);
}

// Takes a snapshot of the handles in the used slot range, bounded by maxCount. Callers may
// therefore delete graphs while walking it.
std::vector<HandleValue> live_graphs() {
    std::vector<HandleValue> handles;
    const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_GRAPH);
    if (!t || !t->isSetUp || t->lowestUsed < 0) return handles;
    for (int slot = t->lowestUsed; slot <= t->highestUsed && slot < t->maxCount; slot++) {
        HandleHeader* r = t->records[slot];
        if (r) handles.push_back(r->handle);
    }
    return handles;
}

}  // namespace

// ---- parameters -------------------------------------------------------------------------------

void kit_init_graph_setup_params(GraphSetupParams* setup, int colorBits, int word6, int word5) {
    // Zeroes every word first, so all words except 0, 5 and 6 read 0.
    if (!setup) return;
    *setup = GraphSetupParams{};
    setup->word[KIT_GRAPH_SETUP_COLOR_BITS] = colorBits;
    setup->word[6] = word6;
    setup->word[5] = word5;
}

void kit_init_graph_load_params(GraphLoadParams* params) {
    if (!params) return;
    *params = GraphLoadParams{};
    // Set-up defaults: 32 colour bits, word 6 = 1, word 5 = 0.
    kit_init_graph_setup_params(&params->setup, 32, 1, 0);
    params->transparentKeying = 1;
    params->transparentColor = g_defaultTransparentColor.load();
    params->mipLevels = 1;
    params->closingFlags[0] = 1;
}

void kit_set_graph_default_transparent_color(KitColor color) {
    // The high byte is dropped: 0xFF00FF00 is stored as 0x0000FF00.
    g_defaultTransparentColor.store(color & 0x00ffffffu);
}

// ---- texture pixels ---------------------------------------------------------------------------

int kit_build_texture_pixels(const GraphLoadParams* params, const BaseImage* color, const BaseImage* alpha,
                             KitTexturePixels* out) {
    // `out` is zeroed before any check, so it can be released whatever the result.
    if (!out) return -1;
    *out = KitTexturePixels{};
    if (!params || !color || !color->pixels) return -1;
    if (color->colorData.blockFormat != KIT_IMAGE_BLOCK_NONE) {
        // Blocks go to the device as stored: no alpha image or keying can be merged into them.
        if (alpha) return -1;
        // Only block formats up to DXT5 are accepted.
        if (color->colorData.blockFormat > KIT_IMAGE_BLOCK_DXT5 || color->width < 1 || color->height < 1) return -1;
        return build_block_pixels(params, color, out);
    }
    if (!plain_image(color)) return -1;
    if (alpha && (!plain_image(alpha) || alpha->width != color->width || alpha->height != color->height)) return -1;

    const int w = color->width, h = color->height;
    // For example, a 3x2 image with mipLevels -1 gets chain_length 2. Level 0 is 3x2 at offset 0
    // (24 bytes) and level 1 is 1x1 at offset 24, for 28 bytes in all.
    const int levels = wanted_levels(params->mipLevels, chain_length(w, h));
    size_t total = 0;
    int lw = w, lh = h;
    for (int level = 0; level < levels; level++) {
        out->levelOffset[level] = total;
        // Output rows are packed tightly at width * 4, whatever the source pitch is.
        out->levelPitch[level] = lw * 4;
        total += (size_t)lw * (size_t)lh * 4;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    out->data = static_cast<unsigned char*>(KIT_ALLOC(total));
    if (!out->data) return -1;
    out->format = KIT_TEXTURE_BGRA8;
    out->width = w;
    out->height = h;
    out->levels = levels;
    out->size = total;

    const int colorAlpha = color->colorData.hasAlpha;
    const uint32_t key = params->transparentColor & 0x00ffffffu;
    for (int y = 0; y < h; y++) {
        const uint8_t* src = static_cast<const uint8_t*>(color->pixels) + (size_t)y * color->pitch;
        const uint8_t* asrc = alpha ? static_cast<const uint8_t*>(alpha->pixels) + (size_t)y * alpha->pitch : nullptr;
        uint8_t* dst = out->data + (size_t)y * w * 4;
        for (int x = 0; x < w; x++) {
            const uint8_t* p = src + x * 4;
            uint8_t* q = dst + x * 4;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            // Alpha precedence: byte 2 (red, in B, G, R, A order) of the alpha image, then the
            // colour image's own alpha when it has one, then opaque.
            q[3] = asrc ? asrc[x * 4 + 2] : (colorAlpha ? p[3] : 255);
            // The pixel is rebuilt as 0x00RRGGBB from bytes 2, 1 and 0 for the comparison with the
            // key. Keying overrides any alpha chosen above.
            if (params->transparentKeying && (((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0]) == key) q[3] = 0;
        }
    }
    lw = w, lh = h;
    // Each level is averaged from the one before it, so level 0 must be complete first.
    for (int level = 1; level < levels; level++) {
        const int nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
        half_level(out->data + out->levelOffset[level - 1], lw, lh, out->data + out->levelOffset[level], nw, nh);
        lw = nw;
        lh = nh;
    }
    return 0;
}

// Safe to call twice: the struct is zeroed after the block is freed.
void kit_release_texture_pixels(KitTexturePixels* pixels) {
    if (!pixels) return;
    kit_free(pixels->data);
    *pixels = KitTexturePixels{};
}

// ---- handles ------------------------------------------------------------------------------------

int kit_graph_start(void) {
    // A quick return when the type already exists keeps repeated create calls cheap.
    const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_GRAPH);
    if (t->isSetUp) return 0;
    if (kit_init_handle_type(KIT_HANDLE_TYPE_GRAPH, (int)sizeof(GraphRecord), kMaxGraphs, graph_init, graph_term,
                             u"Graph") == 0) {
        return 0;
    }
    // Another thread may have set the type up meanwhile.
    return t->isSetUp ? 0 : -1;
}

void kit_graph_end(void) {
    const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_GRAPH);
    // Graphs are deleted before the type is ended, so ending a type that was never set up does
    // nothing.
    if (!t->isSetUp) return;
    kit_delete_all_handles(KIT_HANDLE_TYPE_GRAPH);
    kit_term_handle_type(KIT_HANDLE_TYPE_GRAPH);
}

HandleValue kit_create_graph_from_base_image(const GraphLoadParams* params, int reuse, HandleValue handle,
                                             const BaseImage* color, const BaseImage* alpha, int asTexture,
                                             int asyncFlag) {
    // With or without the async flag, device work is handed to the main thread when the caller is
    // elsewhere; the flag only says that the caller may be a loader thread.
    (void)asyncFlag;
    // Input and an existing graph are checked before any pixels are built. A rejected call
    // therefore allocates nothing.
    if (!params || !color) return -1;
    if (kit_graph_start() != 0) return -1;
    if (reuse && !graph_of(handle)) return -1;

    KitTexturePixels pixels;
    // Pixels are built before a handle is taken, so a bad image never leaves an empty graph
    // behind.
    if (kit_build_texture_pixels(params, color, alpha, &pixels) != 0) {
        kit_log_printf("kit_create_graph_from_base_image Error : the %d x %d image cannot become a graph", color->width,
                       color->height);
        return -1;
    }
    HandleValue graph = reuse ? handle : kit_add_handle(KIT_HANDLE_TYPE_GRAPH, 0, -1);
    GraphRecord* record = graph_of(graph);
    if (!record) {
        kit_release_texture_pixels(&pixels);
        return -1;
    }
    // The record keeps its own copies of width, height and params. The caller's params and images
    // are not referenced after the call.
    InstallJob job = {record, &pixels, params, color->width, color->height, asTexture ? 1 : 0};
    if (install(&job) != 0) {
        kit_log_printf("kit_create_graph_from_base_image Error : no %d x %d texture", color->width, color->height);
        // Install took nothing on failure, so the pixels are still owned here.
        kit_release_texture_pixels(&pixels);
        // A new graph that got no texture goes again; a re-made one keeps what it had.
        if (!reuse) kit_delete_handle(graph);
        return -1;
    }
    return graph;
}

HandleValue kit_create_graph_from_file_image(const GraphLoadParams* params, int reuse, HandleValue handle,
                                             const void* colorData, size_t colorSize, const void* alphaData,
                                             size_t alphaSize, int asTexture) {
    if (!params || !colorData) return -1;
    // The reuse handle is checked before any file is decoded.
    if (reuse && !graph_of(handle)) return -1;
    BaseImage color, alpha = {};
    if (kit_load_base_image(colorData, colorSize, &color) != 0) {
        kit_log_printf("kit_create_graph_from_file_image Error : the colour image cannot be read");
        return -1;
    }
    if (alphaData && kit_load_base_image(alphaData, alphaSize, &alpha) != 0) {
        kit_log_printf("kit_create_graph_from_file_image Error : the alpha image cannot be read");
        kit_release_base_image(&color);
        return -1;
    }
    HandleValue graph =
        kit_create_graph_from_base_image(params, reuse, handle, &color, alphaData ? &alpha : nullptr, asTexture, 0);
    kit_release_base_image(&color);
    kit_release_base_image(&alpha);
    return graph;
}

int kit_get_graph_size(HandleValue graph, int* width, int* height) {
    GraphRecord* r = graph_of(graph);
    if (!r) return -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    return 0;
}

int kit_delete_graph(HandleValue graph) {
    // Only graphs: a handle of another type is never deleted through here.
    if (!graph_of(graph)) return -1;
    return kit_delete_handle(graph);
}

int kit_set_graph_discard_on_reset(HandleValue graph, int on) {
    GraphRecord* r = graph_of(graph);
    if (!r) return -1;
    // Any non-zero `on` is stored as 1.
    r->discardOnReset = on ? 1 : 0;
    return 0;
}

GraphRecord* kit_get_graph_record(HandleValue graph, int arg) {
    (void)arg;
    return graph_of(graph);
}

int kit_update_movie_frame(int movieHandle, int arg) {
    (void)movieHandle;
    (void)arg;
    return 0;
}

// ---- the device ---------------------------------------------------------------------------------

void kit_set_graph_device_calls(const KitGraphDeviceCalls* calls) {
    // Textures made with the old calls are released with those calls before the calls are
    // replaced. This step is skipped when no createTexture was installed.
    if (g_deviceInstalled.load()) {
        for (HandleValue handle : live_graphs()) {
            GraphRecord* r = graph_of(handle);
            ReleaseJob job = {r ? &r->device : nullptr};
            if (r) release_on_main(&job);
        }
    }
    g_deviceCalls = calls ? *calls : KitGraphDeviceCalls{};
    // Device work counts as present only when createTexture is set, whatever releaseTexture holds.
    g_deviceInstalled.store(calls && calls->createTexture ? 1 : 0);
}

int kit_graph_restore_textures(void) {
    // One snapshot serves both passes. Graphs deleted in the first pass give a null record in the
    // second and are skipped.
    std::vector<HandleValue> handles = live_graphs();
    for (HandleValue handle : handles) {
        GraphRecord* r = graph_of(handle);
        if (r && r->discardOnReset) kit_delete_handle(handle);
    }
    int failed = 0;
    for (HandleValue handle : handles) {
        GraphRecord* r = graph_of(handle);
        // Without createTexture nothing is remade and the count stays 0.
        if (!r || !g_deviceCalls.createTexture) continue;
        ReleaseJob old = {&r->device};
        release_on_main(&old);
        // The old texture is released before its replacement is made from the kept pixels. A
        // failed creation leaves the texture empty and adds to the count.
        if (g_deviceCalls.createTexture(&r->pixels, &r->device) != 0) {
            r->device = KitDeviceTexture{};
            failed++;
        }
    }
    return failed;
}
