// The model shader templates (see ShaderTemplates.h). Vertex stage: skinning or the world matrix,
// view and projection, texture-coordinate transform, source colours, fog factor and the light sums
// of up to three per-vertex lights. Pixel stage: texture colour and the second diffuse layer, the
// normal, toon 1 and toon 2 material equations, then factor, alpha test, fog and multiplied alpha.
//
// Varyings, one layout for shader models 3.0 and 4.0 (vertex shaders write all of them):
//   COLOR0 Md (diffuse source colour; the outline colour for outlines)   COLOR1 (Ms.rgb, fog factor)
//   TEXCOORD0 (u0, v0, u1, v1)   TEXCOORD1 (Dsum, q)   TEXCOORD2 (Asum, a0)   TEXCOORD3 (Ssum, a1)
//   TEXCOORD4 (view position, a2)   TEXCOORD5 (view normal, 0)   TEXCOORD6/7 tangent / binormal
// Shader model 2.0: oD0 Md, oD1 (Ms, 0), oT0 (u0, v0, v1, u1) (reversed so that ps_2_0 can reach
// the second set with .wzyx), oT1 (Dsum, q), oT2 (Asum, 0), oT3 (Ssum, 0), oT4 sphere-map
// coordinates, oFog the fog factor (the device blends fog after a ps_2_0 program).
#include "shaders/gen/ShaderTemplates.h"

#include "platform/core/kit_shader_constants.h"
#include "shaders/gen/ShaderBuilder.h"

