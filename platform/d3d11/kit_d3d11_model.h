// What the kit offers the model drawing on Direct3D 11: the constant buffers the model shaders
// read (processor copies with a dirty flag each, uploaded by kit_d3d11_apply_state), the cached
// pipeline states of a model draw (input assembly, shaders, depth, rasterizer, blend, samplers,
// shader resources, material and the other values that reach the shaders as constants), the device
// objects the model buffers and shaders are made of, and the light and fog receivers.
//
// Every setter follows the cached-state rule (kit_cached_state.h): equal values return at once,
// a change draws what is pending first, then the value is stored and marked dirty. State objects
// (blend, depth, rasterizer, sampler) are made from their descriptions on demand and kept in a small
// cache until the device ends. Main thread only, except where a function takes an async flag.
#pragma once

#include <d3d11.h>

#include "platform/core/kit_shader_constants.h"
#include "platform/core/kit_types.h"

template <typename T>
struct KitD3D11ConstantBuffer {
    T data;              // the processor copy; writers set `dirty`
    int dirty;
    ID3D11Buffer* buffer;
};

extern KitD3D11ConstantBuffer<KitD3D11CommonConstants> kit_d3d11_common_constants;         // b0, both stages
extern KitD3D11ConstantBuffer<KitD3D11BaseVertexConstants> kit_d3d11_base_vertex_constants; // b1, vertex stage
extern KitD3D11ConstantBuffer<KitD3D11LightConstants> kit_d3d11_light_constants;            // b2, both stages
extern KitD3D11ConstantBuffer<KitD3D11SkinningConstants> kit_d3d11_skinning_constants;      // b3, vertex stage
extern KitD3D11ConstantBuffer<KitD3D11ShadowConstants> kit_d3d11_shadow_constants;          // b1, pixel stage

// The brightness volume's texture and view (made by the model system at device start; the kit
// releases them when the device ends).
extern ID3D11Texture3D* kit_d3d11_brightness_volume_texture;
extern ID3D11ShaderResourceView* kit_d3d11_brightness_volume;

enum {
    KIT_D3D11_PS_RESOURCE_SLOTS = 11,
};

struct KitMaterialParams {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};

struct KitD3D11SamplerSetting {
    int addressU, addressV, addressW;  // D3D11_TEXTURE_ADDRESS_MODE (1 wrap ... 5 mirror once)
    int filter;                        // D3D11_FILTER
    int maxAnisotropy;
};

struct KitD3D11ModelState {
    int topology;
    ID3D11Buffer* indexBuffer;
    int indexFormat;
    ID3D11Buffer* vertexBuffer;
    int vertexStride;
    ID3D11InputLayout* inputLayout;
    ID3D11VertexShader* vertexShader;
    ID3D11PixelShader* pixelShader;
    int depthEnable, depthWrite, depthFunc, depthBias;
    int fillMode;      // 2 wireframe, 3 solid
    int cullMode;      // 0 none, 1 back, 2 front
    int blendMode;
    KitD3D11SamplerSetting samplers[KIT_D3D11_PS_RESOURCE_SLOTS];
    ID3D11ShaderResourceView* psResources[KIT_D3D11_PS_RESOURCE_SLOTS];
    int textureMatrixOn;
};

extern KitD3D11ModelState kit_d3d11_model_state;

// Dirty bits of the model states (in kit_d3d11_state.dirty, above the kit's own).
enum {
    KIT_D3D11_DIRTY_INPUT = 1u << 8,
    KIT_D3D11_DIRTY_SHADERS = 1u << 9,
    KIT_D3D11_DIRTY_DEPTH = 1u << 10,
    KIT_D3D11_DIRTY_RASTERIZER = 1u << 11,
    KIT_D3D11_DIRTY_BLEND = 1u << 12,
    KIT_D3D11_DIRTY_SAMPLERS = 1u << 13,
    KIT_D3D11_DIRTY_RESOURCES = 1u << 14,
    KIT_D3D11_DIRTY_CONSTANT_SLOTS = 1u << 15,
};

