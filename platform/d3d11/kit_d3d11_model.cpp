// The kit's Direct3D 11 model states, constant buffers and device objects (see kit_d3d11_model.h).
#include "platform/d3d11/kit_d3d11_model.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/kit_async.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/win32/kit_cached_state.h"
#include "platform/win32/kit_camera.h"

// These five constant buffers each hold their data on the CPU side, a dirty flag and a buffer that
// upload() makes on first use. kit_d3d11_model_apply binds them to the vertex shader as b0 to b3
// (common, base vertex, light, skinning) and to the pixel shader as b0 to b2 (common, shadow,
// light).
KitD3D11ConstantBuffer<KitD3D11CommonConstants> kit_d3d11_common_constants;
KitD3D11ConstantBuffer<KitD3D11BaseVertexConstants> kit_d3d11_base_vertex_constants;
KitD3D11ConstantBuffer<KitD3D11LightConstants> kit_d3d11_light_constants;
KitD3D11ConstantBuffer<KitD3D11SkinningConstants> kit_d3d11_skinning_constants;
KitD3D11ConstantBuffer<KitD3D11ShadowConstants> kit_d3d11_shadow_constants;
// The brightness volume texture and its view are released in kit_d3d11_model_release, which also
// resets both to null.
ID3D11Texture3D* kit_d3d11_brightness_volume_texture = nullptr;
ID3D11ShaderResourceView* kit_d3d11_brightness_volume = nullptr;
// The cached pipeline state. The setters below write it and mark dirty bits, and
// kit_d3d11_model_apply turns the marked parts into device calls.
KitD3D11ModelState kit_d3d11_model_state;

