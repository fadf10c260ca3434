// The kit's Direct3D 9 services for the model drawing (see kit_d3d9_model.h).
#include "platform/d3d9/kit_d3d9_model.h"

#include <cmath>
#include <cstring>

#include "platform/core/kit_async.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_device_state.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_shader_constants.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_model_hooks.h"

// Global constant manager. Each set keeps its own copy of the vertex and pixel float registers and
// flags for the registers in use. activeMask selects which sets are written to the device:
// immediately when they change, or as a whole when a set is selected.
KitD3D9ShaderConstants kit_d3d9_shader_constants = {};
// Device-side lighting record: six light slots, the current material, whether device lighting is
// on, and the last fog switch and mode pushed from kit_light_state.
KitD3D9Lighting kit_d3d9_lighting = {};
// What the setters in this file last bound: stage textures, shaders with their user-set flags, FVF
// and declaration. A zeroed record counts as nothing bound.
KitD3D9ModelState kit_d3d9_model_state = {};
// Filled by kit_create_model_vertex_declarations at index b * 27 + s * 9 + k, for bump layout b,
// skin layout s and k texture coordinates.
IDirect3DVertexDeclaration9* kit_d3d9_model_declarations[KIT_D3D9_MODEL_DECLARATIONS] = {};

const DWORD kit_d3d9_fvf_texture_part[9] = {0,        0x20100,   0xA0200,   0x2A0300,  0xAA0400,
                                           0x2AA0500, 0xAAA0600, 0x2AAA0700, 0xAAAA0800};

namespace {

// Caches of the device's render, sampler and texture-stage states.
struct StateCache {
    // Indexed by the D3DRENDERSTATETYPE value. rsValid marks entries written since the last reset;
    // while it is 0 the device value counts as unknown, so the next set_rs always writes.
    DWORD rs[256];
    unsigned char rsValid[256];
    // Sampler states by sampler (0..15) and D3DSAMPLERSTATETYPE, with the same valid-flag rule as
    // rs.
    DWORD ss[16][14];
    unsigned char ssValid[16][14];
    // Texture-stage states by stage (0..7) and D3DTEXTURESTAGESTATETYPE, with the same valid-flag
    // rule.
    DWORD tss[8][33];
    unsigned char tssValid[8][33];
    // Stream 0 and index bindings as last set here. They are cleared after DrawIndexedPrimitiveUP
    // and compared against in kit_d3d9_release_deferrable.
    IDirect3DVertexBuffer9* vertexBuffer;
    int stride;
    IDirect3DIndexBuffer9* indexBuffer;
    int buffersValid;
    // Last use flag and matrix given to kit_set_texture_transform; texTransformValid is 0 until
    // the first call after a reset.
    int texTransformUse;
    KitMatrix texTransform;
    int texTransformValid;
};
// Zero-initialised, so every state starts unknown. kit_d3d9_model_state_reset zeroes it again.
StateCache g_cache = {};

// While the whole state is being re-applied, every cached setter skips its equality check and
// writes to the device even when the value matches.
bool reapplying() { return kit_d3d9_state.reapplyingAll != 0; }

// Skips only a known, equal value. Pending draws are flushed before the change so queued draws
// still use the old state. The cache is updated even without a device, so a later call with the
// same value is skipped.
void set_rs(D3DRENDERSTATETYPE state, DWORD value) {
    if (g_cache.rsValid[state] && g_cache.rs[state] == value && !reapplying()) return;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetRenderState(state, value);
    g_cache.rs[state] = value;
    g_cache.rsValid[state] = 1;
}

// Out-of-range samplers are ignored silently; the state index itself is not checked against the 14
// columns.
void set_ss(int sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
    if (sampler < 0 || sampler >= 16) return;
    if (g_cache.ssValid[sampler][state] && g_cache.ss[sampler][state] == value && !reapplying()) return;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetSamplerState((DWORD)sampler, state, value);
    g_cache.ss[sampler][state] = value;
    g_cache.ssValid[sampler][state] = 1;
}

// Only stages 0..7 are cached and written; other stage numbers are ignored.
void set_tss(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
    if (stage < 0 || stage >= 8) return;
    if (g_cache.tssValid[stage][state] && g_cache.tss[stage][state] == value && !reapplying()) return;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetTextureStageState((DWORD)stage, state, value);
    g_cache.tss[stage][state] = value;
    g_cache.tssValid[stage][state] = 1;
}

// Has no valid flag. Right after a reset the record holds nulls, so binding null is skipped unless
// a re-apply is running.
void set_stage_texture(int stage, IDirect3DBaseTexture9* texture) {
    if (stage < 0 || stage >= 16) return;
    if (kit_d3d9_model_state.stageTexture[stage] == texture && !reapplying()) return;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetTexture((DWORD)stage, texture);
    kit_d3d9_model_state.stageTexture[stage] = texture;
}

// data holds count rows of four floats. Any kind other than the vertex-float kind goes to the
// pixel registers. Without a device, or with a non-positive count, nothing happens.
void write_constants(int kind, int start, const float (*data)[4], int count) {
    if (!kit_d3d9.device || count <= 0) return;
    if (kind == KIT_D3D9_CONST_VS_FLOAT) kit_d3d9.device->SetVertexShaderConstantF((UINT)start, &data[0][0], (UINT)count);
    else kit_d3d9.device->SetPixelShaderConstantF((UINT)start, &data[0][0], (UINT)count);
}

// Writes the used registers of one set, in runs.
void upload_set(int set) {
    // Each run of consecutive used registers goes out in one call. For example, used flags at 4,
    // 5, 6 and 9 give two writes: start 4 with count 3, then start 9 with count 1.
    KitD3D9ConstantSet& s = kit_d3d9_shader_constants.sets[set];
    for (int kind = 0; kind < 2; ++kind) {
        const int total = kind == 0 ? KIT_D3D9_VS_FLOAT_REGISTERS : KIT_D3D9_PS_FLOAT_REGISTERS;
        const unsigned char* used = kind == 0 ? s.vsUsed : s.psUsed;
        float(*regs)[4] = kind == 0 ? s.vs : s.ps;
        for (int r = 0; r < total;) {
            if (!used[r]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < total && used[end]) ++end;
            write_constants(kind == 0 ? KIT_D3D9_CONST_VS_FLOAT : KIT_D3D9_CONST_PS_FLOAT, r, &regs[r], end - r);
            r = end;
        }
    }
}

// The mirror helpers store one register in set 0 and mark it used. It reaches the device now only
// if set 0 is active.
void mirror_vs(int reg, const float* v) { kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 0, reg, v, 1, 1); }
void mirror_ps(int reg, const float* v) { kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 0, reg, v, 1, 1); }
void mirror_vs4(int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    mirror_vs(reg, v);
}
void mirror_ps4(int reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    mirror_ps(reg, v);
}