namespace {

typedef ShaderVal V;
typedef ShaderBuilder B;

const float kLog2E = 1.44269504f;

// ---- constants ----------------------------------------------------------------------------------

enum LightField { LIGHT_POSITION, LIGHT_DIRECTION, LIGHT_DIFFUSE, LIGHT_SPECULAR, LIGHT_AMBIENT, LIGHT_ATTENUATION, LIGHT_SPOT };

V Common(B& b, int row, int dx9Vs, int dx9Ps) {
    return b.Const(KIT_D3D11_CB_COMMON, row, ShaderIsVertex(b.target) ? dx9Vs : dx9Ps);
}
#define COMMON_ROW(field) KIT_CB_ROW(KitD3D11CommonConstants, field)
#define VERTEX_ROW(field) KIT_CB_ROW(KitD3D11BaseVertexConstants, field)

V MaterialDiffuse(B& b) { return Common(b, COMMON_ROW(materialDiffuse), KIT_D3D9_VS_MATERIAL_DIFFUSE, KIT_D3D9_PS_MATERIAL_DIFFUSE); }
V MaterialAmbient(B& b) { return Common(b, COMMON_ROW(materialAmbient), KIT_D3D9_VS_MATERIAL_AMBIENT, KIT_D3D9_PS_MATERIAL_AMBIENT); }
V MaterialSpecular(B& b) { return Common(b, COMMON_ROW(materialSpecular), KIT_D3D9_VS_MATERIAL_SPECULAR, KIT_D3D9_PS_MATERIAL_SPECULAR); }
V MaterialEmissive(B& b) { return Common(b, COMMON_ROW(materialEmissive), KIT_D3D9_VS_MATERIAL_EMISSIVE, KIT_D3D9_PS_MATERIAL_EMISSIVE); }
// (power, specular switch, vertex-diffuse switch, vertex-specular switch); vertex stage.
V MaterialParams(B& b) { return Common(b, COMMON_ROW(materialParams), KIT_D3D9_VS_MATERIAL_PARAMS, KIT_D3D9_PS_MATERIAL_PARAMS); }
V GlobalAmbient(B& b) { return Common(b, COMMON_ROW(globalAmbient), KIT_D3D9_VS_GLOBAL_AMBIENT, KIT_D3D9_PS_GLOBAL_AMBIENT); }
// Vertex stage only.
V FogParams(B& b) { return b.Const(KIT_D3D11_CB_COMMON, COMMON_ROW(fogParams), KIT_D3D9_VS_FOG_PARAMS); }
V FogColor(B& b) { return Common(b, COMMON_ROW(fogColor), KIT_D3D9_PS_FOG_COLOR, KIT_D3D9_PS_FOG_COLOR); }
V FactorColor(B& b) { return Common(b, COMMON_ROW(factorColor), KIT_D3D9_PS_FACTOR_COLOR, KIT_D3D9_PS_FACTOR_COLOR); }
V FactorMode(B& b) { return Common(b, COMMON_ROW(blendParams), KIT_D3D9_PS_BLEND_PARAMS, KIT_D3D9_PS_BLEND_PARAMS).C(0); }
V MultiplyAlpha(B& b) {
    return ShaderIsSm4(b.target) ? Common(b, COMMON_ROW(blendParams), 0, 0).C(1) : b.Const(0, 0, KIT_D3D9_PS_MULTIPLY_ALPHA).C(0);
}
// Direct3D 11 only: the material's specular switch, the alpha reference and compare mask.
V SpecularSwitch(B& b) { return Common(b, COMMON_ROW(materialParams), 0, 0).C(1); }
V AlphaReference(B& b) { return Common(b, COMMON_ROW(blendParams), 0, 0).C(2); }
V AlphaCompareMask(B& b) { return Common(b, COMMON_ROW(blendParams), 0, 0).C(3); }

V BaseVertex(B& b, int row, int dx9) { return b.Const(KIT_D3D11_CB_BASE_VERTEX, row, dx9); }
V WorldRow(B& b, int r) { return BaseVertex(b, VERTEX_ROW(world) + r, KIT_D3D9_VS_MATRICES + r); }
V ViewRow(B& b, int r) { return BaseVertex(b, VERTEX_ROW(view) + r, KIT_D3D9_VS_VIEW + r); }
V ProjectionRow(B& b, int r) { return BaseVertex(b, VERTEX_ROW(projection) + r, KIT_D3D9_VS_PROJECTION + r); }
V TextureRow(B& b, int r) { return BaseVertex(b, VERTEX_ROW(textureTransform) + r, KIT_D3D9_VS_TEXTURE_TRANSFORM + r); }
V OutlineWidth(B& b) { return BaseVertex(b, VERTEX_ROW(outlineWidth), KIT_D3D9_VS_OUTLINE_WIDTH).C(0); }

// Field of light record `i`: the records of the vertex stage and of the Direct3D 11 pixel stage;
// on the Direct3D 9 pixel stage the diffuse and ambient copies of slots 0..2, and (ps 3.0) the
// records for the rest.
V Light(B& b, int i, int field) {
    const int row = i * KIT_CB_ROWS(KitD3D11LightRecord) + field;
    if (ShaderIsVertex(b.target)) return b.Const(KIT_D3D11_CB_LIGHTS, row, KIT_D3D9_VS_LIGHTS + i * KIT_D3D9_VS_LIGHT_STRIDE + field);
    if (ShaderIsSm4(b.target)) return b.Const(KIT_D3D11_CB_LIGHTS, row, 0);
    if (i < 3 && (field == LIGHT_DIFFUSE || field == LIGHT_AMBIENT)) {
        return b.Const(0, 0, (field == LIGHT_DIFFUSE ? KIT_D3D9_PS_LIGHT_DIFFUSE : KIT_D3D9_PS_LIGHT_AMBIENT) + i);
    }
    return b.Const(0, 0, KIT_D3D9_PS_LIGHTS + i * KIT_D3D9_VS_LIGHT_STRIDE + field);
}

V Zero(B& b) { return b.Lit(0.0f); }
V One(B& b) { return b.Lit(1.0f); }

// A running sum that starts empty.
V Accumulate(B& b, const V& sum, const V& term, const char* mask) {
    return sum.kind == V::NONE ? term : b.Add(sum, term, mask);
}

// ==== vertex stage ===============================================================================

struct VertexSpace {
    V world;    // (x, y, z, 1) in world space
    V normal;   // world-space normal, as transformed (not renormalised)
    V tangent, binormal;
};

// Skinning or the world matrix: M = sum of weight k times bone k's rows (the vertex stores 3 x the
// bone slot), or the frame's world rows.
VertexSpace ToWorld(B& b, const ShaderVertexKeys& k) {
    V position = b.Attr(SHADER_ATTR_POSITION);
    if (ShaderIsSm4(b.target)) {
        // The element is float3; w is ours to supply.
        V p = b.NewTemp();
        b.Write(p.W("xyz"), position);
        b.Write(p.W("w"), One(b));
        position = p;
    }
    V rows[3];
    if (k.skin == 0) {
        for (int r = 0; r < 3; ++r) rows[r] = WorldRow(b, r);
    } else {
        const int sets = k.skin == 2 ? 2 : 1;
        for (int set = 0; set < sets; ++set) {
            const V indices = b.Attr(set == 0 ? SHADER_ATTR_BLENDINDICES0 : SHADER_ATTR_BLENDINDICES1);
            const V weights = b.Attr(set == 0 ? SHADER_ATTR_BLENDWEIGHT0 : SHADER_ATTR_BLENDWEIGHT1);
            V index;
            if (ShaderIsSm4(b.target)) {
                index = b.Mov(indices);
            } else {
                ShaderVal a0;
                a0.kind = ShaderVal::REG;
                a0.reg = "a0";
                b.Emit("mova", a0, {indices});
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const V row = b.BoneRow(index, c, r);
                    rows[r] = rows[r].kind == V::NONE ? b.Mul(row, weights.C(c)) : b.Mad(row, weights.C(c), rows[r]);
                }
            }
        }
    }
    VertexSpace s;
    s.world = b.NewTemp();
    for (int r = 0; r < 3; ++r) b.Emit("dp4", s.world.W(r == 0 ? "x" : r == 1 ? "y" : "z"), {position, rows[r]});
    b.Write(s.world.W("w"), One(b));
    auto direction = [&](int attribute) {
        const V in = b.Attr(attribute);
        V out = b.NewTemp();
        for (int r = 0; r < 3; ++r) b.Emit("dp3", out.W(r == 0 ? "x" : r == 1 ? "y" : "z"), {in, rows[r]});
        return out;
    };
    s.normal = direction(SHADER_ATTR_NORMAL);
    // Tangent space reaches only programs that can use it (not shader model 2.0).
    if (k.bump && (k.family == SHADER_VS_VERTEX_LIGHT || k.family == SHADER_VS_UNLIT) && !ShaderIsSm2(b.target)) {
        s.tangent = direction(SHADER_ATTR_TANGENT);
        s.binormal = direction(SHADER_ATTR_BINORMAL);
    }
    return s;
}

// World-space point (x, y, z, 1) to view space, same form.
V ToView(B& b, const V& world) {
    V p = b.NewTemp();
    for (int r = 0; r < 3; ++r) b.Emit("dp4", p.W(r == 0 ? "x" : r == 1 ? "y" : "z"), {world, ViewRow(b, r)});
    b.Write(p.W("w"), One(b));
    return p;
}