namespace {

// Releases the object and nulls the pointer, so calling it again on the same pointer does nothing.
template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// State objects made from their descriptions, kept until the device ends.
template <typename Desc, typename Object>
struct StateCache {
    // Entries are searched linearly and kept until clear(). Each description here starts from {}
    // before its fields are set, so equal settings give byte-equal descriptions and the memcmp
    // match finds them.
    std::vector<std::pair<Desc, Object*>> entries;
    Object* find(const Desc& desc) {
        for (auto& e : entries) {
            if (std::memcmp(&e.first, &desc, sizeof(Desc)) == 0) return e.second;
        }
        return nullptr;
    }
    void clear() {
        // Drops the reference each object got when it was created. The vector is then emptied, so
        // a later find never returns a released object.
        for (auto& e : entries) e.second->Release();
        entries.clear();
    }
};

StateCache<D3D11_BLEND_DESC, ID3D11BlendState> g_blend;
StateCache<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState> g_depth;
StateCache<D3D11_RASTERIZER_DESC, ID3D11RasterizerState> g_rasterizer;
StateCache<D3D11_SAMPLER_DESC, ID3D11SamplerState> g_sampler;

// The dirty mask is shared with kit_d3d11_state, and the reapplying flag is handed to every
// kit_cached_state_begin_change call.
unsigned& dirty() { return kit_d3d11_state.dirty; }
int reapplying() { return kit_d3d11_state.reapplyingAll; }

// When kit_cached_state_begin_change returns false, the cached value and the dirty mask stay as
// they are and false is returned. Otherwise the value is stored and `bit` is ORed into the mask
// that kit_d3d11_model_apply reads.
template <typename T>
bool change(T& cached, const T& value, unsigned bit) {
    if (!kit_cached_state_begin_change(cached, value, reapplying())) return false;
    cached = value;
    dirty() |= bit;
    return true;
}

// A value that reaches the shaders through b0: compare, flush, store, mark the buffer dirty.
bool change_float(float& cached, float value) {
    if (!kit_cached_state_begin_change(cached, value, reapplying())) return false;
    cached = value;
    kit_d3d11_common_constants.dirty = 1;
    return true;
}

void set4(float* out, float a, float b, float c, float d) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

// Blend factors of the kit's blend modes (0 = blending off); a mode without an entry keeps the
// last state.
bool blend_desc(int mode, D3D11_BLEND_DESC* out) {
    // Every mode starts from opaque factors (source ONE, destination ZERO, all channels written),
    // and each case changes only what differs from that.
    D3D11_BLEND_DESC d = {};
    D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
    t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    t.BlendOp = t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_ONE;
    t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_ZERO;
    switch (mode) {
    case 0: break;
    case 1:
    // Modes 1 and 10 give ordinary alpha blending. Example: source alpha 0.25 gives 0.25 * source
    // + 0.75 * destination.
    case 10: t.BlendEnable = TRUE, t.SrcBlend = D3D11_BLEND_SRC_ALPHA, t.DestBlend = D3D11_BLEND_INV_SRC_ALPHA; break;
    // Mode 2 is additive weighted by source alpha: result = srcA * source + destination.
    case 2: t.BlendEnable = TRUE, t.SrcBlend = D3D11_BLEND_SRC_ALPHA, t.DestBlend = D3D11_BLEND_ONE; break;
    case 4:
    // Modes 4 and 11 multiply: result = destination * source colour. Mode 11 differs only in
    // blendParams[0], which kit_d3d11_state_set_blend_mode sets.
    case 11: t.BlendEnable = TRUE, t.SrcBlend = D3D11_BLEND_ZERO, t.DestBlend = D3D11_BLEND_SRC_COLOR; break;
    // Mode 14 turns blending on but keeps ONE/ZERO for colour, so colour is the source. Only alpha
    // changes, through the step below.
    case 14: t.BlendEnable = TRUE; break;
    // Mode 17 is premultiplied-alpha blending: result = source + (1 - srcA) * destination.
    case 17: t.BlendEnable = TRUE, t.DestBlend = D3D11_BLEND_INV_SRC_ALPHA; break;
    case 18: t.BlendEnable = TRUE, t.DestBlend = D3D11_BLEND_ONE; break;
    // kit_d3d11_state_set_blend_mode uses this false return to reject the mode with -1.
    default: return false;
    }
    // For every blending mode, alpha is combined as srcA + dstA * (1 - srcA), because
    // SrcBlendAlpha stays ONE. Example: srcA 0.5 over dstA 0.5 gives 0.75.
    if (t.BlendEnable) t.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    *out = d;
    return true;
}

// Returns the cached object for `desc`, or makes one with `make` and caches it. A failed creation
// is logged and not cached, so every later apply with the same settings tries again. The caller
// then binds null.
template <typename Desc, typename Object, typename Make>
Object* cached_object(StateCache<Desc, Object>& cache, const Desc& desc, Make make) {
    Object* o = cache.find(desc);
    if (o) return o;
    if (FAILED(make(&desc, &o)) || !o) {
        kit_log_printf("Direct3D 11 : a state object cannot be made");
        return nullptr;
    }
    cache.entries.push_back({desc, o});
    return o;
}

// Column c of a row-vector 4x4 matrix as a row.
void column(float* out, const KitMatrix& m, int c) {
    // Used to transpose the view, projection and texture matrices into the rows the constant
    // buffers hold.
    set4(out, m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
}

// The device light slots in view space, from the camera's real view (not the temporary identity
// of double-precision drawing).
void lights_to_constants(void) {
    const KitLightState& s = kit_light_state;
    KitD3D11LightConstants& c = kit_d3d11_light_constants.data;
    // Clearing every record first leaves the slots from deviceCount up to the end all zero.
    c = KitD3D11LightConstants{};
    const KitMatrix& view = kit_view_matrix_f;
    for (int slot = 0; slot < s.deviceCount && slot < KIT_MAX_LIGHTS; ++slot) {
        // deviceLight maps each device slot to an index into the light array.
        const KitLight& l = s.lights[s.deviceLight[slot]];
        KitD3D11LightRecord& r = c.lights[slot];
        // The position is transformed as a point (w = 1). The direction is transformed as a normal
        // and renormalized (w = 0).
        const KitVector p = kit_vector_transform(l.position, &view);
        const KitVector d = kit_vector_normalize_value(kit_vector_transform_normal(l.direction, &view));
        set4(r.position, p.x, p.y, p.z, 1);
        set4(r.direction, d.x, d.y, d.z, 0);
        std::memcpy(r.diffuse, l.diffuse, 16);
        std::memcpy(r.specular, l.specular, 16);
        std::memcpy(r.ambient, l.ambient, 16);
        set4(r.attenuation, l.attenuation[0], l.attenuation[1], l.attenuation[2], l.range);
        // Spot cone: x = cos(outer/2) and y = 1 / (cos(inner/2) - cos(outer/2)). Example in
        // radians: outer 1.0472 and inner 0.5236 give cosOuter 0.866, cosInner 0.966 and y of
        // about 10. When inner is not narrower than outer, y becomes 1e30 instead of dividing by
        // zero or a negative span.
        const float cosOuter = std::cos(l.outerAngle * 0.5f), cosInner = std::cos(l.innerAngle * 0.5f);
        const float span = cosInner - cosOuter;
        // z flags a directional light and w flags a spot light. Any other type gives 0 for both.
        set4(r.spot, cosOuter, span > 0 ? 1.0f / span : 1e30f, l.type == KIT_LIGHT_DIRECTIONAL ? 1.0f : 0.0f,
             l.type == KIT_LIGHT_SPOT ? 1.0f : 0.0f);
    }
    kit_d3d11_light_constants.dirty = 1;
    KitD3D11CommonConstants& common = kit_d3d11_common_constants.data;
    // The light count is passed as a float in x. The ambient colour copies three floats and forces
    // w to 0.
    set4(common.lightCount, (float)s.deviceCount, 0, 0, 0);
    std::memcpy(common.globalAmbient, s.globalAmbient, 12);
    common.globalAmbient[3] = 0;
    kit_d3d11_common_constants.dirty = 1;
}

void fog_to_constants(void) {
    const KitLightState& s = kit_light_state;
    KitD3D11CommonConstants& c = kit_d3d11_common_constants.data;
    set4(c.fogColor, s.fogColor[0], s.fogColor[1], s.fogColor[2], 0);
    const float span = s.fogEnd - s.fogStart;
    // w holds 1 / (end - start), or 0 when start equals end. Example: start 10 and end 50 give
    // 0.025.
    set4(c.fogParams, s.fogStart, s.fogEnd, s.fogDensity, span != 0 ? 1.0f / span : 0.0f);
    kit_d3d11_common_constants.dirty = 1;
}

template <typename T>
int upload(KitD3D11ConstantBuffer<T>& cb) {
    ID3D11Device* device = kit_d3d11.device;
    if (!cb.buffer) {
        // The buffer is made with default usage and no initial data. It is sized to the whole
        // struct, and UpdateSubresource rewrites all of it.
        D3D11_BUFFER_DESC desc = {(UINT)sizeof(T), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        if (FAILED(device->CreateBuffer(&desc, nullptr, &cb.buffer))) {
            kit_log_printf("Direct3D 11 : a constant buffer cannot be made");
            return -1;
        }
        // A new buffer holds none of the data yet, and no slot refers to it. So the data is marked
        // for upload and the slot bit is set, which makes kit_d3d11_model_apply rebind the slots.
        cb.dirty = 1;
        dirty() |= KIT_D3D11_DIRTY_CONSTANT_SLOTS;
    }
    if (cb.dirty) {
        // Copies the whole struct whenever any field was marked. On a failed creation, -1 is
        // returned before this point and the data stays dirty for the next try.
        kit_d3d11.context->UpdateSubresource(cb.buffer, 0, nullptr, &cb.data, 0, 0);
        cb.dirty = 0;
    }
    return 0;
}

}  // namespace

// ---- setters ------------------------------------------------------------------------------------

int kit_d3d11_state_set_topology(int topology) {
    // Like every setter here, an unchanged value marks nothing. The stored topology is later cast
    // straight to D3D11_PRIMITIVE_TOPOLOGY.
    change(kit_d3d11_model_state.topology, topology, KIT_D3D11_DIRTY_INPUT);
    return 0;
}

int kit_d3d11_state_set_index_buffer(ID3D11Buffer* buffer, int format) {
    KitD3D11ModelState& s = kit_d3d11_model_state;
    // Buffer and format are stored together when either one differs. Both are bound in the same
    // IASetIndexBuffer call.
    if (!kit_cached_state_begin_change(s.indexBuffer, buffer, reapplying()) &&
        !kit_cached_state_begin_change(s.indexFormat, format, reapplying())) {
        return 0;
    }
    s.indexBuffer = buffer;
    s.indexFormat = format;
    dirty() |= KIT_D3D11_DIRTY_INPUT;
    return 0;
}

int kit_d3d11_state_set_vertex_buffer(ID3D11Buffer* buffer, int stride) {
    KitD3D11ModelState& s = kit_d3d11_model_state;
    // Buffer and stride are stored together, for the same reason as the index buffer.
    if (!kit_cached_state_begin_change(s.vertexBuffer, buffer, reapplying()) &&
        !kit_cached_state_begin_change(s.vertexStride, stride, reapplying())) {
        return 0;
    }
    s.vertexBuffer = buffer;
    s.vertexStride = stride;
    dirty() |= KIT_D3D11_DIRTY_INPUT;
    return 0;
}

int kit_d3d11_state_set_input_layout(ID3D11InputLayout* layout) {
    // A null layout is ignored, so the last layout stays bound.
    if (!layout) return 0;
    change(kit_d3d11_model_state.inputLayout, layout, KIT_D3D11_DIRTY_INPUT);
    return 0;
}

int kit_d3d11_state_set_vertex_shader(ID3D11VertexShader* shader, int) {
    change(kit_d3d11_model_state.vertexShader, shader, KIT_D3D11_DIRTY_SHADERS);
    return 0;
}

int kit_d3d11_state_set_pixel_shader(ID3D11PixelShader* shader, int) {
    change(kit_d3d11_model_state.pixelShader, shader, KIT_D3D11_DIRTY_SHADERS);
    return 0;
}

int kit_d3d11_state_set_depth_enable(int on) {
    change(kit_d3d11_model_state.depthEnable, on ? 1 : 0, KIT_D3D11_DIRTY_DEPTH);
    return 0;
}

int kit_d3d11_state_set_depth_write(int on) {
    change(kit_d3d11_model_state.depthWrite, on ? 1 : 0, KIT_D3D11_DIRTY_DEPTH);
    return 0;
}

int kit_d3d11_state_set_depth_func(int comparison) {
    // 1 to 8 is the D3D11_COMPARISON_FUNC range, which kit_d3d11_model_apply casts to directly.
    // The reset default 4 is LESS_EQUAL.
    if (comparison < 1 || comparison > 8) return -1;
    change(kit_d3d11_model_state.depthFunc, comparison, KIT_D3D11_DIRTY_DEPTH);
    return 0;
}

int kit_d3d11_state_set_depth_bias(int bias) {
    change(kit_d3d11_model_state.depthBias, bias, KIT_D3D11_DIRTY_RASTERIZER);
    return 0;
}

int kit_d3d11_state_set_fill_mode(int mode) {
    // 2 selects wireframe fill and 3 solid fill, matching D3D11_FILL_MODE. Anything else is
    // rejected.
    if (mode != 2 && mode != 3) return -1;
    change(kit_d3d11_model_state.fillMode, mode, KIT_D3D11_DIRTY_RASTERIZER);
    return 0;
}

int kit_d3d11_state_set_cull_mode(int mode) {
    // In kit_d3d11_model_apply, 0 means no culling, 1 culls back faces and 2 culls front faces.
    if (mode < 0 || mode > 2) return -1;
    change(kit_d3d11_model_state.cullMode, mode, KIT_D3D11_DIRTY_RASTERIZER);
    return 0;
}

int kit_d3d11_state_set_blend_mode(int mode) {
    D3D11_BLEND_DESC unused;
    // Only validates the mode. The description itself is built again in kit_d3d11_model_apply.
    if (!blend_desc(mode, &unused)) return -1;
    if (change(kit_d3d11_model_state.blendMode, mode, KIT_D3D11_DIRTY_BLEND)) {
        // Blend mode 11 turns the factor colour into a lerp toward white (section "factor mode").
        kit_d3d11_common_constants.data.blendParams[0] = mode == 11 ? 1.0f : 0.0f;
        kit_d3d11_common_constants.dirty = 1;
    }
    return 0;
}

static KitD3D11SamplerSetting* sampler_at(int sampler) {
    // Slot indices run from 0 up to the pixel-shader resource slot count. Any other index makes
    // the caller return -1.
    if (sampler < 0 || sampler >= KIT_D3D11_PS_RESOURCE_SLOTS) return nullptr;
    return &kit_d3d11_model_state.samplers[sampler];
}

int kit_d3d11_state_set_max_anisotropy(int sampler, int value) {
    KitD3D11SamplerSetting* s = sampler_at(sampler);
    if (!s) return -1;
    change(s->maxAnisotropy, value, KIT_D3D11_DIRTY_SAMPLERS);
    return 0;
}

int kit_d3d11_state_set_texture_address(int sampler, int u, int v, int w) {
    KitD3D11SamplerSetting* s = sampler_at(sampler);
    if (!s) return -1;
    // Modes outside 1 to 5 (the D3D11 address modes) fall back to 1, wrap, and are not rejected.
    auto valid = [](int m) { return m >= 1 && m <= 5 ? m : 1; };
    KitD3D11SamplerSetting next = *s;
    next.addressU = valid(u), next.addressV = valid(v), next.addressW = valid(w);
    // The whole setting is compared at once, so changing any of the three axes marks the samplers.
    change(*s, next, KIT_D3D11_DIRTY_SAMPLERS);
    return 0;
}

int kit_d3d11_state_set_sampler_filter(int sampler, int filter) {
    KitD3D11SamplerSetting* s = sampler_at(sampler);
    if (!s) return -1;
    change(s->filter, filter, KIT_D3D11_DIRTY_SAMPLERS);
    return 0;
}

int kit_d3d11_state_set_ps_resources(int first, int count, ID3D11ShaderResourceView* const* views) {
    if (first < 0 || count < 0 || first + count > KIT_D3D11_PS_RESOURCE_SLOTS) return -1;
    for (int i = 0; i < count; ++i) {
        // A null `views` clears the slots. Each slot is compared on its own, so only a real change
        // marks the resources.
        change(kit_d3d11_model_state.psResources[first + i], views ? views[i] : nullptr, KIT_D3D11_DIRTY_RESOURCES);
    }
    return 0;
}

int kit_d3d11_state_set_material(const KitMaterialParams* m) {
    if (!m) return -1;
    // The change is built on a copy so the whole common block can be compared at once. Equal
    // material values then leave the buffer clean.
    KitD3D11CommonConstants next = kit_d3d11_common_constants.data;
    std::memcpy(next.materialDiffuse, m->diffuse, 16);
    std::memcpy(next.materialAmbient, m->ambient, 16);
    std::memcpy(next.materialSpecular, m->specular, 16);
    std::memcpy(next.materialEmissive, m->emissive, 16);
    next.materialParams[0] = m->power;
    if (!kit_cached_state_begin_change(kit_d3d11_common_constants.data, next, reapplying())) return 0;
    kit_d3d11_common_constants.data = next;
    kit_d3d11_common_constants.dirty = 1;
    return 0;
}

int kit_d3d11_state_set_factor_color(float r, float g, float b, float a) {
    float* f = kit_d3d11_common_constants.data.factorColor;
    const float next[4] = {r, g, b, a};
    // Views the four floats as an array so kit_cached_state_begin_change compares all four
    // together.
    if (!kit_cached_state_begin_change(*reinterpret_cast<float(*)[4]>(f), next, reapplying())) return 0;
    std::memcpy(f, next, 16);
    kit_d3d11_common_constants.dirty = 1;
    return 0;
}

int kit_d3d11_state_set_specular_enable(int on) {
    change_float(kit_d3d11_common_constants.data.materialParams[1], on ? 1.0f : 0.0f);
    return 0;
}

int kit_d3d11_state_set_vertex_diffuse_source(int fromVertex) {
    change_float(kit_d3d11_common_constants.data.materialParams[2], fromVertex ? 1.0f : 0.0f);
    return 0;
}

int kit_d3d11_state_set_vertex_specular_source(int fromVertex) {
    change_float(kit_d3d11_common_constants.data.materialParams[3], fromVertex ? 1.0f : 0.0f);
    return 0;
}

int kit_d3d11_state_set_multiply_alpha(int on) {
    change_float(kit_d3d11_common_constants.data.blendParams[1], on ? 1.0f : 0.0f);
    return 0;
}

int kit_d3d11_state_set_alpha_test_ref(int reference) {
    // The reference is clamped to -1..255 and passed as a float. -1 is the reset default.
    if (reference < -1) reference = -1;
    if (reference > 255) reference = 255;
    change_float(kit_d3d11_common_constants.data.blendParams[2], (float)reference);
    return 0;
}

int kit_d3d11_state_set_alpha_test_func(int comparison) {
    if (comparison < 1 || comparison > 8) return -1;
    // Stored as comparison - 1, so 0 to 7. The reset value 7 is comparison 8, the same numbering
    // as depth_func.
    change_float(kit_d3d11_common_constants.data.blendParams[3], (float)(comparison - 1));
    return 0;
}

int kit_d3d11_state_set_outline_width(float width) {
    float& cached = kit_d3d11_base_vertex_constants.data.outlineWidth[0];
    if (!kit_cached_state_begin_change(cached, width, reapplying())) return 0;
    cached = width;
    kit_d3d11_base_vertex_constants.dirty = 1;
    return 0;
}

int kit_d3d11_state_set_texture_matrix(int use, const KitMatrix* matrix) {
    float rows[2][4];
    // Only the first two columns of the matrix reach the shaders. Without a matrix they default to
    // the identity's first two rows.
    if (use && matrix) {
        column(rows[0], *matrix, 0);
        column(rows[1], *matrix, 1);
    } else {
        set4(rows[0], 1, 0, 0, 0);
        set4(rows[1], 0, 1, 0, 0);
    }
    auto& cached = kit_d3d11_base_vertex_constants.data.textureTransform;
    // The flag is updated even when the constants turn out unchanged.
    kit_d3d11_model_state.textureMatrixOn = use && matrix ? 1 : 0;
    if (!kit_cached_state_begin_change(cached, rows, reapplying())) return 0;
    std::memcpy(cached, rows, sizeof rows);
    kit_d3d11_base_vertex_constants.dirty = 1;
    return 0;
}

// ---- device objects ------------------------------------------------------------------------------

namespace {

struct CreateBufferJob {
    const D3D11_BUFFER_DESC* desc;
    ID3D11Buffer** out;
};

// Fails with -1 when there is no device. Otherwise it reports the CreateBuffer result as 0 or -1.
int create_buffer_now(void* context) {
    CreateBufferJob* job = static_cast<CreateBufferJob*>(context);
    if (!kit_d3d11.device) return -1;
    return SUCCEEDED(kit_d3d11.device->CreateBuffer(job->desc, nullptr, job->out)) ? 0 : -1;
}

struct UpdateJob {
    ID3D11Resource* resource;
    unsigned subresource;
    const D3D11_BOX* box;
    const void* data;
    unsigned rowPitch, depthPitch;
};

int update_now(void* context) {
    UpdateJob* job = static_cast<UpdateJob*>(context);
    // A missing context or resource gives -1. UpdateSubresource itself reports no result, so every
    // other call gives 0.
    if (!kit_d3d11.context || !job->resource) return -1;
    kit_d3d11.context->UpdateSubresource(job->resource, job->subresource, job->box, job->data, job->rowPitch,
                                         job->depthPitch);
    return 0;
}

int release_now(void* context) {
    // The buffer pointer itself is passed as the job context.
    static_cast<ID3D11Buffer*>(context)->Release();
    return 0;
}

}  // namespace

int kit_d3d11_create_buffer(const D3D11_BUFFER_DESC* desc, ID3D11Buffer** out, int async) {
    if (!desc || !out) return -1;
    *out = nullptr;
    CreateBufferJob job = {desc, out};
    // From a worker thread with `async` set, the job runs through kit_run_on_main_thread. The job
    // lives in this stack frame, so it is valid only while this call runs.
    return async && !kit_is_main_thread() ? kit_run_on_main_thread(create_buffer_now, &job) : create_buffer_now(&job);
}

int kit_d3d11_update_subresource(ID3D11Resource* resource, unsigned subresource, const D3D11_BOX* box,
                                 const void* data, unsigned rowPitch, unsigned depthPitch) {
    UpdateJob job = {resource, subresource, box, data, rowPitch, depthPitch};
    // Always runs on the calling thread.
    return update_now(&job);
}

int kit_d3d11_update_subresource_deferrable(ID3D11Resource* resource, unsigned subresource, const D3D11_BOX* box,
                                            const void* data, unsigned rowPitch, unsigned depthPitch, int async) {
    UpdateJob job = {resource, subresource, box, data, rowPitch, depthPitch};
    return async && !kit_is_main_thread() ? kit_run_on_main_thread(update_now, &job) : update_now(&job);
}

void kit_d3d11_release_buffer(ID3D11Buffer* buffer) {
    if (buffer) buffer->Release();
}

void kit_d3d11_release_buffer_deferrable(ID3D11Buffer* buffer, int async) {
    if (!buffer) return;
    // Releasing from a worker thread with `async` set is handed to the main thread.
    if (async && !kit_is_main_thread()) kit_run_on_main_thread(release_now, buffer);
    else buffer->Release();
}

int kit_d3d11_create_vertex_shader(const void* code, size_t size, ID3D11VertexShader** out) {
    if (!kit_d3d11.device || !code || !out) return -1;
    return SUCCEEDED(kit_d3d11.device->CreateVertexShader(code, size, nullptr, out)) ? 0 : -1;
}

int kit_d3d11_create_pixel_shader(const void* code, size_t size, ID3D11PixelShader** out) {
    if (!kit_d3d11.device || !code || !out) return -1;
    return SUCCEEDED(kit_d3d11.device->CreatePixelShader(code, size, nullptr, out)) ? 0 : -1;
}

int kit_d3d11_create_input_layout(const D3D11_INPUT_ELEMENT_DESC* elements, int count, const void* code, size_t size,
                                  ID3D11InputLayout** out) {
    if (!kit_d3d11.device || !out) return -1;
    // The element array and the shader code are passed on unchecked. Only the device and output
    // are tested.
    return SUCCEEDED(kit_d3d11.device->CreateInputLayout(elements, (UINT)count, code, size, out)) ? 0 : -1;
}

int kit_d3d11_create_texture3d(const D3D11_TEXTURE3D_DESC* desc, ID3D11Texture3D** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!kit_d3d11.device || !desc) return -1;
    return SUCCEEDED(kit_d3d11.device->CreateTexture3D(desc, nullptr, out)) ? 0 : -1;
}

int kit_d3d11_create_shader_resource_view(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!kit_d3d11.device || !resource) return -1;
    return SUCCEEDED(kit_d3d11.device->CreateShaderResourceView(resource, desc, out)) ? 0 : -1;
}