// Copies a colour into register order: r, g, b, a.
void color4(float* out, const D3DCOLORVALUE& c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// The light records in view space, the pixel copies of slots 0..2, and (pixel shader model 3.0)
// the records again for the pixel stage.
void mirror_lights() {
    // Builds seven registers per slot: view-space position, view-space direction, diffuse,
    // specular, ambient, attenuation with range, and spot terms with type flags. A disabled slot
    // is still written, with zeros, so no earlier light stays in its registers.
    const KitMatrix& v = kit_d3d9_state.viewMatrix;
    for (int i = 0; i < 6; ++i) {
        const KitD3D9LightSlot& slot = kit_d3d9_lighting.slots[i];
        float rec[7][4] = {};
        if (slot.enabled) {
            const D3DLIGHT9& l = slot.light;
            const float px = l.Position.x, py = l.Position.y, pz = l.Position.z;
            // Row-vector transform: the position times the view matrix, with the translation taken
            // from row 3.
            rec[0][0] = px * v.m[0][0] + py * v.m[1][0] + pz * v.m[2][0] + v.m[3][0];
            rec[0][1] = px * v.m[0][1] + py * v.m[1][1] + pz * v.m[2][1] + v.m[3][1];
            rec[0][2] = px * v.m[0][2] + py * v.m[1][2] + pz * v.m[2][2] + v.m[3][2];
            rec[0][3] = 1.0f;
            // Directions take only the upper 3x3 of the view, with no translation.
            float dx = l.Direction.x * v.m[0][0] + l.Direction.y * v.m[1][0] + l.Direction.z * v.m[2][0];
            float dy = l.Direction.x * v.m[0][1] + l.Direction.y * v.m[1][1] + l.Direction.z * v.m[2][1];
            float dz = l.Direction.x * v.m[0][2] + l.Direction.y * v.m[1][2] + l.Direction.z * v.m[2][2];
            // A zero-length direction is left as zeros instead of being divided by zero.
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (len > 0.0f) dx /= len, dy /= len, dz /= len;
            rec[1][0] = dx, rec[1][1] = dy, rec[1][2] = dz;
            color4(rec[2], l.Diffuse);
            color4(rec[3], l.Specular);
            color4(rec[4], l.Ambient);
            rec[5][0] = l.Attenuation0, rec[5][1] = l.Attenuation1, rec[5][2] = l.Attenuation2, rec[5][3] = l.Range;
            // Phi and Theta are full cone angles, hence the halving. Phi = pi/2 gives cosOuter
            // ~0.707; Theta = pi/3 gives cosInner ~0.866; rec[6][1] = 1 / 0.159 ~6.29.
            const float cosOuter = std::cos(l.Phi * 0.5f), cosInner = std::cos(l.Theta * 0.5f);
            rec[6][0] = cosOuter;
            // When the inner cone is not narrower than the outer one, a huge scale turns the
            // falloff into a hard edge instead of dividing by zero or a negative span.
            rec[6][1] = cosInner - cosOuter > 0.0f ? 1.0f / (cosInner - cosOuter) : 1e30f;
            rec[6][2] = l.Type == D3DLIGHT_DIRECTIONAL ? 1.0f : 0.0f;
            rec[6][3] = l.Type == D3DLIGHT_SPOT ? 1.0f : 0.0f;
        }
        // Slot i starts at KIT_D3D9_VS_LIGHTS + i * KIT_D3D9_VS_LIGHT_STRIDE in set 0.
        kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 0,
                                      KIT_D3D9_VS_LIGHTS + i * KIT_D3D9_VS_LIGHT_STRIDE, rec, 7, 1);
        // Only slots 0..2 get separate pixel copies, and only of their diffuse and ambient
        // colours.
        if (i < 3) {
            mirror_ps(KIT_D3D9_PS_LIGHT_DIFFUSE + i, rec[2]);
            mirror_ps(KIT_D3D9_PS_LIGHT_AMBIENT + i, rec[4]);
        }
        // Pixel shaders of model 3.0 light per pixel from the whole records.
        if (kit_d3d9_has_ps3) {
            // The pixel records use the same stride as the vertex records.
            kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 0,
                                          KIT_D3D9_PS_LIGHTS + i * KIT_D3D9_VS_LIGHT_STRIDE, rec, 7, 1);
        }
    }
    // The global ambient goes to both stages, taken straight from kit_light_state rather than from
    // the slots.
    const float* ga = kit_light_state.globalAmbient;
    mirror_vs(KIT_D3D9_VS_GLOBAL_AMBIENT, ga);
    mirror_ps(KIT_D3D9_PS_GLOBAL_AMBIENT, ga);
}

// Set while the model states are re-applied: the re-apply of all states tells the model system once,
// at its end.
int g_quietIndexUpdates = 0;

// Suppressed while g_quietIndexUpdates is set. The hook is optional and is called only if the
// model system installed it.
void update_light_indices() {
    if (g_quietIndexUpdates) return;
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->d3d9UpdateShaderLightIndices) hooks->d3d9UpdateShaderLightIndices();
}

// Packs the specular power, the specular-enable state, and 1/0 flags for diffuse from vertex
// colour 1 and specular from vertex colour 2. An unknown cache entry counts as 0. The pixel copy
// carries only the power.
void mirror_material_params() {
    const KitMaterialParams& m = kit_d3d9_lighting.material;
    const float spec = g_cache.rsValid[D3DRS_SPECULARENABLE] ? (float)g_cache.rs[D3DRS_SPECULARENABLE] : 0.0f;
    const float vd = g_cache.rsValid[D3DRS_DIFFUSEMATERIALSOURCE] && g_cache.rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1 ? 1.0f : 0.0f;
    const float vs = g_cache.rsValid[D3DRS_SPECULARMATERIALSOURCE] && g_cache.rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR2 ? 1.0f : 0.0f;
    mirror_vs4(KIT_D3D9_VS_MATERIAL_PARAMS, m.power, spec, vd, vs);
    mirror_ps4(KIT_D3D9_PS_MATERIAL_PARAMS, m.power, 0.0f, 0.0f, 0.0f);
}