V DirectionToView(B& b, const V& world) {
    V d = b.NewTemp();
    for (int r = 0; r < 3; ++r) b.Emit("dp3", d.W(r == 0 ? "x" : r == 1 ? "y" : "z"), {world, ViewRow(b, r)});
    return b.Normalize3(d);
}

// Fog factor from the view-space depth z: exp 2^(-z d log2 e), exp2 2^(-(z d)^2 log2 e), linear
// sat((end - z) / (end - start)); 1 without fog.
V FogFactor(B& b, int fog, const V& view) {
    const V params = FogParams(b);
    const V z = view.C(2);
    switch (fog) {
    case 1: return b.Exp2(b.Mul(b.Mul(z, params.C(2), "x"), b.Lit(-kLog2E), "x"));
    case 2: {
        const V zd = b.Mul(z, params.C(2), "x");
        return b.Exp2(b.Mul(b.Mul(zd, zd, "x"), b.Lit(-kLog2E), "x"));
    }
    case 3: return b.Mul(b.Add(params.C(1), z.Neg(), "x"), params.C(3), "x", true).C(0);
    default: return One(b);
    }
}

struct LightSums {
    V diffuse;    // Dsum = sum a_i (N.L_i)+ Ld_i
    V ambient;    // Asum = Ga + sum a_i La_i
    V specular;   // Ssum = sum a_i max(N.H_i, 1e-6)^p Ls_i
    V q;          // sum a_i (N.L_i)+
    V attenuation[3];  // a_i of slots 0..2 (1 for directional or absent lights)
};

// How a program handles light slot i.
enum LightKind {
    KIND_NONE,
    KIND_POINT,         // type 1
    KIND_SPOT,          // type 2
    KIND_DIR,           // type 3
    KIND_NEAR_VARYING,  // point or spot whose attenuation the vertex stage interpolated
    KIND_RUN_TIME,      // any type, read from the record's flags
};

// The light terms at view-space position `view` with unit normal `normal`, for the slots of
// `kinds`. Point and spot lights attenuate by 1 / (att0 + att1 d + att2 d^2); a spot's cone factor
// is sat((dot(-L, dir) - cos(outer/2)) k); range and falloff are not used. A run-time light picks
// its direction, cone and attenuation from the record's directional and spot flags, branch-free.
LightSums EvaluateLights(B& b, const int kinds[6], const V& view, const V& normal, bool specular, const V* varyingAttenuation) {
    LightSums s;
    s.ambient = GlobalAmbient(b);
    for (V& a : s.attenuation) a = One(b);
    bool any = false;
    for (int i = 0; i < 6; ++i) any = any || kinds[i] != KIND_NONE;
    if (!any) return s;
    V eye, power;
    if (specular) {
        eye = b.Normalize3(view.Neg());
        power = MaterialParams(b).C(0);
    }
    for (int i = 0; i < 6; ++i) {
        const int kind = kinds[i];
        if (kind == KIND_NONE) continue;
        V l, a;  // a empty: 1
        if (kind == KIND_DIR) {
            l = Light(b, i, LIGHT_DIRECTION).Neg();
        } else {
            const V d = b.Sub(Light(b, i, LIGHT_POSITION), view, "xyz");
            const V d2 = b.Dp3(d, d);
            const V inverse = b.Rsq(d2);
            l = b.Mul(d, inverse, "xyz");
            if (kind == KIND_NEAR_VARYING) {
                a = varyingAttenuation[i];
            } else {
                const V distance = b.Mul(d2, inverse, "x").C(0);
                const V att = Light(b, i, LIGHT_ATTENUATION);
                const V linear = b.Mad(att.C(1), distance, att.C(0), "x");
                a = b.Rcp(b.Mad(att.C(2), d2, linear.C(0), "x"));
                if (kind == KIND_SPOT || kind == KIND_RUN_TIME) {
                    const V spot = Light(b, i, LIGHT_SPOT);
                    const V rho = b.Dp3(l.Neg(), Light(b, i, LIGHT_DIRECTION));
                    const V cone = b.Mul(b.Add(rho, spot.C(0).Neg(), "x"), spot.C(1), "x", true).C(0);
                    if (kind == KIND_SPOT) {
                        a = b.Mul(a, cone, "x").C(0);
                    } else {
                        // spot: a cone; directional: a = 1 and L = -direction.
                        a = b.Mul(a, b.Lerp(One(b), cone, spot.C(3), "x").C(0), "x").C(0);
                        a = b.Lerp(a, One(b), spot.C(2), "x").C(0);
                        l = b.Lerp(l, Light(b, i, LIGHT_DIRECTION).Neg(), spot.C(2), "xyz");
                    }
                }
            }
            if (i < 3) s.attenuation[i] = a;
        }
        const V ndl = b.Max(b.Dp3(normal, l), Zero(b), "x").C(0);
        const V an = a.kind == V::NONE ? ndl : b.Mul(a, ndl, "x").C(0);
        const V ld = Light(b, i, LIGHT_DIFFUSE);
        s.diffuse = s.diffuse.kind == V::NONE ? b.Mul(ld, an, "xyz") : b.Mad(ld, an, s.diffuse, "xyz");
        const V la = Light(b, i, LIGHT_AMBIENT);
        s.ambient = a.kind == V::NONE ? b.Add(la, s.ambient, "xyz") : b.Mad(la, a, s.ambient, "xyz");
        s.q = s.q.kind == V::NONE ? an : b.Add(s.q, an, "x").C(0);
        if (specular) {
            const V h = b.Normalize3(b.Add(l, eye, "xyz"));
            const V ndh = b.Max(b.Dp3(normal, h), b.Lit(1e-6f), "x").C(0);
            V term = b.Exp2(b.Mul(b.Log2(ndh), power, "x"));
            if (a.kind != V::NONE) term = b.Mul(a, term, "x").C(0);
            const V ls = Light(b, i, LIGHT_SPECULAR);
            s.specular = s.specular.kind == V::NONE ? b.Mul(ls, term, "xyz") : b.Mad(ls, term, s.specular, "xyz");
        }
    }
    return s;
}

