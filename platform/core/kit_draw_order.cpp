// The drawing-order flush of the kit's pending vertices (see kit_draw_order.h).
#include "platform/core/kit_draw_order.h"

#include <atomic>

#include "platform/core/kit_async.h"

static std::atomic<void (*)(void)> g_vertexBatchDrawer{nullptr};

void kit_set_vertex_batch_drawer(void (*drawer)(void)) {
    g_vertexBatchDrawer.store(drawer);
}

int kit_flush_vertex_batch(int mode) {
    (void)mode;
    if (!kit_is_main_thread()) return 0;
    void (*drawer)(void) = g_vertexBatchDrawer.load();
    if (drawer) drawer();
    return 0;
}