// Arguments of one buffer creation. index 1 selects an index buffer, which uses format; index 0
// selects a vertex buffer, which uses fvf.
struct BufferCall {
    int length;
    DWORD usage, fvf;
    D3DFORMAT format;
    D3DPOOL pool;
    void** out;
    int index;
};

// Runs on whichever thread run_device_call chose. Returns 0 on success and -1 with no device or a
// failed HRESULT.
int create_buffer_now(void* context) {
    BufferCall* c = static_cast<BufferCall*>(context);
    if (!kit_d3d9.device) return -1;
    HRESULT hr = c->index ? kit_d3d9.device->CreateIndexBuffer((UINT)c->length, c->usage, c->format, c->pool,
                                                              reinterpret_cast<IDirect3DIndexBuffer9**>(c->out), nullptr)
                          : kit_d3d9.device->CreateVertexBuffer((UINT)c->length, c->usage, c->fvf, c->pool,
                                                               reinterpret_cast<IDirect3DVertexBuffer9**>(c->out), nullptr);
    return SUCCEEDED(hr) ? 0 : -1;
}

// With async set on a non-main thread, fn goes through kit_run_on_main_thread and that function's
// result is returned. Otherwise fn runs here on the calling thread.
int run_device_call(int (*fn)(void*), void* context, int async) {
    if (async && !kit_is_main_thread()) return kit_run_on_main_thread(fn, context);
    return fn(context);
}

// Arguments of one lock; buffer may be either a vertex or an index buffer.
struct LockCall {
    IDirect3DResource9* buffer;
    int offset, size;
    void** out;
    DWORD flags;
};

// Dispatches on the resource type. Any other type keeps E_FAIL and returns -1.
int lock_now(void* context) {
    LockCall* c = static_cast<LockCall*>(context);
    HRESULT hr = E_FAIL;
    switch (c->buffer->GetType()) {
        case D3DRTYPE_VERTEXBUFFER:
            hr = static_cast<IDirect3DVertexBuffer9*>(c->buffer)->Lock((UINT)c->offset, (UINT)c->size, c->out, c->flags);
            break;
        case D3DRTYPE_INDEXBUFFER:
            hr = static_cast<IDirect3DIndexBuffer9*>(c->buffer)->Lock((UINT)c->offset, (UINT)c->size, c->out, c->flags);
            break;
        default: break;
    }
    return SUCCEEDED(hr) ? 0 : -1;
}

// context is the resource itself. Resources that are neither vertex nor index buffers return -1
// without being touched.
int unlock_now(void* context) {
    IDirect3DResource9* buffer = static_cast<IDirect3DResource9*>(context);
    switch (buffer->GetType()) {
        case D3DRTYPE_VERTEXBUFFER: static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock(); return 0;
        case D3DRTYPE_INDEXBUFFER: static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock(); return 0;
        default: return -1;
    }
}

// context is the object; one reference is dropped.
int release_now(void* context) {
    static_cast<IUnknown*>(context)->Release();
    return 0;
}

}  // namespace

// ---- device objects ----------------------------------------------------------------------------

int kit_d3d9_create_vertex_buffer(int length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                  int async) {
    // A null out or non-positive length fails before anything is touched. Otherwise *out is
    // cleared first, so a failed creation leaves null behind.
    if (!out || length <= 0) return -1;
    *out = nullptr;
    // The trailing 0 selects CreateVertexBuffer in create_buffer_now; format is unused on this
    // path.
    BufferCall c = {length, usage, fvf, D3DFMT_UNKNOWN, pool, reinterpret_cast<void**>(out), 0};
    return run_device_call(create_buffer_now, &c, async);
}

int kit_d3d9_create_index_buffer(int length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                                 int async) {
    if (!out || length <= 0) return -1;
    *out = nullptr;
    // The trailing 1 selects CreateIndexBuffer; fvf is unused on this path.
    BufferCall c = {length, usage, 0, format, pool, reinterpret_cast<void**>(out), 1};
    return run_device_call(create_buffer_now, &c, async);
}

// *out is cleared before the lock, so a failed lock leaves null.
int kit_d3d9_lock_buffer(IDirect3DResource9* buffer, int offset, int size, void** out, DWORD flags, int async) {
    if (!buffer || !out) return -1;
    *out = nullptr;
    LockCall c = {buffer, offset, size, out, flags};
    return run_device_call(lock_now, &c, async);
}

// The unlock may be routed to the main thread like the lock.
int kit_d3d9_unlock_buffer(IDirect3DResource9* buffer, int async) {
    if (!buffer) return -1;
    return run_device_call(unlock_now, buffer, async);
}

// Always unlocks on the calling thread, whatever thread that is.
int kit_d3d9_unlock_buffer_direct(IDirect3DResource9* buffer) {
    return buffer ? unlock_now(buffer) : -1;
}

// A null object is ignored. Release may be routed to the main thread when async is set.
void kit_d3d9_release_deferrable(IUnknown* object, int async) {
    if (!object) return;
    // A buffer still bound must not be drawn from after its release.
    if (object == reinterpret_cast<IUnknown*>(g_cache.vertexBuffer) ||
        object == reinterpret_cast<IUnknown*>(g_cache.indexBuffer)) {
        if (kit_is_main_thread()) {
            kit_d3d9_state_set_vertex_buffer(nullptr, 0);
            kit_d3d9_state_set_index_buffer(nullptr);
        }
    }
    // Runs whether or not the buffer was unbound.
    run_device_call(release_now, object, async);
}

// Creates the texture directly on the calling thread. *out is null unless creation succeeds.
int kit_d3d9_create_volume_texture(int width, int height, int depth, int levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DVolumeTexture9** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!kit_d3d9.device) return -1;
    return SUCCEEDED(kit_d3d9.device->CreateVolumeTexture((UINT)width, (UINT)height, (UINT)depth, (UINT)levels, usage,
                                                          format, pool, out, nullptr))
               ? 0
               : -1;
}

// Copies the dirty regions of source into destination on the device; 0 or -1.
int kit_d3d9_update_texture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    if (!kit_d3d9.device || !source || !destination) return -1;
    return SUCCEEDED(kit_d3d9.device->UpdateTexture(source, destination)) ? 0 : -1;
}

// Null-tolerant Release.
void kit_com_release(IUnknown* object) {
    if (object) object->Release();
}

// Fails with -1 on a null argument or no device; *out is cleared only after those checks pass.
int kit_d3d9_create_vertex_shader(const DWORD* code, IDirect3DVertexShader9** out) {
    if (!out || !code || !kit_d3d9.device) return -1;
    *out = nullptr;
    return SUCCEEDED(kit_d3d9.device->CreateVertexShader(code, out)) ? 0 : -1;
}

