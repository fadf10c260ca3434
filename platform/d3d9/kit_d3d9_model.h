// What the kit's Direct3D 9 back-end offers the model drawing: device buffers (async-aware: a call
// from a loader thread runs on the main thread), shader objects, the 54 model vertex declarations,
// the shader-constant manager (sets of vertex and pixel float registers, written through while the
// set is active), the lights, fog and material with their mirrors in the shader constants, the
// cached render, sampler and texture-stage states, the texture-stage record, and the two draws.
// Every cached setter compares with its cache, draws what is pending, applies and stores (the
// re-apply of all states skips the compare). Main thread only, except where async is named.
#pragma once

#include <d3d9.h>

#include "platform/core/kit_device_state.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/core/kit_types.h"

// ---- device objects ----------------------------------------------------------------------------

int kit_d3d9_create_vertex_buffer(int length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                  int async);
int kit_d3d9_create_index_buffer(int length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                                 int async);
// Vertex or index buffer (`buffer` is either). Size 0 locks the whole buffer.
int kit_d3d9_lock_buffer(IDirect3DResource9* buffer, int offset, int size, void** out, DWORD flags, int async);
int kit_d3d9_unlock_buffer(IDirect3DResource9* buffer, int async);
int kit_d3d9_unlock_buffer_direct(IDirect3DResource9* buffer);
void kit_d3d9_release_deferrable(IUnknown* object, int async);
// A volume texture (the brightness volume and its staging copy), the copy of a system-memory
// texture into a default-pool one, and the release of any COM object (none is allowed).
int kit_d3d9_create_volume_texture(int width, int height, int depth, int levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DVolumeTexture9** out);
int kit_d3d9_update_texture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);
void kit_com_release(IUnknown* object);

// 0 on success (out set), -1 otherwise.
int kit_d3d9_create_vertex_shader(const DWORD* code, IDirect3DVertexShader9** out);
int kit_d3d9_create_pixel_shader(const DWORD* code, IDirect3DPixelShader9** out);
// Direct device calls.
void kit_d3d9_set_vertex_shader(IDirect3DVertexShader9* shader);
void kit_d3d9_set_pixel_shader(IDirect3DPixelShader9* shader);
void kit_d3d9_set_vertex_declaration(IDirect3DVertexDeclaration9* declaration);
void kit_d3d9_set_texture(int stage, IDirect3DBaseTexture9* texture);

// The 54 model vertex declarations at b*27 + s*9 + k (bump, device skin type, texture sets).
enum { KIT_D3D9_MODEL_DECLARATIONS = 54 };
int kit_create_model_vertex_declarations(void);
void kit_release_vertex_declarations(void);
extern IDirect3DVertexDeclaration9* kit_d3d9_model_declarations[KIT_D3D9_MODEL_DECLARATIONS];

// FVF texture part for n four-float texture sets, n = 0..8.
extern const DWORD kit_d3d9_fvf_texture_part[9];

int kit_d3d9_draw_indexed_primitive(D3DPRIMITIVETYPE type, int baseVertex, int minIndex, int vertexCount,
                                    int startIndex, int primitiveCount);
int kit_d3d9_draw_indexed_primitive_up(D3DPRIMITIVETYPE type, int minVertex, int vertexCount, int primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, int stride);

// ---- shader constants ----------------------------------------------------------------------------

enum {
    KIT_D3D9_CONST_VS_FLOAT = 0,
    KIT_D3D9_CONST_PS_FLOAT = 3,
    KIT_D3D9_CONST_SETS = 3,
    KIT_D3D9_VS_FLOAT_REGISTERS = 256,
    KIT_D3D9_PS_FLOAT_REGISTERS = 224,
};
struct KitD3D9ConstantSet {
    float vs[KIT_D3D9_VS_FLOAT_REGISTERS][4];
    unsigned char vsUsed[KIT_D3D9_VS_FLOAT_REGISTERS];
    float ps[KIT_D3D9_PS_FLOAT_REGISTERS][4];
    unsigned char psUsed[KIT_D3D9_PS_FLOAT_REGISTERS];
};
struct KitD3D9ShaderConstants {
    KitD3D9ConstantSet sets[KIT_D3D9_CONST_SETS];
    int activeMask;  // bit n: set n reaches the device
};
extern KitD3D9ShaderConstants kit_d3d9_shader_constants;
// Stores `count` float4 registers from `start` of `kind` in `set` (used flag as given) and writes
// them to the device when the set is active. Registers outside the kind's range are cut off.
void kit_d3d9_set_shader_constants(KitD3D9ShaderConstants* manager, int kind, int set, int start, const void* data,
                                   int count, int use);
// Activates the sets of `mask`; newly active sets write their used registers.
void kit_d3d9_select_shader_constant_sets(int mask);

// ---- lights, fog, material -----------------------------------------------------------------------

