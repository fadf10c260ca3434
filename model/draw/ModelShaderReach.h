// Which shader slots a draw can ask for: the selection of each back-end (ModelShaderSelect.h) run
// over every state it can meet — each of the six device light slots off or of any type (gaps
// included), lighting on and off, every fog mode, shadow maps in use or not, drawing into a shadow
// map or not, every skin type, every material the loader can produce, both passes, and on
// Direct3D 9 both shader-model devices, specular on and off, and the per-pixel pair both where it
// is chosen and where it stands in for a per-vertex pair that failed. The shader generator fills
// exactly these slots; the tests check the packages against the same walk.
//
// Header-only for the same reason as ModelShaderSelect.h.
#pragma once

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "model/draw/ModelShaderSelect.h"

// Every material key tuple the loader's materials can produce (`p1NeedsSpecular` and `specular` as
// for MV1ShaderMaterialKeysOf).
inline std::vector<MV1ShaderMaterialKeys> MV1ShaderMaterialKeyVariety(int p1NeedsSpecular, int specular) {
    std::set<std::tuple<int, int, int, int, int, int, int>> seen;
    std::vector<MV1ShaderMaterialKeys> out;
    MV1ShaderMaterialFacts f;
    // Out-of-range values stand for every other value the file may hold.
    for (f.type = 0; f.type <= 3; ++f.type)
        for (f.diffuseGradBlend = 0; f.diffuseGradBlend <= 3; ++f.diffuseGradBlend)
            for (f.specularGradBlend = 0; f.specularGradBlend <= 2; ++f.specularGradBlend)
                for (f.sphereMapTexture = -1; f.sphereMapTexture <= 0; ++f.sphereMapTexture)
                    for (f.sphereMapBlend = 0; f.sphereMapBlend <= 3; ++f.sphereMapBlend)
                        for (f.diffuseLayerCount = 1; f.diffuseLayerCount <= 2; ++f.diffuseLayerCount)
                            for (f.secondLayerBlend = -1; f.secondLayerBlend <= 4; ++f.secondLayerBlend)
                                for (f.normalLayerCount = 0; f.normalLayerCount <= 1; ++f.normalLayerCount)
                                    for (f.specularLayerCount = 0; f.specularLayerCount <= 1; ++f.specularLayerCount) {
                                        const MV1ShaderMaterialKeys k = MV1ShaderMaterialKeysOf(f, p1NeedsSpecular, specular);
                                        if (seen.insert(std::make_tuple(k.T, k.M, k.D2, k.P1, k.X, k.B, k.SM)).second) out.push_back(k);
                                    }
    return out;
}

// Light types of the six device slots, every combination (4^6), with the number of enabled lights.
template <typename Visit>
void MV1ForEachLightSlotState(Visit visit) {
    for (int code = 0; code < 4096; ++code) {
        int t[6], n = 0;
        for (int i = 0; i < 6; ++i) {
            t[i] = (code >> (2 * i)) & 3;
            n += t[i] != 0;
        }
        visit(t, n);
    }
}