int kit_d3d9_create_pixel_shader(const DWORD* code, IDirect3DPixelShader9** out) {
    if (!out || !code || !kit_d3d9.device) return -1;
    *out = nullptr;
    return SUCCEEDED(kit_d3d9.device->CreatePixelShader(code, out)) ? 0 : -1;
}

// The plain setters below go straight to the device and leave the caches alone. The
// kit_d3d9_state_* versions keep kit_d3d9_model_state in step.
void kit_d3d9_set_vertex_shader(IDirect3DVertexShader9* shader) {
    if (kit_d3d9.device) kit_d3d9.device->SetVertexShader(shader);
}

void kit_d3d9_set_pixel_shader(IDirect3DPixelShader9* shader) {
    if (kit_d3d9.device) kit_d3d9.device->SetPixelShader(shader);
}

void kit_d3d9_set_vertex_declaration(IDirect3DVertexDeclaration9* declaration) {
    if (kit_d3d9.device) kit_d3d9.device->SetVertexDeclaration(declaration);
}

// Does not update kit_d3d9_model_state.stageTexture, so set_stage_texture may later skip a texture
// it thinks is already bound.
void kit_d3d9_set_texture(int stage, IDirect3DBaseTexture9* texture) {
    if (kit_d3d9.device && stage >= 0 && stage < 16) kit_d3d9.device->SetTexture((DWORD)stage, texture);
}

// Builds 2 x 3 x 9 = 54 declarations. Old ones are released first, so calling this again replaces
// the whole table.
int kit_create_model_vertex_declarations(void) {
    kit_release_vertex_declarations();
    if (!kit_d3d9.device) return -1;
    // Fixed elements per (bump, skin): offset, type, usage, usage index; first texture coordinate.
    struct Row {
        int count;
        D3DVERTEXELEMENT9 e[10];
        int firstTexcoord;
    };
#define E(off, type, usage, index) {0, off, D3DDECLTYPE_##type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_##usage, index}
    // Rows by [b][s]. b = 1 adds tangent and binormal. s = 0 has no skin data, 1 has one set of
    // four blend indices and weights, 2 has two sets. Example: rows[0][1] is 12 + 4 + 16 + 12 + 4
    // + 4 = 52 bytes.
    static const Row rows[2][3] = {
        {{4, {E(0, FLOAT3, POSITION, 0), E(12, FLOAT3, NORMAL, 0), E(24, D3DCOLOR, COLOR, 0), E(28, D3DCOLOR, COLOR, 1)}, 32},
         {6, {E(0, FLOAT3, POSITION, 0), E(12, UBYTE4, BLENDINDICES, 0), E(16, FLOAT4, BLENDWEIGHT, 0), E(32, FLOAT3, NORMAL, 0),
              E(44, D3DCOLOR, COLOR, 0), E(48, D3DCOLOR, COLOR, 1)}, 52},
         {8, {E(0, FLOAT3, POSITION, 0), E(12, UBYTE4, BLENDINDICES, 0), E(16, UBYTE4, BLENDINDICES, 1), E(20, FLOAT4, BLENDWEIGHT, 0),
              E(36, FLOAT4, BLENDWEIGHT, 1), E(52, FLOAT3, NORMAL, 0), E(64, D3DCOLOR, COLOR, 0), E(68, D3DCOLOR, COLOR, 1)}, 72}},
        {{6, {E(0, FLOAT3, POSITION, 0), E(12, FLOAT3, TANGENT, 0), E(24, FLOAT3, BINORMAL, 0), E(36, FLOAT3, NORMAL, 0),
              E(48, D3DCOLOR, COLOR, 0), E(52, D3DCOLOR, COLOR, 1)}, 56},
         {8, {E(0, FLOAT3, POSITION, 0), E(12, UBYTE4, BLENDINDICES, 0), E(16, FLOAT4, BLENDWEIGHT, 0), E(32, FLOAT3, TANGENT, 0),
              E(44, FLOAT3, BINORMAL, 0), E(56, FLOAT3, NORMAL, 0), E(68, D3DCOLOR, COLOR, 0), E(72, D3DCOLOR, COLOR, 1)}, 76},
         {10, {E(0, FLOAT3, POSITION, 0), E(12, UBYTE4, BLENDINDICES, 0), E(16, UBYTE4, BLENDINDICES, 1), E(20, FLOAT4, BLENDWEIGHT, 0),
               E(36, FLOAT4, BLENDWEIGHT, 1), E(52, FLOAT3, TANGENT, 0), E(64, FLOAT3, BINORMAL, 0), E(76, FLOAT3, NORMAL, 0),
               E(88, D3DCOLOR, COLOR, 0), E(92, D3DCOLOR, COLOR, 1)}, 96}}};
#undef E
    // k counts texture coordinate sets, from 0 to 8.
    for (int b = 0; b < 2; ++b)
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < 9; ++k) {
                D3DVERTEXELEMENT9 elements[20];
                const Row& row = rows[b][s];
                int n = 0;
                for (; n < row.count; ++n) elements[n] = row.e[n];
                // Each coordinate set is a FLOAT4 of 16 bytes. For b = 1, s = 2, k = 3, offsets
                // are 96, 112 and 128, and the slot is 27 + 18 + 3 = 48.
                for (int i = 0; i < k; ++i, ++n)
                    elements[n] = {0, (WORD)(row.firstTexcoord + 16 * i), D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT,
                                   D3DDECLUSAGE_TEXCOORD, (BYTE)i};
                // At most 10 fixed elements + 8 coordinates + the end marker = 19, which fits the
                // 20 entries.
                elements[n] = D3DDECL_END();
                // One failure releases everything, so the table is either complete or empty.
                if (FAILED(kit_d3d9.device->CreateVertexDeclaration(elements, &kit_d3d9_model_declarations[b * 27 + s * 9 + k]))) {
                    kit_release_vertex_declarations();
                    return -1;
                }
            }
    return 0;
}

// Nulls every entry so a second release is harmless.
void kit_release_vertex_declarations(void) {
    for (IDirect3DVertexDeclaration9*& d : kit_d3d9_model_declarations) {
        if (d) d->Release();
        d = nullptr;
    }
    // Drops the cached declaration, which may point at an object just released.
    kit_d3d9_model_state.declaration = nullptr;
}