// ---- cached state setters --------------------------------------------------------------------
int kit_d3d11_state_set_topology(int topology);
int kit_d3d11_state_set_index_buffer(ID3D11Buffer* buffer, int format);
int kit_d3d11_state_set_vertex_buffer(ID3D11Buffer* buffer, int stride);
int kit_d3d11_state_set_input_layout(ID3D11InputLayout* layout);  // none keeps the bound layout
int kit_d3d11_state_set_vertex_shader(ID3D11VertexShader* shader, int userFlag);
int kit_d3d11_state_set_pixel_shader(ID3D11PixelShader* shader, int userFlag);
int kit_d3d11_state_set_depth_enable(int on);
int kit_d3d11_state_set_depth_write(int on);
int kit_d3d11_state_set_depth_func(int comparison);  // Direct3D numbering, 1 never ... 8 always
int kit_d3d11_state_set_depth_bias(int bias);
int kit_d3d11_state_set_fill_mode(int mode);
int kit_d3d11_state_set_cull_mode(int mode);
int kit_d3d11_state_set_blend_mode(int mode);
int kit_d3d11_state_set_max_anisotropy(int sampler, int value);
int kit_d3d11_state_set_texture_address(int sampler, int u, int v, int w);
int kit_d3d11_state_set_sampler_filter(int sampler, int filter);
int kit_d3d11_state_set_ps_resources(int first, int count, ID3D11ShaderResourceView* const* views);
// Values that reach the shaders through the constant buffers.
int kit_d3d11_state_set_material(const KitMaterialParams* material);
int kit_d3d11_state_set_factor_color(float r, float g, float b, float a);
int kit_d3d11_state_set_specular_enable(int on);
int kit_d3d11_state_set_vertex_diffuse_source(int fromVertex);
int kit_d3d11_state_set_vertex_specular_source(int fromVertex);
int kit_d3d11_state_set_multiply_alpha(int on);
int kit_d3d11_state_set_alpha_test_ref(int reference);      // 0..255, or -1: every pixel passes
int kit_d3d11_state_set_alpha_test_func(int comparison);    // Direct3D numbering, for the A = 1 shaders
int kit_d3d11_state_set_outline_width(float width);
int kit_d3d11_state_set_texture_matrix(int use, const KitMatrix* matrix);

// ---- device objects ----------------------------------------------------------------------------
// Default-usage buffers without initial data; with `async` the call runs on the main thread.
int kit_d3d11_create_buffer(const D3D11_BUFFER_DESC* desc, ID3D11Buffer** out, int async);
int kit_d3d11_update_subresource(ID3D11Resource* resource, unsigned subresource, const D3D11_BOX* box,
                                 const void* data, unsigned rowPitch, unsigned depthPitch);
int kit_d3d11_update_subresource_deferrable(ID3D11Resource* resource, unsigned subresource, const D3D11_BOX* box,
                                            const void* data, unsigned rowPitch, unsigned depthPitch, int async);
void kit_d3d11_release_buffer(ID3D11Buffer* buffer);
void kit_d3d11_release_buffer_deferrable(ID3D11Buffer* buffer, int async);
int kit_d3d11_create_vertex_shader(const void* code, size_t size, ID3D11VertexShader** out);
int kit_d3d11_create_pixel_shader(const void* code, size_t size, ID3D11PixelShader** out);
int kit_d3d11_create_input_layout(const D3D11_INPUT_ELEMENT_DESC* elements, int count, const void* code, size_t size,
                                  ID3D11InputLayout** out);
void kit_d3d11_release_input_layout(ID3D11InputLayout* layout);
// A 3D texture without initial data, its shader resource view, and their releases (the brightness
// volume). The release of the texture hands itself to the main thread with `async`.
int kit_d3d11_create_texture3d(const D3D11_TEXTURE3D_DESC* desc, ID3D11Texture3D** out);
int kit_d3d11_create_shader_resource_view(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out);
void kit_d3d11_release_shader_resource_view(ID3D11ShaderResourceView* view);
void kit_d3d11_release_texture3d_deferrable(ID3D11Texture3D* texture, int async);
// DrawIndexed with 16-bit indices, after kit_d3d11_apply_state.
void kit_d3d11_draw_indexed(int indexCount, int startIndex, int baseVertex);
// A 1x1 opaque white texture of the kit, made at first use and kept until the device ends.
ID3D11ShaderResourceView* kit_d3d11_white_view(void);

// ---- inside the kit ---------------------------------------------------------------------------
// Model-state defaults (every state dirty) at device start and end.
void kit_d3d11_model_state_reset(void);
// Binds the dirty model states and uploads the dirty constant buffers (kit_d3d11_apply_state).
void kit_d3d11_model_apply(unsigned dirty);
// Releases the constant buffers, the state-object cache and the brightness volume.
void kit_d3d11_model_release(void);