struct KitD3D9LightSlot {
    int enabled;
    D3DLIGHT9 light;
};
// The lights and fog as the device has them, from the kit's light state (kit_lights.h): device
// slots filled directional, spot, point, the enabled lights first; the device's lighting switch
// (toon materials turn it off for a draw); the current material.
struct KitD3D9Lighting {
    int deviceLighting;
    KitD3D9LightSlot slots[6];
    int fogOn;
    int fogMode;              // 1 exp, 2 exp2, 3 linear
    KitMaterialParams material;
};
extern KitD3D9Lighting kit_d3d9_lighting;

// The receivers of kit_apply_lights and kit_apply_fog_state while Direct3D 9 is the back-end: the
// device's lights, ambient and fog states and their shader-constant mirrors.
void kit_d3d9_push_lights(void);
void kit_d3d9_push_fog(void);
// The device's lighting switch.
int kit_d3d9_state_set_lighting(int on);
// The kit's lighting setting, applied to the device.
int kit_enable_lighting(int on);
int kit_d3d9_state_set_material(const KitMaterialParams* material);
// The camera changed: the view and projection mirrors and the view-space lights.
void kit_d3d9_mirror_camera(void);

// ---- cached states --------------------------------------------------------------------------------

int kit_d3d9_state_set_z_enable(int on);
int kit_d3d9_state_set_z_write(int on);
int kit_d3d9_state_set_z_func(int func);
int kit_d3d9_state_set_depth_bias(int bias);
int kit_d3d9_state_set_shade_mode(int mode);
int kit_d3d9_state_set_max_anisotropy(int sampler, int value);
int kit_d3d9_state_set_fill_mode(int mode);
int kit_d3d9_state_set_cull_mode(int mode);  // 0 none, 1 counter-clockwise, 2 clockwise
int kit_d3d9_state_set_specular_enable(int on);
int kit_d3d9_state_set_vertex_diffuse_source(int fromVertex);
int kit_d3d9_state_set_vertex_specular_source(int fromVertex);
int kit_d3d9_state_set_texture_address(int sampler, int u, int v, int w);
int kit_d3d9_state_set_sampler_filter(int sampler, int minFilter, int magFilter, int mipFilter);
int kit_d3d9_state_set_vertex_buffer(IDirect3DVertexBuffer9* buffer, int stride);
int kit_d3d9_state_set_index_buffer(IDirect3DIndexBuffer9* buffer);
int kit_d3d9_state_set_vertex_shader(IDirect3DVertexShader9* shader, int userSet);
int kit_d3d9_state_set_pixel_shader(IDirect3DPixelShader9* shader, int userSet);
int kit_d3d9_state_reset_vertex_shader(int userSet);
int kit_d3d9_state_reset_pixel_shader(int userSet);
int kit_d3d9_state_set_fvf(DWORD fvf);
// The device's world transform for fixed-function drawing.
int kit_set_device_world_matrix(const KitMatrix* matrix);
// Fixed-function texture transform of stages 0..3 (count 2: two coordinates).
int kit_set_texture_transform(int use, const KitMatrix* matrix);

// The texture-stage record of the model drawing. -1 in a field leaves the device's value.
enum { KIT_D3D9_STAGES = 12 };
struct KitD3D9TextureStage {
    int texture;  // graph handle, 0 none
    short texCoordIndex;
    short resultToTemp;
    short alphaArg1, alphaArg2, alphaOp;
    short colorArg1, colorArg2, colorOp;
};
struct KitD3D9TextureStages {
    int alphaTestEnable;
    int alphaRef;
    int alphaFunc;
    int alphaBlendEnable;
    int separateAlphaBlendEnable;
    unsigned int factorColor;  // 0xAARRGGBB
    int srcBlend, destBlend, blendOp;
    int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    int stageCount;
    KitD3D9TextureStage stages[KIT_D3D9_STAGES];
};
// Applies the record: blend and alpha-test render states, the factor (and its shader mirror), the
// textures of every stage up to the count (`handles`: texture fields are graph handles), and, on
// the fixed-function path (`programmable` 0), each stage's arguments and operations; the stages
// after the count are disabled. The applied stages are limited to what the device has.
int kit_d3d9_state_set_texture_stages(const KitD3D9TextureStages* record, int programmable, int handles,
                                      int shadersAllowed);
// Stage n uses texture-coordinate set n again.
int kit_d3d9_state_reset_texture_coord_index(void);
// The blend factors the kit has now (blend mode 0 keeps them).
void kit_d3d9_current_blend(int* src, int* dest, int* op);
// The device can write a stage result to the temporary register.
int kit_d3d9_can_use_temp_register(void);

// The shared state the model drawing reads and writes directly.
struct KitD3D9ModelState {
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    int vertexShaderUserSet, pixelShaderUserSet;
    IDirect3DVertexDeclaration9* declaration;
    DWORD fvf;
    int stateChanged;              // raised whenever the model drawing changes the device behind the caches
    int ownDrawPrepared;           // the kit's preparation of its own draws is current
    IDirect3DBaseTexture9* stageTexture[16];
};
extern KitD3D9ModelState kit_d3d9_model_state;

// Forgets every cached model state (device made or reset): the next setters apply again.
void kit_d3d9_model_state_reset(void);
// Applies the cached model states and the active constant sets to the device again.
void kit_d3d9_model_state_reapply(void);
