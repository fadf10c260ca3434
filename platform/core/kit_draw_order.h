// Drawing order: the kit's pending 2D vertices are drawn before anything that would change what
// they show (model drawing, device-state changes, model setters that change a pending draw). The
// batch itself belongs to the Windows drawing layer, which installs its drawer here; without one
// (native builds, tools) there is never anything pending.
#pragma once

// Draws the kit's pending vertices (mode 0). Off the main thread it does nothing: drawing belongs
// to that thread. Returns 0.
int kit_flush_vertex_batch(int mode);

// Installs the routine that draws the pending vertices (null removes it).
void kit_set_vertex_batch_drawer(void (*drawer)(void));