// Direct3D 11: 1 for each slot of the package a draw can ask for.
inline std::vector<uint8_t> MV1_D3D11_ReachableSlots() {
    std::vector<uint8_t> reach(MV1_D3D11_SHADER_SLOT_COUNT, 0);
    // Distinct light states as the selection reads them: lighting, slots 0..2 and the count.
    std::set<std::tuple<int, int, int, int, int>> lightStates;
    lightStates.insert(std::make_tuple(0, 0, 0, 0, 0));
    MV1ForEachLightSlotState([&](const int t[6], int n) { lightStates.insert(std::make_tuple(1, t[0], t[1], t[2], n)); });
    const std::vector<MV1ShaderMaterialKeys> materials = MV1ShaderMaterialKeyVariety(0, 1);
    for (const auto& light : lightStates)
        for (int pass = 0; pass < 2; ++pass)
            for (int shadowDrawing = 0; shadowDrawing < 2; ++shadowDrawing)
                for (int F = 0; F < 4; ++F)
                    for (int H = 0; H < 2; ++H)
                        for (int S = 0; S < 3; ++S)
                            for (int A = 0; A < 2; ++A)
                                for (const MV1ShaderMaterialKeys& m : materials) {
                                    MV1D3D11ShaderState s;
                                    s.outline = pass;
                                    s.shadowDrawing = shadowDrawing;
                                    std::tie(s.lightingOn, s.types[0], s.types[1], s.types[2], s.lightCount) = light;
                                    s.F = F, s.H = H, s.S = S, s.A = A;
                                    s.material = m;
                                    const MV1D3D11ShaderChoice c = MV1_D3D11_ChooseShaderSlots(s);
                                    if (MV1_D3D11_WantsPixelLighting(s) && c.pixelVs >= 0) {
                                        reach[size_t(c.pixelVs)] = reach[size_t(c.pixelPs)] = 1;
                                    } else {
                                        reach[size_t(c.vs)] = reach[size_t(c.ps)] = 1;
                                    }
                                    reach[size_t(MV1_D3D11_InputLayoutSlot(m.B, S))] = 1;
                                }
    return reach;
}

// Direct3D 9: 1 for each slot of the package a draw can ask for.
inline std::vector<uint8_t> MV1_D3D9_ReachableSlots() {
    std::vector<uint8_t> reach(MV1_D3D9_SHADER_SLOT_COUNT, 0);
    // Distinct device shares (with the more-than-three flag) over lights, fog, shadow state.
    std::set<std::tuple<int, int, int, int, int>> shares;
    for (int F = 0; F < 4; ++F)
        for (int H = 0; H < 2; ++H)
            for (int shadowDrawing = 0; shadowDrawing < 2; ++shadowDrawing)
                MV1ForEachLightSlotState([&](const int t[6], int) {
                    int more = 0;
                    const MV1D3D9ShaderIndexSet ix = MV1_D3D9_LightShare(t, F, H, shadowDrawing, &more);
                    shares.insert(std::make_tuple(ix.vs, ix.ps, ix.pvs, ix.pps, more));
                });
    std::vector<std::pair<MV1ShaderMaterialKeys, int>> materials;
    for (int specular = 0; specular < 2; ++specular)
        for (const MV1ShaderMaterialKeys& m : MV1ShaderMaterialKeyVariety(1, specular)) materials.emplace_back(m, specular);
    auto mark = [&](int slot) { reach[size_t(slot)] = 1; };
    for (int sm3 = 0; sm3 < 2; ++sm3) {
        for (const auto& share : shares)
            for (const auto& material : materials)
                for (int S = 0; S < 3; ++S) {
                    MV1D3D9ShaderIndexSet ix;
                    int more = 0;
                    std::tie(ix.vs, ix.ps, ix.pvs, ix.pps, more) = share;
                    MV1_D3D9_AddMaterialShare(material.first, material.second, &ix);
                    MV1_D3D9_AddListShare(S, &ix);
                    const bool eligible = MV1_D3D9_PixelPairEligible(ix.vs, ix.ps, sm3, sm3);
                    if (eligible) {
                        mark(MV1_D3D9_PixelLightVertexSlotOf(ix.pvs));
                        mark(MV1_D3D9_PixelLightPixelSlotOf(ix.pps));
                    }
                    if (!(more && eligible)) {
                        mark(MV1_D3D9_VertexSlotOf(ix.vs, sm3));
                        mark(MV1_D3D9_PixelSlotOf(ix.ps, sm3));
                    }
                }
        // The toon outline pass.
        for (int F = 0; F < 4; ++F)
            for (int S = 0; S < 3; ++S) {
                mark(MV1_D3D9_VertexSlotOf(MV1_D3D9_OutlineVertexIndex(F) + 320 * S, sm3));
                mark(MV1_D3D9_PixelSlotOf(0, sm3));
            }
    }
    return reach;
}