void kit_d3d11_release_shader_resource_view(ID3D11ShaderResourceView* view) {
    if (view) view->Release();
}

static int release_texture_now(void* context) {
    static_cast<ID3D11Texture3D*>(context)->Release();
    return 0;
}

void kit_d3d11_release_texture3d_deferrable(ID3D11Texture3D* texture, int async) {
    if (!texture) return;
    // Hands the release to the main thread the same way as buffers.
    if (async && !kit_is_main_thread()) kit_run_on_main_thread(release_texture_now, texture);
    else texture->Release();
}

void kit_d3d11_release_input_layout(ID3D11InputLayout* layout) {
    if (layout) layout->Release();
}

void kit_d3d11_draw_indexed(int indexCount, int startIndex, int baseVertex) {
    // A missing context or a non-positive count draws nothing.
    if (!kit_d3d11.context || indexCount <= 0) return;
    kit_d3d11.context->DrawIndexed((UINT)indexCount, (UINT)startIndex, baseVertex);
}

static ID3D11Texture2D* g_whiteTexture = nullptr;
static ID3D11ShaderResourceView* g_white = nullptr;

ID3D11ShaderResourceView* kit_d3d11_white_view(void) {
    // The view is made once and cached. It stays null without a device or after a failure, so a
    // later call tries again.
    if (g_white || !kit_d3d11.device) return g_white;
    const unsigned int pixel = 0xffffffffu;
    D3D11_TEXTURE2D_DESC desc = {};
    // A 1x1 texture with one mip, in RGBA8 with every byte 0xff. Its row pitch is the 4 bytes of
    // that single pixel.
    desc.Width = desc.Height = desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data = {&pixel, 4, 0};
    if (FAILED(kit_d3d11.device->CreateTexture2D(&desc, &data, &g_whiteTexture)) ||
        FAILED(kit_d3d11.device->CreateShaderResourceView(g_whiteTexture, nullptr, &g_white))) {
        // Both are released and nulled on either failure, so no half-made pair stays behind.
        release(g_whiteTexture);
        release(g_white);
    }
    return g_white;
}