LightSums VertexLights(B& b, const ShaderVertexKeys& k, const V& view, const V& normal) {
    const int kinds[6] = {k.lightTypes[0], k.lightTypes[1], k.lightTypes[2], 0, 0, 0};
    return EvaluateLights(b, kinds, view, normal, k.specular != 0, nullptr);
}

// Shadow-map lookups of maps 0..2 give sat((map depth - depth + bias) x big), 1 where a map is not
// in use; the product darkens the light-dependent terms.
const float kShadowSharpness = 4096.0f;
const float kShadowOff = 1048576.0f;

V OrZero(B& b, const V& v) { return v.kind == V::NONE ? Zero(b) : v; }

// Shader model 2.0 shadow lookups: the vertex stage projects the view position into each map
// (oT5..oT7: u, v, and (bias - depth) x sharpness, pushed far up for a map not in use), so that
// the pixel stage needs one lookup and one mad per map.
void ShadowCoordinates(B& b, const V& view) {
    const V params = b.Const(0, 0, KIT_D3D9_VS_SHADOW_PARAMS);
    for (int m = 0; m < 3; ++m) {
        const V c = b.NewTemp();
        static const char* const kComponent[] = {"x", "y", "z", "w"};
        for (int r = 0; r < 4; ++r) b.Emit("dp4", c.W(kComponent[r]), {view, b.Const(0, 0, KIT_D3D9_VS_SHADOW_MATRICES + 4 * m + r)});
        const V rw = b.Rcp(c.C(3));
        const V out = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 5 + m);
        b.Emit("mul", out.W("xy"), {c, rw});
        const V depth = b.Mul(c.C(2), rw, "x").C(0);
        const V margin = b.Mul(b.Add(params.C(0), depth.Neg(), "x").C(0), b.Lit(kShadowSharpness), "x").C(0);
        b.Emit("mad", out.W("z"), {params.C(1 + m).Neg(), b.Lit(kShadowOff), b.Add(margin, b.Lit(kShadowOff), "x").C(0)});
        b.Write(out.W("w"), One(b));
    }
}

}  // namespace