// A scene is begun before drawing. A non-positive primitive count returns -1 without drawing.
int kit_d3d9_draw_indexed_primitive(D3DPRIMITIVETYPE type, int baseVertex, int minIndex, int vertexCount,
                                    int startIndex, int primitiveCount) {
    if (!kit_d3d9.device || primitiveCount <= 0) return -1;
    kit_d3d9_begin_scene();
    return SUCCEEDED(kit_d3d9.device->DrawIndexedPrimitive(type, baseVertex, (UINT)minIndex, (UINT)vertexCount,
                                                           (UINT)startIndex, (UINT)primitiveCount)) ? 0 : -1;
}

// Same checks as the buffered draw; the vertices and indices come from client memory.
int kit_d3d9_draw_indexed_primitive_up(D3DPRIMITIVETYPE type, int minVertex, int vertexCount, int primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, int stride) {
    if (!kit_d3d9.device || primitiveCount <= 0) return -1;
    kit_d3d9_begin_scene();
    HRESULT hr = kit_d3d9.device->DrawIndexedPrimitiveUP(type, (UINT)minVertex, (UINT)vertexCount, (UINT)primitiveCount,
                                                         indices, indexFormat, vertices, (UINT)stride);
    // DrawPrimitiveUP leaves no stream bound.
    g_cache.vertexBuffer = nullptr;
    // Stride and index binding are forgotten too, so the next buffered draw binds its buffers
    // again.
    g_cache.stride = 0;
    g_cache.indexBuffer = nullptr;
    return SUCCEEDED(hr) ? 0 : -1;
}

// ---- shader constants ----------------------------------------------------------------------------

void kit_d3d9_set_shader_constants(KitD3D9ShaderConstants* manager, int kind, int set, int start, const void* data,
                                   int count, int use) {
    // Nulls, bad sets and non-positive counts are ignored silently.
    if (!manager || !data || set < 0 || set >= KIT_D3D9_CONST_SETS || count <= 0 || start < 0) return;
    if (kind != KIT_D3D9_CONST_VS_FLOAT && kind != KIT_D3D9_CONST_PS_FLOAT) return;
    KitD3D9ConstantSet& s = manager->sets[set];
    const int total = kind == KIT_D3D9_CONST_VS_FLOAT ? KIT_D3D9_VS_FLOAT_REGISTERS : KIT_D3D9_PS_FLOAT_REGISTERS;
    if (start >= total) return;
    // Counts past the end are clipped. For example, start = total - 2 with count 5 writes 2
    // registers.
    if (start + count > total) count = total - start;
    float(*regs)[4] = kind == KIT_D3D9_CONST_VS_FLOAT ? s.vs : s.ps;
    unsigned char* used = kind == KIT_D3D9_CONST_VS_FLOAT ? s.vsUsed : s.psUsed;
    std::memcpy(&regs[start], data, sizeof(float) * 4 * (size_t)count);
    // use = 0 stores the values but marks them unused, so upload_set will not send them.
    std::memset(&used[start], use ? 1 : 0, (size_t)count);
    // Only the global manager and its active sets write through at once. Other data waits until
    // the set is selected.
    if (manager == &kit_d3d9_shader_constants && (manager->activeMask & (1 << set)))
        write_constants(kind, start, &regs[start], count);
}

// Only newly added sets are uploaded in full. With activeMask 0b01 and mask 0b11, added is 0b10
// and only set 1 is sent. Removed sets are simply no longer written.
void kit_d3d9_select_shader_constant_sets(int mask) {
    const int added = mask & ~kit_d3d9_shader_constants.activeMask;
    kit_d3d9_shader_constants.activeMask = mask;
    for (int set = 0; set < KIT_D3D9_CONST_SETS; ++set)
        if (added & (1 << set)) upload_set(set);
}

// ---- lights, fog, material -----------------------------------------------------------------------

int kit_d3d9_state_set_lighting(int on) {
    // The device state is always set; the model system hears only of a real change or during a
    // re-apply.
    on = on ? 1 : 0;
    set_rs(D3DRS_LIGHTING, (DWORD)on);
    if (kit_d3d9_lighting.deviceLighting != on || reapplying()) {
        kit_d3d9_lighting.deviceLighting = on;
        update_light_indices();
    }
    return 0;
}

// Records the switch in the kit's light state, then on the device.
int kit_enable_lighting(int on) {
    kit_set_lighting(on);
    return kit_d3d9_state_set_lighting(on);
}

// Flushes first, since all six slots are rebuilt. Slot i takes the kit light named by
// deviceLight[i]; slots past deviceCount, or with a negative entry, stay disabled.
void kit_d3d9_push_lights(void) {
    kit_flush_all_pending_draws();
    const KitLightState& k = kit_light_state;
    for (int i = 0; i < 6; ++i) {
        KitD3D9LightSlot& slot = kit_d3d9_lighting.slots[i];
        slot = KitD3D9LightSlot{};
        if (i < k.deviceCount && k.deviceLight[i] >= 0) {
            const KitLight& l = k.lights[k.deviceLight[i]];
            D3DLIGHT9& d = slot.light;
            d.Type = (D3DLIGHTTYPE)l.type;
            d.Diffuse = {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.diffuse[3]};
            d.Specular = {l.specular[0], l.specular[1], l.specular[2], l.specular[3]};
            d.Ambient = {l.ambient[0], l.ambient[1], l.ambient[2], l.ambient[3]};
            d.Position = {l.position.x, l.position.y, l.position.z};
            d.Direction = {l.direction.x, l.direction.y, l.direction.z};
            d.Range = l.range;
            // Falloff is fixed at 1; the shader records carry their own spot terms.
            d.Falloff = 1.0f;
            d.Attenuation0 = l.attenuation[0], d.Attenuation1 = l.attenuation[1], d.Attenuation2 = l.attenuation[2];
            d.Theta = l.innerAngle, d.Phi = l.outerAngle;
            slot.enabled = 1;
        }
        // SetLight runs only for enabled slots, but LightEnable runs for all six so stale lights
        // are switched off.
        if (kit_d3d9.device) {
            if (slot.enabled) kit_d3d9.device->SetLight((DWORD)i, &slot.light);
            kit_d3d9.device->LightEnable((DWORD)i, slot.enabled ? TRUE : FALSE);
        }
    }
    const float* ga = k.globalAmbient;
    // The device ambient takes alpha 1, whatever the kit's fourth component holds.
    set_rs(D3DRS_AMBIENT, D3DCOLOR_COLORVALUE(ga[0], ga[1], ga[2], 1.0f));
    // The shader mirrors use the slots just rebuilt.
    mirror_lights();
    kit_d3d9_state_set_lighting(k.lightingOn);
    update_light_indices();
}

