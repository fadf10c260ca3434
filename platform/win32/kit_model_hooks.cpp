// The table of calls into the model system and the drawing-order flushes (see kit_model_hooks.h).
#include "platform/win32/kit_model_hooks.h"

#include "platform/core/kit_async.h"
#include "platform/win32/kit_draw2d.h"

static KitModelSystemHooks g_hooks = {};

void kit_set_model_system_hooks(const KitModelSystemHooks* hooks) {
    g_hooks = hooks ? *hooks : KitModelSystemHooks{};
}

const KitModelSystemHooks* kit_model_system_hooks(void) {
    return &g_hooks;
}

// The 2D batch is the kit's vertex batch: installed as soon as the program starts, so that every
// kit_flush_vertex_batch, the model system's included, draws it.
[[maybe_unused]] static const bool g_vertexBatchInstalled = [] {
    kit_set_vertex_batch_drawer(kit_draw2d_flush);
    return true;
}();

int kit_flush_all_pending_draws(void) {
    // A loader thread that fails a load reaches the flush too; drawing state stays on the main
    // thread, and that handle was never part of a batch.
    if (!kit_is_main_thread()) return 0;
    kit_flush_vertex_batch(0);
    if (g_hooks.flushPendingPack) g_hooks.flushPendingPack();
    return 0;
}