std::string ShaderVertexProgram(int target, const ShaderVertexKeys& k, std::string* error) {
    ShaderBuilder b(target);
    b.bump = k.bump;
    b.skin = k.skin;
    const bool sm2 = ShaderIsSm2(target);

    VertexSpace w = ToWorld(b, k);
    const bool shadowDraw = k.family == SHADER_VS_SHADOW_DRAW;
    if (k.family == SHADER_VS_OUTLINE || (shadowDraw && k.outlinePush)) {
        // Pushed along the transformed, unrenormalised normal: for skinned lists this matches the
        // processor outline, which pushes the processor-skinned normal.
        V pushed = b.NewTemp();
        b.Emit("mad", pushed.W("xyz"), {w.normal, OutlineWidth(b), w.world});
        b.Write(pushed.W("w"), One(b));
        w.world = pushed;
    }
    const V view = ToView(b, w.world);
    const V normal = DirectionToView(b, w.normal);
    static const char* const kComponent[] = {"x", "y", "z", "w"};
    // Drawing into a shadow map keeps the clip position for the depth it passes on.
    const V clip = shadowDraw ? b.NewTemp() : b.OutPosition();
    for (int c = 0; c < 4; ++c) b.Emit("dp4", clip.W(kComponent[c]), {view, ProjectionRow(b, c)});
    if (shadowDraw) b.Write(b.OutPosition(), clip);

    // Texture coordinates: both sets through the two transform rows.
    const V uvOut = b.OutVarying(SHADER_VARYING_TEXCOORD0);
    const V tc0 = b.Attr(SHADER_ATTR_TEXCOORD0), tc1 = b.Attr(SHADER_ATTR_TEXCOORD1);
    b.Emit("dp4", uvOut.W("x"), {tc0, TextureRow(b, 0)});
    b.Emit("dp4", uvOut.W("y"), {tc0, TextureRow(b, 1)});
    b.Emit("dp4", uvOut.W(sm2 ? "w" : "z"), {tc1, TextureRow(b, 0)});
    b.Emit("dp4", uvOut.W(sm2 ? "z" : "w"), {tc1, TextureRow(b, 1)});

    // Source colours: the material's, or the vertex colours when the switches say so. The outline
    // colour is the material diffuse colour whatever the switch.
    const V params = MaterialParams(b);
    V md, ms;
    if (k.family == SHADER_VS_OUTLINE) {
        md = MaterialDiffuse(b);
        ms = Zero(b);
    } else if (shadowDraw) {
        md = b.Lerp(MaterialDiffuse(b), b.Attr(SHADER_ATTR_COLOR0), params.C(2));
        ms = Zero(b);
    } else {
        md = b.Lerp(MaterialDiffuse(b), b.Attr(SHADER_ATTR_COLOR0), params.C(2));
        ms = b.Lerp(MaterialSpecular(b), b.Attr(SHADER_ATTR_COLOR1), params.C(3), "xyz");
    }
    // Outputs are written as soon as they are known: vs_2_0 has only twelve temporaries.
    const V color0 = b.OutVarying(SHADER_VARYING_COLOR0), color1 = b.OutVarying(SHADER_VARYING_COLOR1);
    b.Write(color0, md);
    b.Write(color1.W("xyz"), ms);
    const V fog = FogFactor(b, k.fog, view);
    if (sm2) b.Write(b.OutFog(), fog);
    else b.Write(color1.W("w"), fog);
    if (!sm2) {
        const V t5 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 5);
        b.Write(t5.W("xyz"), normal);
        b.Write(t5.W("w"), Zero(b));
    } else {
        // Sphere-map coordinates of the view-space normal: (0.5 + 0.5 n.x, 0.5 - 0.5 n.y).
        const V t4 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 4);
        b.Emit("mad", t4.W("xy"), {normal, b.Lit(0.5f, -0.5f, 0.0f, 0.0f), b.Lit(0.5f)});
        b.Write(t4.W("zw"), b.Lit(0.0f, 0.0f, 0.0f, 1.0f));
    }
    LightSums sums;
    if (k.family == SHADER_VS_VERTEX_LIGHT) {
        sums = VertexLights(b, k, view, normal);
    } else {
        sums.ambient = Zero(b);
        for (V& a : sums.attenuation) a = One(b);
    }
    const V t1 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 1), t2 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 2),
            t3 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 3);
    if (shadowDraw) {
        b.Write(t1.W("x"), clip.C(2));
        b.Write(t1.W("y"), clip.C(3));
        b.Write(t1.W("zw"), Zero(b));
    } else {
        b.Write(t1.W("xyz"), OrZero(b, sums.diffuse));
        b.Write(t1.W("w"), OrZero(b, sums.q));
    }
    b.Write(t2.W("xyz"), sums.ambient);
    b.Write(t3.W("xyz"), OrZero(b, sums.specular));
    if (sm2) {
        b.Write(color1.W("w"), Zero(b));
        b.Write(t2.W("w"), Zero(b));
        b.Write(t3.W("w"), Zero(b));
        if (k.shadow) ShadowCoordinates(b, view);
    } else {
        b.Write(t2.W("w"), sums.attenuation[0]);
        b.Write(t3.W("w"), sums.attenuation[1]);
        const V t4 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 4);
        b.Write(t4.W("xyz"), view);
        b.Write(t4.W("w"), sums.attenuation[2]);
        const V t6 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 6), t7 = b.OutVarying(SHADER_VARYING_TEXCOORD0 + 7);
        if (w.tangent.kind != V::NONE) {
            b.Write(t6.W("xyz"), DirectionToView(b, w.tangent));
            b.Write(t7.W("xyz"), DirectionToView(b, w.binormal));
            b.Write(t6.W("w"), Zero(b));
            b.Write(t7.W("w"), Zero(b));
        } else {
            b.Write(t6, Zero(b));
            b.Write(t7, Zero(b));
        }
    }
    std::string text = b.Text();
    if (text.empty() && error != nullptr) *error = b.failure;
    return text;
}

// ==== pixel stage ================================================================================