// ---- inside the kit ----------------------------------------------------------------------------

void kit_d3d11_model_state_reset(void) {
    KitD3D11ModelState& s = kit_d3d11_model_state;
    // Everything else starts from zero.
    s = KitD3D11ModelState{};
    s.topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    s.indexFormat = DXGI_FORMAT_R16_UINT;
    // Defaults: depth test and writes on with LESS_EQUAL, solid fill, no culling.
    s.depthEnable = 1, s.depthWrite = 1, s.depthFunc = 4;
    s.fillMode = 3, s.cullMode = 0;
    for (KitD3D11SamplerSetting& t : s.samplers) {
        // Each sampler slot starts with clamp addressing, linear filtering and anisotropy 1.
        t.addressU = t.addressV = t.addressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        t.filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        t.maxAnisotropy = 1;
    }
    // Constants keep their layout; only values the shaders need to make sense are set.
    KitD3D11CommonConstants& c = kit_d3d11_common_constants.data;
    c = KitD3D11CommonConstants{};
    set4(c.materialDiffuse, 1, 1, 1, 1);
    set4(c.factorColor, 1, 1, 1, 1);
    // blendParams holds factor mode off, multiply alpha off, alpha reference -1 and alpha function
    // 7.
    set4(c.blendParams, 0, 0, -1, 7);
    KitD3D11BaseVertexConstants& v = kit_d3d11_base_vertex_constants.data;
    v = KitD3D11BaseVertexConstants{};
    set4(v.textureTransform[0], 1, 0, 0, 0);
    set4(v.textureTransform[1], 0, 1, 0, 0);
    // The world rows form a 3x4 identity.
    for (int r = 0; r < 3; ++r) set4(v.world[r], r == 0, r == 1, r == 2, 0);
    // Every buffer is marked, so the next apply uploads all five.
    kit_d3d11_common_constants.dirty = kit_d3d11_base_vertex_constants.dirty = 1;
    kit_d3d11_light_constants.dirty = kit_d3d11_skinning_constants.dirty = kit_d3d11_shadow_constants.dirty = 1;
    // The light module calls these two to refill the light and fog constants.
    kit_set_light_sinks(lights_to_constants, fog_to_constants);
}