// Fog is handled by vertex fog only: table fog is always off.
void kit_d3d9_push_fog(void) {
    const KitLightState& l = kit_light_state;
    kit_d3d9_lighting.fogOn = l.fogOn;
    kit_d3d9_lighting.fogMode = l.fogMode;
    set_rs(D3DRS_FOGENABLE, (DWORD)l.fogOn);
    // Vertex fog: the 2.0 pixel programs leave fog to the device, fed by the vertex programs.
    set_rs(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    // Modes outside 1..3 turn vertex fog off (0).
    set_rs(D3DRS_FOGVERTEXMODE, (DWORD)(l.fogMode >= 1 && l.fogMode <= 3 ? l.fogMode : 0));
    set_rs(D3DRS_FOGCOLOR, D3DCOLOR_COLORVALUE(l.fogColor[0], l.fogColor[1], l.fogColor[2], 1.0f));
    float start = l.fogStart, end = l.fogEnd, density = l.fogDensity;
    DWORD bits;
    // Float render states take the float's bit pattern as a DWORD.
    std::memcpy(&bits, &start, 4);
    set_rs(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    set_rs(D3DRS_FOGEND, bits);
    std::memcpy(&bits, &density, 4);
    set_rs(D3DRS_FOGDENSITY, bits);
    // The fourth value is 1 / (end - start). Start 10 and end 50 give 0.025; equal ends give 0
    // instead of dividing by zero.
    mirror_vs4(KIT_D3D9_VS_FOG_PARAMS, start, end, density, end != start ? 1.0f / (end - start) : 0.0f);
    mirror_ps(KIT_D3D9_PS_FOG_COLOR, l.fogColor);
    update_light_indices();
}

// Stores the material for mirror_material_params and re-apply, sets it on the device, and copies
// each colour to the vertex and pixel registers.
int kit_d3d9_state_set_material(const KitMaterialParams* material) {
    if (!material) return -1;
    kit_flush_all_pending_draws();
    kit_d3d9_lighting.material = *material;
    D3DMATERIAL9 m = {};
    m.Diffuse = {material->diffuse[0], material->diffuse[1], material->diffuse[2], material->diffuse[3]};
    m.Ambient = {material->ambient[0], material->ambient[1], material->ambient[2], material->ambient[3]};
    m.Specular = {material->specular[0], material->specular[1], material->specular[2], material->specular[3]};
    m.Emissive = {material->emissive[0], material->emissive[1], material->emissive[2], material->emissive[3]};
    m.Power = material->power;
    if (kit_d3d9.device) kit_d3d9.device->SetMaterial(&m);
    mirror_vs(KIT_D3D9_VS_MATERIAL_DIFFUSE, material->diffuse);
    mirror_vs(KIT_D3D9_VS_MATERIAL_AMBIENT, material->ambient);
    mirror_vs(KIT_D3D9_VS_MATERIAL_SPECULAR, material->specular);
    mirror_vs(KIT_D3D9_VS_MATERIAL_EMISSIVE, material->emissive);
    mirror_ps(KIT_D3D9_PS_MATERIAL_DIFFUSE, material->diffuse);
    mirror_ps(KIT_D3D9_PS_MATERIAL_AMBIENT, material->ambient);
    mirror_ps(KIT_D3D9_PS_MATERIAL_SPECULAR, material->specular);
    mirror_ps(KIT_D3D9_PS_MATERIAL_EMISSIVE, material->emissive);
    mirror_material_params();
    return 0;
}

// Writes the transposed projection (four registers) and the first three columns of the view, one
// column per register. Then it rebuilds the light records, whose view-space positions depend on
// the view.
void kit_d3d9_mirror_camera(void) {
    KitMatrix p;
    kit_d3d9_device_projection(&p);
    const KitMatrix& v = kit_d3d9_state.viewMatrix;
    float proj[4][4], view[3][4];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) proj[c][r] = p.m[r][c];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) view[c][r] = v.m[r][c];
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 0, KIT_D3D9_VS_PROJECTION, proj, 4, 1);
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 0, KIT_D3D9_VS_VIEW, view, 3, 1);
    mirror_lights();
}

// ---- cached states --------------------------------------------------------------------------------