namespace {

// The brightness volume at colour c: scaled so that its largest channel is at most 1 (the rule
// depends only on the channel ratios above the dark corner), addressed at texel centres. The
// Direct3D 11 volume holds its channels in the other order.
V Brightness(B& b, const V& c) {
    const V largest = b.Max(b.Max3(c), b.Lit(1.0f), "x").C(0);
    const V scaled = b.Mul(c, b.Rcp(largest), "xyz");
    const V coord = b.Mad(scaled, b.Lit(0.99609375f), b.Lit(0.00390625f), "xyz");
    const V v = b.Sample(KIT_MODEL_TEX_BRIGHTNESS_VOLUME, coord, 3);
    return ShaderIsSm4(b.target) ? v.S("zyxw") : v;
}

struct Surface {
    V rgb;    // .xyz
    V alpha;  // scalar
};

// Direct3D 11 alpha test of the final alpha as an 8-bit value against the reference r: A = 0 keeps
// a8 > r (r = -1 keeps every pixel); A = 1 keeps it when the compare mask has the bit of its
// relation (1 less, 2 equal, 4 greater).
void AlphaTest(B& b, const ShaderPixelKeys& k, const V& alpha) {
    const V a8 = b.NewTemp();
    b.Emit("round_ni", a8.W("x"), {b.Mad(b.Mov(alpha, "x", true).C(0), b.Lit(255.0f), b.Lit(0.5f), "x").C(0)});
    const V ref = AlphaReference(b);
    const V test = b.NewTemp();
    if (k.alphaTest == 0) {
        b.Emit("ge", test.W("x"), {ref, a8.C(0)});
        b.EmitNoDst("discard_nz", {test.C(0)});
        return;
    }
    b.Emit("lt", test.W("x"), {a8.C(0), ref});
    b.Emit("eq", test.W("y"), {a8.C(0), ref});
    b.Emit("lt", test.W("z"), {ref, a8.C(0)});
    const V bits = b.NewTemp();
    b.Emit("and", bits.W("xyz"), {test, b.LitInt(1, 2, 4, 0)});
    const V mask = b.NewTemp();
    b.Emit("ftou", mask.W("x"), {AlphaCompareMask(b)});
    const V any = b.NewTemp();
    b.Emit("or", any.W("x"), {bits.C(0), bits.C(1)});
    const V all = b.NewTemp();
    b.Emit("or", all.W("x"), {any.C(0), bits.C(2)});
    const V pass = b.NewTemp();
    b.Emit("and", pass.W("x"), {all.C(0), mask.C(0)});
    b.EmitNoDst("discard_z", {pass.C(0)});
}

// Factor colour, alpha test (Direct3D 11), fog (shader models 3.0 and 4.0), multiplied alpha.
void FinishPixel(B& b, const ShaderPixelKeys& k, Surface c) {
    // Factor mode 0: alpha times the factor's alpha. Mode 1 (blend mode 11): colour = 1 + (colour
    // - 1) times the factor's alpha, alpha unchanged. With t = mode (fa - 1) both are
    // colour (1 + t) - t and alpha (fa - t).
    const V fa = FactorColor(b).C(3);
    const V mode = FactorMode(b);
    const V t = b.Mad(fa, mode, mode.Neg(), "x").C(0);
    c.rgb = b.Mad(c.rgb, b.Add(t, One(b), "x").C(0), t.Neg(), "xyz");
    c.alpha = b.Mul(c.alpha, b.Add(fa, t.Neg(), "x").C(0), "x").C(0);

    if (ShaderIsSm4(b.target)) AlphaTest(b, k, c.alpha);
    if (b.target != SHADER_PS2) {
        // ps_2_0 leaves fog to the device.
        const V f = b.Varying(SHADER_VARYING_COLOR1).C(3);
        c.rgb = b.Lerp(FogColor(b), c.rgb, f, "xyz");
    }
    // Multiplied alpha: colour times (1 + switch (alpha - 1)).
    const V scale = b.Mad(b.Add(c.alpha, b.Lit(-1.0f), "x").C(0), MultiplyAlpha(b), One(b), "x").C(0);
    c.rgb = b.Mul(c.rgb, scale, "xyz");

    const V result = b.NewTemp();
    b.Write(result.W("xyz"), c.rgb);
    b.Write(result.W("w"), c.alpha);
    b.Write(b.OutColor(), result);
}

// Drawing into a shadow map: depth z / w in every colour channel, the alpha the lit program would
// have (texture, diffuse source and factor alpha), tested on Direct3D 11.
void ShadowDrawPixel(B& b, const ShaderPixelKeys& k) {
    const V tex = b.Sample(KIT_MODEL_TEX_DIFFUSE, b.Varying(SHADER_VARYING_TEXCOORD0));
    const V zw = b.Varying(SHADER_VARYING_TEXCOORD0 + 1);
    const V alpha = b.Mul(b.Mul(tex.C(3), b.Varying(SHADER_VARYING_COLOR0).C(3), "x").C(0), FactorColor(b).C(3), "x").C(0);
    if (ShaderIsSm4(b.target)) AlphaTest(b, k, alpha);
    const V depth = b.Mul(zw.C(0), b.Rcp(zw.C(1)), "x").C(0);
    const V result = b.NewTemp();
    b.Write(result.W("xyz"), depth);
    b.Write(result.W("w"), alpha);
    b.Write(b.OutColor(), result);
}

// The shadow factor s_f (see kShadowSharpness): on shader model 2.0 from the coordinates the
// vertex stage made; otherwise from the view position through the shadow matrices.
V ShadowFactor(B& b) {
    V product;
    if (b.target == SHADER_PS2) {
        for (int m = 0; m < 3; ++m) {
            const V coord = b.Varying(SHADER_VARYING_TEXCOORD0 + 5 + m);
            const V depth = b.Sample(KIT_MODEL_TEX_SHADOW_MAP_0 + m, coord);
            const V lit = b.Mad(depth.C(0), b.Lit(kShadowSharpness), coord.C(2), "x", true).C(0);
            product = product.kind == V::NONE ? lit : b.Mul(product, lit, "x").C(0);
        }
        return product;
    }
    const V params = Common(b, COMMON_ROW(shadowParams), 0, KIT_D3D9_PS_SHADOW_PARAMS);
    const V view = b.Varying(SHADER_VARYING_TEXCOORD0 + 4);
    const V position = b.NewTemp();
    b.Write(position.W("xyz"), view);
    b.Write(position.W("w"), One(b));
    for (int m = 0; m < 3; ++m) {
        const V c = b.NewTemp();
        static const char* const kComponent[] = {"x", "y", "z", "w"};
        for (int r = 0; r < 4; ++r) {
            const V row = b.Const(KIT_D3D11_CB_SHADOW, KIT_CB_ROW(KitD3D11ShadowConstants, shadowMatrix) + 4 * m + r,
                                  KIT_D3D9_PS_SHADOW_MATRICES + 4 * m + r);
            b.Emit("dp4", c.W(kComponent[r]), {position, row});
        }
        const V rw = b.Rcp(c.C(3));
        const V uv = b.Mul(c, rw, "xy");
        const V depth = b.Sample(KIT_MODEL_TEX_SHADOW_MAP_0 + m, uv);
        const V margin = b.Add(b.Sub(depth.C(0), b.Mul(c.C(2), rw, "x").C(0), "x").C(0), params.C(0), "x").C(0);
        V lit = b.Mul(margin, b.Lit(kShadowSharpness), "x", true).C(0);
        lit = b.Max(lit, b.Add(One(b), params.C(1 + m).Neg(), "x").C(0), "x").C(0);
        product = product.kind == V::NONE ? lit : b.Mul(product, lit, "x").C(0);
    }
    return product;
}

// The light slots a pixel program handles, as kinds of EvaluateLights.
void PixelLightKinds(const ShaderPixelKeys& k, int kinds[6]) {
    for (int i = 0; i < 6; ++i) kinds[i] = KIND_NONE;
    switch (k.lightSource) {
    case SHADER_LIGHTS_RUN_TIME:
        for (int i = 0; i < k.lightCount && i < 6; ++i) kinds[i] = KIND_RUN_TIME;
        break;
    case SHADER_LIGHTS_SIX_TYPES:
        for (int i = 0; i < 6; ++i) kinds[i] = k.sixTypes[i];
        break;
    default:
        for (int i = 0; i < 3; ++i) kinds[i] = k.lightClasses[i] == 2 ? KIND_DIR : k.lightClasses[i] == 1 ? KIND_NEAR_VARYING : KIND_NONE;
        break;
    }
}

// The light sums of a lit pixel: interpolated, or evaluated here from the view position and the
// normal (the normal map's, with B); then the shadow factor on the light-dependent terms.
LightSums PixelLightSums(B& b, const ShaderPixelKeys& k, bool specular) {
    LightSums s;
    if (k.lightSource == SHADER_LIGHTS_INTERPOLATED) {
        s.diffuse = b.Varying(SHADER_VARYING_TEXCOORD0 + 1);
        s.ambient = b.Varying(SHADER_VARYING_TEXCOORD0 + 2);
        s.specular = b.Varying(SHADER_VARYING_TEXCOORD0 + 3);
        s.q = s.diffuse.C(3);
    } else {
        const V view = b.Varying(SHADER_VARYING_TEXCOORD0 + 4);
        V normal = b.Normalize3(b.Varying(SHADER_VARYING_TEXCOORD0 + 5));
        if (k.bump && k.material != SHADER_MATERIAL_TOON2) {
            // n = 2 texel - 1 in the tangent frame (T, Bn, N).
            const V n = b.Mad(b.Sample(KIT_MODEL_TEX_NORMAL_MAP, b.Varying(SHADER_VARYING_TEXCOORD0)), b.Lit(2.0f), b.Lit(-1.0f), "xyz");
            const V t = b.Mul(b.Varying(SHADER_VARYING_TEXCOORD0 + 6), n.C(0), "xyz");
            const V tb = b.Mad(b.Varying(SHADER_VARYING_TEXCOORD0 + 7), n.C(1), t, "xyz");
            normal = b.Normalize3(b.Mad(normal, n.C(2), tb, "xyz"));
        }
        const V attenuation[3] = {b.Varying(SHADER_VARYING_TEXCOORD0 + 2).C(3), b.Varying(SHADER_VARYING_TEXCOORD0 + 3).C(3),
                                  b.Varying(SHADER_VARYING_TEXCOORD0 + 4).C(3)};
        int kinds[6];
        PixelLightKinds(k, kinds);
        s = EvaluateLights(b, kinds, view, normal, specular, attenuation);
        s.diffuse = OrZero(b, s.diffuse);
        s.specular = OrZero(b, s.specular);
        s.q = OrZero(b, s.q);
    }
    if (k.shadow) {
        const V f = ShadowFactor(b);
        s.diffuse = b.Mul(s.diffuse, f, "xyz");
        if (specular) s.specular = b.Mul(s.specular, f, "xyz");
        s.q = b.Mul(s.q, f, "x").C(0);
    }
    return s;
}

}  // namespace