void kit_d3d11_model_apply(unsigned bits) {
    ID3D11Device* device = kit_d3d11.device;
    ID3D11DeviceContext* context = kit_d3d11.context;
    KitD3D11ModelState& s = kit_d3d11_model_state;
    if (bits & KIT_D3D11_DIRTY_TRANSFORMS) {
        KitD3D11BaseVertexConstants& v = kit_d3d11_base_vertex_constants.data;
        // Only the first three columns of view are stored, while all four of projection are.
        for (int r = 0; r < 3; ++r) column(v.view[r], kit_d3d11_state.viewMatrix, r);
        for (int c = 0; c < 4; ++c) column(v.projection[c], kit_d3d11_state.projectionMatrix, c);
        kit_d3d11_base_vertex_constants.dirty = 1;
    }
    if (bits & KIT_D3D11_DIRTY_INPUT) {
        context->IASetPrimitiveTopology((D3D11_PRIMITIVE_TOPOLOGY)s.topology);
        // The index buffer is bound with offset 0, and the single vertex buffer goes to slot 0
        // with offset 0.
        context->IASetIndexBuffer(s.indexBuffer, (DXGI_FORMAT)s.indexFormat, 0);
        const UINT stride = (UINT)s.vertexStride, offset = 0;
        context->IASetVertexBuffers(0, 1, &s.vertexBuffer, &stride, &offset);
        context->IASetInputLayout(s.inputLayout);
    }
    if (bits & KIT_D3D11_DIRTY_SHADERS) {
        context->VSSetShader(s.vertexShader, nullptr, 0);
        context->PSSetShader(s.pixelShader, nullptr, 0);
    }
    if (bits & KIT_D3D11_DIRTY_DEPTH) {
        D3D11_DEPTH_STENCIL_DESC d = {};
        d.DepthEnable = s.depthEnable ? TRUE : FALSE;
        d.DepthWriteMask = s.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = (D3D11_COMPARISON_FUNC)s.depthFunc;
        // Stencil is left disabled, but its ops are set to KEEP/ALWAYS so the description bytes
        // are always the same.
        d.FrontFace.StencilFailOp = d.FrontFace.StencilDepthFailOp = d.FrontFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
        d.FrontFace.StencilFunc = D3D11_COMPARISON_ALWAYS;
        d.BackFace = d.FrontFace;
        context->OMSetDepthStencilState(
            cached_object(g_depth, d, [&](const D3D11_DEPTH_STENCIL_DESC* x, ID3D11DepthStencilState** o) {
                return device->CreateDepthStencilState(x, o);
            }),
            0);
    }
    if (bits & KIT_D3D11_DIRTY_RASTERIZER) {
        D3D11_RASTERIZER_DESC r = {};
        r.FillMode = s.fillMode == 2 ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
        r.CullMode = s.cullMode == 1 ? D3D11_CULL_BACK : s.cullMode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
        r.DepthBias = s.depthBias;
        // Depth clipping stays on whatever the other settings are.
        r.DepthClipEnable = TRUE;
        context->RSSetState(cached_object(g_rasterizer, r, [&](const D3D11_RASTERIZER_DESC* x, ID3D11RasterizerState** o) {
            return device->CreateRasterizerState(x, o);
        }));
    }
    if (bits & KIT_D3D11_DIRTY_BLEND) {
        D3D11_BLEND_DESC b;
        // The result is ignored here. The setter accepted only modes blend_desc knows, and reset
        // gives 0.
        blend_desc(s.blendMode, &b);
        context->OMSetBlendState(
            cached_object(g_blend, b, [&](const D3D11_BLEND_DESC* x, ID3D11BlendState** o) { return device->CreateBlendState(x, o); }),
            nullptr, 0xffffffffu);
    }
    if (bits & KIT_D3D11_DIRTY_SAMPLERS) {
        ID3D11SamplerState* samplers[KIT_D3D11_PS_RESOURCE_SLOTS];
        for (int i = 0; i < KIT_D3D11_PS_RESOURCE_SLOTS; ++i) {
            const KitD3D11SamplerSetting& t = s.samplers[i];
            D3D11_SAMPLER_DESC d = {};
            d.Filter = (D3D11_FILTER)t.filter;
            d.AddressU = (D3D11_TEXTURE_ADDRESS_MODE)t.addressU;
            d.AddressV = (D3D11_TEXTURE_ADDRESS_MODE)t.addressV;
            d.AddressW = (D3D11_TEXTURE_ADDRESS_MODE)t.addressW;
            // Anisotropy is clamped to 1..16. Slots with equal settings share one sampler object
            // through the cache.
            d.MaxAnisotropy = t.maxAnisotropy < 1 ? 1 : t.maxAnisotropy > 16 ? 16 : (UINT)t.maxAnisotropy;
            d.ComparisonFunc = D3D11_COMPARISON_NEVER;
            d.MaxLOD = D3D11_FLOAT32_MAX;
            samplers[i] = cached_object(g_sampler, d, [&](const D3D11_SAMPLER_DESC* x, ID3D11SamplerState** o) {
                return device->CreateSamplerState(x, o);
            });
        }
        context->PSSetSamplers(0, KIT_D3D11_PS_RESOURCE_SLOTS, samplers);
    }
    if (bits & KIT_D3D11_DIRTY_RESOURCES) context->PSSetShaderResources(0, KIT_D3D11_PS_RESOURCE_SLOTS, s.psResources);

    // Uploads run before the slot binding because a first upload can create a buffer and set the
    // slot bit in the shared mask.
    upload(kit_d3d11_common_constants);
    upload(kit_d3d11_base_vertex_constants);
    upload(kit_d3d11_light_constants);
    upload(kit_d3d11_skinning_constants);
    upload(kit_d3d11_shadow_constants);
    // The shared mask is checked as well as `bits` to catch buffers that upload() just created.
    if ((bits | dirty()) & KIT_D3D11_DIRTY_CONSTANT_SLOTS) {
        ID3D11Buffer* vs[4] = {kit_d3d11_common_constants.buffer, kit_d3d11_base_vertex_constants.buffer,
                               kit_d3d11_light_constants.buffer, kit_d3d11_skinning_constants.buffer};
        ID3D11Buffer* ps[3] = {kit_d3d11_common_constants.buffer, kit_d3d11_shadow_constants.buffer,
                               kit_d3d11_light_constants.buffer};
        context->VSSetConstantBuffers(0, 4, vs);
        context->PSSetConstantBuffers(0, 3, ps);
    }
}

void kit_d3d11_model_release(void) {
    // Constant buffers, cached state objects, the white texture and the brightness volume are all
    // released here.
    release(kit_d3d11_common_constants.buffer);
    release(kit_d3d11_base_vertex_constants.buffer);
    release(kit_d3d11_light_constants.buffer);
    release(kit_d3d11_skinning_constants.buffer);
    release(kit_d3d11_shadow_constants.buffer);
    g_blend.clear();
    g_depth.clear();
    g_rasterizer.clear();
    g_sampler.clear();
    release(g_white);
    release(g_whiteTexture);
    release(kit_d3d11_brightness_volume);
    release(kit_d3d11_brightness_volume_texture);
    // Leaves the state zeroed, not at the defaults. kit_d3d11_model_state_reset sets those.
    kit_d3d11_model_state = KitD3D11ModelState{};
}