int kit_d3d9_state_set_z_enable(int on) { set_rs(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE); return 0; }
// Each setter below returns 0 and goes through the cache, except where a range check returns -1
// first.
int kit_d3d9_state_set_z_write(int on) { set_rs(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE); return 0; }
int kit_d3d9_state_set_z_func(int func) {
    // Only comparison functions 1..8 are accepted; anything else returns -1 with no change.
    if (func < 1 || func > 8) return -1;
    set_rs(D3DRS_ZFUNC, (DWORD)func);
    return 0;
}
// Example: bias 2 gives 2 / 16777215 ~1.19e-7 as the float bit pattern.
int kit_d3d9_state_set_depth_bias(int bias) {
    // The kit's bias counts steps of the 24-bit depth buffer.
    float value = (float)bias / 16777215.0f;
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    set_rs(D3DRS_DEPTHBIAS, bits);
    return 0;
}
int kit_d3d9_state_set_shade_mode(int mode) { set_rs(D3DRS_SHADEMODE, (DWORD)mode); return 0; }
int kit_d3d9_state_set_max_anisotropy(int sampler, int value) {
    // Values below 1 are raised to 1.
    set_ss(sampler, D3DSAMP_MAXANISOTROPY, (DWORD)(value < 1 ? 1 : value));
    return 0;
}
// Mode 2 gives wireframe; every other value gives solid.
int kit_d3d9_state_set_fill_mode(int mode) { set_rs(D3DRS_FILLMODE, mode == 2 ? D3DFILL_WIREFRAME : D3DFILL_SOLID); return 0; }
int kit_d3d9_state_set_cull_mode(int mode) {
    // 1 maps to counter-clockwise, 2 to clockwise, anything else to no culling.
    set_rs(D3DRS_CULLMODE, mode == 1 ? D3DCULL_CCW : mode == 2 ? D3DCULL_CW : D3DCULL_NONE);
    return 0;
}
// The material parameter register carries this switch, so it is refreshed too.
int kit_d3d9_state_set_specular_enable(int on) {
    set_rs(D3DRS_SPECULARENABLE, on ? TRUE : FALSE);
    mirror_material_params();
    return 0;
}
// Vertex colours are switched on in every case; only the source choice changes.
int kit_d3d9_state_set_vertex_diffuse_source(int fromVertex) {
    set_rs(D3DRS_COLORVERTEX, TRUE);
    set_rs(D3DRS_DIFFUSEMATERIALSOURCE, fromVertex ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    mirror_material_params();
    return 0;
}
int kit_d3d9_state_set_vertex_specular_source(int fromVertex) {
    set_rs(D3DRS_COLORVERTEX, TRUE);
    set_rs(D3DRS_SPECULARMATERIALSOURCE, fromVertex ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
    mirror_material_params();
    return 0;
}
int kit_d3d9_state_set_texture_address(int sampler, int u, int v, int w) {
    // Zero or negative modes fall back to wrap.
    set_ss(sampler, D3DSAMP_ADDRESSU, (DWORD)(u > 0 ? u : D3DTADDRESS_WRAP));
    set_ss(sampler, D3DSAMP_ADDRESSV, (DWORD)(v > 0 ? v : D3DTADDRESS_WRAP));
    set_ss(sampler, D3DSAMP_ADDRESSW, (DWORD)(w > 0 ? w : D3DTADDRESS_WRAP));
    return 0;
}
// Filters are passed through unchecked.
int kit_d3d9_state_set_sampler_filter(int sampler, int minFilter, int magFilter, int mipFilter) {
    set_ss(sampler, D3DSAMP_MINFILTER, (DWORD)minFilter);
    set_ss(sampler, D3DSAMP_MAGFILTER, (DWORD)magFilter);
    set_ss(sampler, D3DSAMP_MIPFILTER, (DWORD)mipFilter);
    return 0;
}

// Skips only when both the buffer and the stride match, at offset 0.
int kit_d3d9_state_set_vertex_buffer(IDirect3DVertexBuffer9* buffer, int stride) {
    if (g_cache.vertexBuffer == buffer && g_cache.stride == stride && !reapplying()) return 0;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetStreamSource(0, buffer, 0, (UINT)stride);
    g_cache.vertexBuffer = buffer;
    g_cache.stride = stride;
    return 0;
}

// Flushes before changing indices so queued draws keep the old ones.
int kit_d3d9_state_set_index_buffer(IDirect3DIndexBuffer9* buffer) {
    if (g_cache.indexBuffer == buffer && !reapplying()) return 0;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetIndices(buffer);
    g_cache.indexBuffer = buffer;
    return 0;
}

// The userSet flag is updated even when the shader is already bound.
int kit_d3d9_state_set_vertex_shader(IDirect3DVertexShader9* shader, int userSet) {
    KitD3D9ModelState& s = kit_d3d9_model_state;
    if (s.vertexShader == shader && !reapplying()) {
        s.vertexShaderUserSet = userSet;
        return 0;
    }
    kit_flush_all_pending_draws();
    kit_d3d9_set_vertex_shader(shader);
    s.vertexShader = shader;
    s.vertexShaderUserSet = userSet;
    return 0;
}

int kit_d3d9_state_set_pixel_shader(IDirect3DPixelShader9* shader, int userSet) {
    KitD3D9ModelState& s = kit_d3d9_model_state;
    if (s.pixelShader == shader && !reapplying()) {
        s.pixelShaderUserSet = userSet;
        return 0;
    }
    kit_flush_all_pending_draws();
    kit_d3d9_set_pixel_shader(shader);
    s.pixelShader = shader;
    s.pixelShaderUserSet = userSet;
    return 0;
}

// A reset is binding null through the cached setter.
int kit_d3d9_state_reset_vertex_shader(int userSet) { return kit_d3d9_state_set_vertex_shader(nullptr, userSet); }
int kit_d3d9_state_reset_pixel_shader(int userSet) { return kit_d3d9_state_set_pixel_shader(nullptr, userSet); }

// Skips only when this FVF is already active with no declaration bound.
int kit_d3d9_state_set_fvf(DWORD fvf) {
    KitD3D9ModelState& s = kit_d3d9_model_state;
    if (s.fvf == fvf && s.declaration == nullptr && !reapplying()) return 0;
    kit_flush_all_pending_draws();
    if (kit_d3d9.device) kit_d3d9.device->SetFVF(fvf);
    s.fvf = fvf;
    // SetFVF replaces the declaration.
    s.declaration = nullptr;
    return 0;
}

// Forwards the world matrix to the state code.
int kit_set_device_world_matrix(const KitMatrix* matrix) {
    return kit_d3d9_state_set_world_matrix(matrix);
}

// A null matrix means identity. The compare is bytewise, so -0.0 and 0.0 differ. Stages 0..3 get
// the matrix and two-coordinate transforms; turning it off only disables the flags and leaves the
// device matrices as they were.
int kit_set_texture_transform(int use, const KitMatrix* matrix) {
    KitMatrix m;
    if (matrix) m = *matrix;
    else kit_matrix_identity(&m);
    use = use ? 1 : 0;
    if (g_cache.texTransformValid && g_cache.texTransformUse == use && std::memcmp(&g_cache.texTransform, &m, sizeof m) == 0 &&
        !reapplying())
        return 0;
    kit_flush_all_pending_draws();
    for (int stage = 0; stage < 4; ++stage) {
        if (kit_d3d9.device && use) {
            kit_d3d9.device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), reinterpret_cast<const D3DMATRIX*>(&m));
        }
        set_tss(stage, D3DTSS_TEXTURETRANSFORMFLAGS, use ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    }
    g_cache.texTransformUse = use;
    g_cache.texTransform = m;
    g_cache.texTransformValid = 1;
    return 0;
}

// A blend or alpha-function value of 0 or less leaves that device state as it is.
int kit_d3d9_state_set_texture_stages(const KitD3D9TextureStages* r, int programmable, int handles, int shadersAllowed) {
    (void)shadersAllowed;
    if (!r) return -1;
    set_rs(D3DRS_ALPHATESTENABLE, r->alphaTestEnable ? TRUE : FALSE);
    // alphaRef is clamped to 0..255; for example, 300 becomes 255.
    set_rs(D3DRS_ALPHAREF, (DWORD)(r->alphaRef < 0 ? 0 : r->alphaRef > 255 ? 255 : r->alphaRef));
    if (r->alphaFunc >= 1 && r->alphaFunc <= 8) set_rs(D3DRS_ALPHAFUNC, (DWORD)r->alphaFunc);
    set_rs(D3DRS_ALPHABLENDENABLE, r->alphaBlendEnable ? TRUE : FALSE);
    set_rs(D3DRS_SEPARATEALPHABLENDENABLE, r->separateAlphaBlendEnable ? TRUE : FALSE);
    if (r->srcBlend >= 1) set_rs(D3DRS_SRCBLEND, (DWORD)r->srcBlend);
    if (r->destBlend >= 1) set_rs(D3DRS_DESTBLEND, (DWORD)r->destBlend);
    if (r->blendOp >= 1) set_rs(D3DRS_BLENDOP, (DWORD)r->blendOp);
    if (r->srcBlendAlpha >= 1) set_rs(D3DRS_SRCBLENDALPHA, (DWORD)r->srcBlendAlpha);
    if (r->destBlendAlpha >= 1) set_rs(D3DRS_DESTBLENDALPHA, (DWORD)r->destBlendAlpha);
    if (r->blendOpAlpha >= 1) set_rs(D3DRS_BLENDOPALPHA, (DWORD)r->blendOpAlpha);
    set_rs(D3DRS_TEXTUREFACTOR, r->factorColor);
    // Only the alpha of the factor colour reaches the pixel register, as the top byte over 255.
    // For example, 0x80FFFFFF gives ~0.502. RGB is fixed at 1.
    mirror_ps4(KIT_D3D9_PS_FACTOR_COLOR, 1.0f, 1.0f, 1.0f, (float)(r->factorColor >> 24) / 255.0f);

    // Shaders sample up to 16 textures; the fixed-function chain has the device's blend stages.
    int maxStages = 16;
    // The fixed-function chain is limited to the device's blend stages, at most 8.
    if (!programmable && kit_d3d9.device) {
        maxStages = (int)kit_d3d9.caps.MaxTextureBlendStages;
        if (maxStages > 8) maxStages = 8;
    }
    // stageCount is clamped to 0..KIT_D3D9_STAGES.
    const int count = r->stageCount < 0 ? 0 : r->stageCount > KIT_D3D9_STAGES ? KIT_D3D9_STAGES : r->stageCount;
    for (int i = 0; i < count && i < maxStages; ++i) {
        const KitD3D9TextureStage& s = r->stages[i];
        IDirect3DBaseTexture9* texture = nullptr;
        // A texture is looked up only for a positive handle when handles is set. Otherwise the
        // stage gets null.
        if (s.texture > 0) {
            if (handles) {
                GraphRecord* g = kit_get_graph_record(s.texture, 0);
                if (g) texture = g->device.d3d9Texture;
            }
        }
        set_stage_texture(i, texture);
        // Stages 8..15 receive only textures; stage states exist only for 0..7.
        if (i >= 8) continue;
        // Negative fields mean leave that stage state unchanged.
        if (s.texCoordIndex >= 0) set_tss(i, D3DTSS_TEXCOORDINDEX, (DWORD)s.texCoordIndex);
        // Programmable drawing sets only texture coordinate indices; the operations below are
        // skipped.
        if (programmable) continue;
        if (s.resultToTemp >= 0) set_tss(i, D3DTSS_RESULTARG, s.resultToTemp ? D3DTA_TEMP : D3DTA_CURRENT);
        if (s.colorOp >= 0) set_tss(i, D3DTSS_COLOROP, (DWORD)s.colorOp);
        if (s.colorArg1 >= 0) set_tss(i, D3DTSS_COLORARG1, (DWORD)s.colorArg1);
        if (s.colorArg2 >= 0) set_tss(i, D3DTSS_COLORARG2, (DWORD)s.colorArg2);
        if (s.alphaOp >= 0) set_tss(i, D3DTSS_ALPHAOP, (DWORD)s.alphaOp);
        if (s.alphaArg1 >= 0) set_tss(i, D3DTSS_ALPHAARG1, (DWORD)s.alphaArg1);
        if (s.alphaArg2 >= 0) set_tss(i, D3DTSS_ALPHAARG2, (DWORD)s.alphaArg2);
    }
    // Stages after the count draw nothing (the fixed-function chain ends at the first disabled one).
    for (int i = count; i < 16; ++i) set_stage_texture(i, nullptr);
    // The stage right after the last used one is disabled. For example, count 2 disables stage 2;
    // with count 8 no disable is written.
    if (!programmable && count < 8) {
        set_tss(count, D3DTSS_COLOROP, D3DTOP_DISABLE);
        set_tss(count, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    return 0;
}

// Maps stage i back to coordinate set i for stages 0..7.
int kit_d3d9_state_reset_texture_coord_index(void) {
    for (int i = 0; i < 8; ++i) set_tss(i, D3DTSS_TEXCOORDINDEX, (DWORD)i);
    return 0;
}

// Unknown entries report ONE, ZERO and ADD.
void kit_d3d9_current_blend(int* src, int* dest, int* op) {
    *src = g_cache.rsValid[D3DRS_SRCBLEND] ? (int)g_cache.rs[D3DRS_SRCBLEND] : D3DBLEND_ONE;
    *dest = g_cache.rsValid[D3DRS_DESTBLEND] ? (int)g_cache.rs[D3DRS_DESTBLEND] : D3DBLEND_ZERO;
    *op = g_cache.rsValid[D3DRS_BLENDOP] ? (int)g_cache.rs[D3DRS_BLENDOP] : D3DBLENDOP_ADD;
}

// 1 only with a device whose caps allow the temporary register as a stage argument.
int kit_d3d9_can_use_temp_register(void) {
    return kit_d3d9.device && (kit_d3d9.caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
}

// Forgets the caches and the model record without touching the device.
void kit_d3d9_model_state_reset(void) {
    g_cache = StateCache{};
    kit_d3d9_model_state = KitD3D9ModelState{};
}

// The material is copied first because kit_d3d9_state_set_material stores into the record it would
// otherwise read from.
void kit_d3d9_model_state_reapply(void) {
    // The caches describe a device that no longer exists: forget them, so each setter applies
    // again; lights, fog, material, camera mirrors and the active constants go to the device now.
    kit_d3d9_model_state_reset();
    // Every update_light_indices call below returns early, including the ones inside push_lights
    // and push_fog.
    g_quietIndexUpdates = 1;
    kit_d3d9_push_lights();
    kit_d3d9_push_fog();
    KitMaterialParams m = kit_d3d9_lighting.material;
    kit_d3d9_state_set_material(&m);
    // The active mask survives the reset, so each active set is sent again in full.
    for (int set = 0; set < KIT_D3D9_CONST_SETS; ++set)
        if (kit_d3d9_shader_constants.activeMask & (1 << set)) upload_set(set);
    g_quietIndexUpdates = 0;
}