std::string ShaderPixelProgram(int target, const ShaderPixelKeys& k, std::string* error) {
    ShaderBuilder b(target);
    const bool sm4 = ShaderIsSm4(target);
    if (k.shadowDraw) {
        ShadowDrawPixel(b, k);
        std::string text = b.Text();
        if (text.empty() && error != nullptr) *error = b.failure;
        return text;
    }
    const V md = b.Varying(SHADER_VARYING_COLOR0);
    const V ms = b.Varying(SHADER_VARYING_COLOR1);
    const V uv = b.Varying(SHADER_VARYING_TEXCOORD0);
    const V uv1 = target == SHADER_PS2 ? b.Mov(uv.S("wzyx"), "xy") : uv.S("zwzw");

    // Texture colour: the first diffuse layer, blended with the second by M - 1 (0 by its alpha,
    // 1 add, 2 multiply, 3 multiply twice), before lighting; alpha stays the first layer's.
    const V tex = b.Sample(KIT_MODEL_TEX_DIFFUSE, uv);
    V texRgb = tex;
    if (k.multiTexture != 0) {
        const V second = b.Sample(KIT_MODEL_TEX_SECOND_DIFFUSE, uv1);
        switch (k.multiTexture - 1) {
        case 1: texRgb = b.Add(tex, second, "xyz", true); break;
        case 2: texRgb = b.Mul(tex, second, "xyz"); break;
        case 3: texRgb = b.Mul(b.Mul(tex, second, "xyz"), b.Lit(2.0f), "xyz", true); break;
        default: texRgb = b.Lerp(tex, second, second.C(3), "xyz"); break;
        }
    }
    Surface c;
    c.alpha = b.Mul(tex.C(3), md.C(3), "x").C(0);

    // Specular: Direct3D 11 always computes it and applies the material's switch; Direct3D 9 has
    // the switch in the slot (SP) and the specular map only with SM.
    const bool specular = sm4 || k.specular;
    V specularMap;
    if (k.lit && specular && (sm4 || k.specularMap)) specularMap = b.Sample(KIT_MODEL_TEX_SPECULAR_MAP, uv);
    auto applySpecular = [&](const V& base, const V& withSpecular) {
        if (!specular) return base;
        if (sm4) return b.Lerp(base, withSpecular, SpecularSwitch(b), "xyz");
        return withSpecular;
    };
    auto mapped = [&](const V& s) { return specularMap.kind == V::NONE ? s : b.Mul(s, specularMap, "xyz"); };

    LightSums sums;
    if (k.lit) sums = PixelLightSums(b, k, specular);
    const V dsum = sums.diffuse, asum = sums.ambient, ssum = sums.specular;

    if (k.material == SHADER_MATERIAL_NORMAL) {
        if (!k.lit) {
            c.rgb = b.Mul(texRgb, md, "xyz");
        } else {
            // texture x sat(Md Dsum + Ka Asum + Ke) + switch x sat(Ms Ssum) x specular map
            const V ambient = b.Mad(MaterialAmbient(b), asum, MaterialEmissive(b), "xyz");
            const V light = b.Mad(md, dsum, ambient, "xyz", true);
            const V base = b.Mul(texRgb, light, "xyz");
            c.rgb = specular ? applySpecular(base, b.Add(base, mapped(b.Mul(ms, ssum, "xyz", true)), "xyz")) : base;
        }
    } else if (k.material == SHADER_MATERIAL_TOON1) {
        V base, gradation, specularGradation, cs;
        if (k.lit) {
            // Diffuse gradation at the largest channel of Dsum + Asum, specular gradation at the
            // largest channel of Ssum; colours through the brightness volume.
            const V lsum = b.Add(dsum, asum, "xyz");
            gradation = b.Sample(KIT_MODEL_TEX_DIFFUSE_GRADATION, b.Max3(lsum));
            base = b.Mul(texRgb, b.Mul(md, Brightness(b, dsum), "xyz"), "xyz");
            if (specular) {
                specularGradation = b.Sample(KIT_MODEL_TEX_SPECULAR_GRADATION, b.Max3(ssum));
                cs = b.Mul(ms, Brightness(b, ssum), "xyz");
            }
        } else {
            // Unlit: fully lit on the gradation, no specular.
            base = b.Mul(texRgb, md, "xyz");
            gradation = b.Sample(KIT_MODEL_TEX_DIFFUSE_GRADATION, b.Lit(1.0f));
        }
        base = k.diffuseGradationMultiply ? b.Mul(base, gradation, "xyz") : b.Lerp(base, gradation, gradation.C(3), "xyz");
        if (k.lit && specular) {
            const V sp = mapped(b.Mul(specularGradation, cs, "xyz"));
            const V withSpecular = k.specularGradationAdd ? b.Add(base, sp, "xyz") : b.Lerp(base, sp, specularGradation.C(3), "xyz");
            base = applySpecular(base, withSpecular);
        }
        c.rgb = base;
    } else {
        V base, q;
        V cs;
        if (k.lit) {
            // sat(Md x sum Ld + sum La + Ga) over the program's lights, without N.L or attenuation.
            int kinds[6];
            PixelLightKinds(k, kinds);
            V ld, la = GlobalAmbient(b);
            for (int i = 0; i < 6; ++i) {
                if (kinds[i] == KIND_NONE) continue;
                ld = Accumulate(b, ld, Light(b, i, LIGHT_DIFFUSE), "xyz");
                la = b.Add(la, Light(b, i, LIGHT_AMBIENT), "xyz");
            }
            const V cd = ld.kind == V::NONE ? b.Mov(la, "xyz", true) : b.Mad(md, ld, la, "xyz", true);
            base = b.Mul(texRgb, cd, "xyz");
            q = sums.q;
            if (specular) cs = b.Mul(ms, ssum, "xyz", true);
            if (k.sphere != 0) {
                V coord;
                if (target == SHADER_PS2) {
                    coord = b.Varying(SHADER_VARYING_TEXCOORD0 + 4);
                } else {
                    const V n = b.Normalize3(b.Varying(SHADER_VARYING_TEXCOORD0 + 5));
                    coord = b.Mad(n, b.Lit(0.5f, -0.5f, 0.0f, 0.0f), b.Lit(0.5f), "xy");
                }
                const V sphere = b.Sample(KIT_MODEL_TEX_SPHERE_MAP, coord);
                base = k.sphere == 1 ? b.Mul(base, sphere, "xyz") : b.Add(base, sphere, "xyz", true);
            }
        } else {
            base = b.Mul(texRgb, md, "xyz");
            q = b.Lit(1.0f);
        }
        base = b.Mul(base, b.Sample(KIT_MODEL_TEX_DIFFUSE_GRADATION, q), "xyz");
        if (k.lit && specular) base = applySpecular(base, b.Add(base, mapped(cs), "xyz"));
        c.rgb = base;
    }

    FinishPixel(b, k, c);
    std::string text = b.Text();
    if (text.empty() && error != nullptr) *error = b.failure;
    return text;
}
