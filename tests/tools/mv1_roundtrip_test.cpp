// Writer against reader: the writer's rich and minimal fixtures (and the minimal one with a frame
// written without normals), each in every file form: a code page 932 or a UTF-8 string table, the
// body packed or stored, the bone-user list stored or left for the reader to build. Read back by
// MV1ReadModelFile, every field the file stores comes back as the document holds it (exactly for
// floats stored as floats, within the step of the stored form otherwise), the reader's own links and
// counts agree with the document, and the read logs nothing and leaves no kit allocation behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/model/model_test_fixture.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

// Converts UTF-8 to Shift_JIS into a buffer of twice the input plus 8 bytes. The returned n is a
// byte count. A failed conversion flags an expectation and gives an empty string.
std::string Narrow(const std::string& utf8) {
    std::vector<char> out(utf8.size() * 2 + 8);
    int n = kit_convert_string_char_code(utf8.c_str(), KIT_CHARCODE_UTF8, out.data(), static_cast<int>(out.size()),
                                         KIT_CHARCODE_SHIFTJIS);
    EXPECT_GE(n, 0) << utf8;
    return std::string(out.data(), n < 0 ? 0 : n);
}

// n is counted in bytes here, so the string takes n / 2 UTF-16 units.
std::u16string Wide(const std::string& utf8) {
    std::vector<char16_t> out(utf8.size() + 8);
    int n = kit_convert_string_char_code(utf8.c_str(), KIT_CHARCODE_UTF8, out.data(),
                                         static_cast<int>(out.size() * 2), KIT_CHARCODE_UTF16LE);
    EXPECT_GE(n, 0) << utf8;
    return std::u16string(out.data(), n < 0 ? 0 : n / 2);
}

// A name read back equals the document's, in both forms (none for an empty name is allowed).
void ExpectName(const std::string& expected, const char* narrow, const KitWChar* wide, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(narrow != nullptr || expected.empty());
    ASSERT_TRUE(wide != nullptr || expected.empty());
    if (narrow) {
        EXPECT_EQ(Narrow(expected), std::string(narrow));
    }
    if (wide) {
        EXPECT_EQ(Wide(expected), std::u16string(wide));
    }
}

// A file name the document leaves empty is absent: no narrow name, and no or an empty wide one.
void ExpectNoFile(const char* narrow, const KitWChar* wide, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(nullptr, narrow);
    // A null wide name and an empty wide name are both treated as absent.
    EXPECT_EQ(std::u16string(), wide ? std::u16string(wide) : std::u16string());
}

template <typename T>
int IndexOf(const T* element, const T* array) {
    // A null link maps to -1, the value the document uses for no link, so optional links compare
    // with one EXPECT_EQ.
    return element ? static_cast<int>(element - array) : -1;
}

// Tolerance of a value stored in a frame's position form.
float PositionStep(const Mv1WriterFrame& f) {
    // range is the widest min-to-max span over the three axes, and the step is range / 60000 +
    // 1e-6. For example, x running from -1 to 2 gives a range of 3 and a step of 5e-5 + 1e-6.
    // Unquantised positions must match exactly.
    if (!f.encoding.quantisedPositions) return 0.0f;
    float range = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float lo = 1e30f, hi = -1e30f;
        for (const auto& p : f.positions) {
            lo = std::min(lo, p.position[a]);
            hi = std::max(hi, p.position[a]);
        }
        range = std::max(range, hi - lo);
    }
    return range / 60000.0f + 1e-6f;
}

float NormalStep(const Mv1WriterFrame& f) {
    // Half a step of the stored scale, plus a little for float rounding. Format 0 stores no
    // values, so its tolerance is unused.
    return f.encoding.normalFormat == 1 ? 0.5f / 127 + 1e-6f : f.encoding.normalFormat == 2 ? 0.5f / 32767 + 1e-7f : 0.0f;
}

void CompareFrames(const Mv1WriterModel& m, const ModelBase* mb) {
    ASSERT_EQ(static_cast<int>(m.frames.size()), mb->frameCount);
    int roots = 0;
    // Frames with a negative parent are roots, and the reader must count the same number.
    for (const auto& f : m.frames) roots += f.parent < 0;
    EXPECT_EQ(roots, mb->rootFrameCount);
    for (size_t i = 0; i < m.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Mv1WriterFrame& d = m.frames[i];
        const MV1FrameBase& f = mb->frames[i];
        ExpectName(d.name, f.name, f.wideName, "name");
        EXPECT_EQ(static_cast<int>(i), f.index);
        EXPECT_EQ(d.parent, IndexOf(f.parent, mb->frames));
        EXPECT_EQ(d.reserved48, f.reserved48);
        EXPECT_EQ(d.reserved52, f.reserved52);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(d.translation[a], (&f.translation.x)[a]);
            EXPECT_EQ(d.scale[a], (&f.scale.x)[a]);
            EXPECT_EQ(d.rotation[a], (&f.rotation.x)[a]);
            if (d.flags & MV1W_FRAME_PRE_ROTATION) {
                EXPECT_EQ(d.preRotation[a], (&f.preRotation.x)[a]);
            }
            if (d.flags & MV1W_FRAME_POST_ROTATION) {
                EXPECT_EQ(d.postRotation[a], (&f.postRotation.x)[a]);
            }
        }
        for (int a = 0; a < 4; ++a) EXPECT_EQ(d.quaternion[a], f.quaternion[a]);
        EXPECT_EQ(d.rotationOrder, f.rotationOrder);
        EXPECT_EQ(d.flags, f.flags);
        EXPECT_EQ((d.flags & MV1W_FRAME_IGNORE_PARENT) ? 1 : 0, f.ignoreParent);
        EXPECT_EQ(d.noViewTest, f.noViewTest);
        EXPECT_EQ(d.light, IndexOf(f.light, mb->lights));
        EXPECT_EQ(d.smoothingAngle, f.smoothingAngle);
        EXPECT_EQ(d.vertexDataFlag, f.vertexDataFlag);
        // Meshes, skin bones and bone references.
        int meshes = 0, firstMesh = -1, bones = 0, firstBone = -1;
        for (size_t k = 0; k < m.meshes.size(); ++k)
            if (m.meshes[k].frame == static_cast<int>(i) && meshes++ == 0) firstMesh = static_cast<int>(k);
        for (size_t k = 0; k < m.skinBones.size(); ++k)
            if (m.skinBones[k].frame == static_cast<int>(i) && bones++ == 0) firstBone = static_cast<int>(k);
        EXPECT_EQ(meshes, f.meshCount);
        EXPECT_EQ(firstMesh, IndexOf(f.firstMesh, mb->meshes));
        EXPECT_EQ(bones, f.skinBoneCount);
        EXPECT_EQ(firstBone, IndexOf(f.firstSkinBone, mb->skinBones));
        ASSERT_EQ(static_cast<int>(d.boneRefs.size()), f.boneRefCount);
        for (size_t k = 0; k < d.boneRefs.size(); ++k) EXPECT_EQ(d.boneRefs[k], IndexOf(f.boneRefs[k], mb->skinBones));
        // Positions and weights.
        size_t n = 0;
        // maxWeights must be the longest weight list among the frame's positions.
        for (const auto& p : d.positions) n = std::max(n, p.weights.size());
        ASSERT_EQ(static_cast<int>(n), f.maxWeights);
        ASSERT_EQ(static_cast<int>(d.positions.size()), f.positionCount);
        const float posStep = PositionStep(d);
        // Half a step of the stored weight width: 16-bit for wide weights and 8-bit otherwise.
        const float weightStep = d.encoding.wideWeights ? 0.5f / 65535 : 0.5f / 255;
        for (size_t k = 0; k < d.positions.size(); ++k) {
            const auto* p = reinterpret_cast<const MV1FramePosition*>(f.positions + k * f.positionStride);
            const auto* w = reinterpret_cast<const MV1PositionWeight*>(p + 1);
            const Mv1WriterPosition& dp = d.positions[k];
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(dp.position[a], (&p->position.x)[a], posStep);
            float sum = 0.0f;
            for (size_t j = 0; j < dp.weights.size(); ++j) {
                EXPECT_EQ(dp.weights[j].slot, w[j].boneSlot);
                sum += w[j].weight;
                // Each stored weight is within one step; the reader gives the last one what the
                // stored ones lack of 1, which stays within two of the narrow form's steps.
                float tolerance = j + 1 < dp.weights.size() ? 2 * weightStep : 2 * weightStep * dp.weights.size();
                // With three narrow weights, the first two get 2 * 0.5/255, about 0.0039. The last
                // gets 2 * 0.5/255 * 3, about 0.0118, which is capped at 2/255, about 0.0078.
                tolerance = std::min(tolerance + 1e-6f, d.encoding.wideWeights ? 2.0f / 65535 : 2.0f / 255);
                EXPECT_NEAR(dp.weights[j].weight, w[j].weight, tolerance);
            }
            if (dp.weights.size() >= 2) {
                EXPECT_NEAR(1.0f, sum, 1e-6f) << "weights that add up to 1 read back adding up to 1";
            }
            if (dp.weights.size() < n) {
                EXPECT_EQ(-1, w[dp.weights.size()].boneSlot) << "end of a shorter list";
            }
            // A single weight of 1 must read back as exactly 1, not within a step of it.
            if (dp.weights.size() == 1 && dp.weights[0].weight == 1.0f) {
                EXPECT_EQ(1.0f, w[0].weight);
            }
        }
        // Normals. A frame written without them stores only their count; the reader derives their
        // values from the faces (checked by the reader's own tests).
        ASSERT_EQ(static_cast<int>(d.normals.size()), f.normalCount);
        const float normalStep = NormalStep(d);
        // With normalFormat 0 the loop does not run, so only the count above is checked.
        for (size_t k = 0; k < d.normals.size() && d.encoding.normalFormat != 0; ++k)
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(d.normals[k].normal[a], (&f.normals[k].normal.x)[a], normalStep);
                if (d.encoding.tangents) {
                    EXPECT_NEAR(d.normals[k].tangent[a], (&f.normals[k].tangent.x)[a], normalStep);
                    EXPECT_NEAR(d.normals[k].binormal[a], (&f.normals[k].binormal.x)[a], normalStep);
                }
            }
        // Shape frames of this frame.
        int shapes = 0, firstShape = -1;
        // Shape frames on this frame, counted in the same way as meshes, must form a run that
        // starts at firstShapeFrame.
        for (size_t k = 0; k < m.shapeFrames.size(); ++k)
            if (m.shapeFrames[k].frame == static_cast<int>(i) && shapes++ == 0) firstShape = static_cast<int>(k);
        EXPECT_EQ(shapes, f.shapeCount);
        EXPECT_EQ(firstShape, IndexOf(f.firstShapeFrame, mb->shapeFrames));
    }
    // Tree links agree with the parents (children in index order).
    for (size_t i = 0; i < m.frames.size(); ++i) {
        const MV1FrameBase& f = mb->frames[i];
        // The first and last child are the lowest and highest frame indices whose parent is i, or
        // -1 for a frame without children.
        int first = -1, last = -1;
        for (size_t c = 0; c < m.frames.size(); ++c)
            if (m.frames[c].parent == static_cast<int>(i)) {
                if (first < 0) first = static_cast<int>(c);
                last = static_cast<int>(c);
            }
        EXPECT_EQ(first, IndexOf(f.firstChild, mb->frames)) << i;
        EXPECT_EQ(last, IndexOf(f.lastChild, mb->frames)) << i;
    }
}

// The change runs: each frame's draw run covers itself, its meshes and its subtree; each matrix run
// itself and its subtree; mesh runs are single bits inside their frame's draw run.
void CompareChangeRuns(const Mv1WriterModel& m, const ModelBase* mb) {
    // Expands a run into absolute bit numbers. Without maskWords, the run is the one word
    // firstWord with firstMask. With them, it is wordCount words from firstWord. For example,
    // firstWord 2 and firstMask 0x5 give bits 64 and 66.
    auto bits = [](const MV1ChangeBits& run) {
        std::vector<int> out;
        if (!run.maskWords) {
            for (int b = 0; b < 32; ++b)
                if (run.firstMask >> b & 1) out.push_back(run.firstWord * 32 + b);
            return out;
        }
        for (unsigned k = 0; k < run.wordCount; ++k)
            for (int b = 0; b < 32; ++b)
                if (run.maskWords[k] >> b & 1) out.push_back((run.firstWord + static_cast<int>(k)) * 32 + b);
        return out;
    };
    // True when every bit of inner is also in outer. An empty inner list is always covered.
    auto covers = [](const std::vector<int>& outer, const std::vector<int>& inner) {
        for (int b : inner)
            if (std::find(outer.begin(), outer.end(), b) == outer.end()) return false;
        return true;
    };
    for (size_t i = 0; i < m.frames.size(); ++i) {
        const MV1FrameBase& f = mb->frames[i];
        std::vector<int> draw = bits(f.drawChange), matrix = bits(f.matrixChange);
        ASSERT_FALSE(draw.empty());
        // The lowest bit of the run is draw[0], and firstMask must hold that single bit and
        // nothing else.
        EXPECT_EQ(1u << (draw[0] % 32), f.drawChange.firstMask);
        EXPECT_EQ(1u << (matrix[0] % 32), f.matrixChange.firstMask);
        // A child's draw and matrix runs must lie inside its parent's, so a change marked on the
        // parent reaches the whole subtree.
        if (m.frames[i].parent >= 0) {
            const MV1FrameBase& p = mb->frames[m.frames[i].parent];
            EXPECT_TRUE(covers(bits(p.drawChange), draw)) << i;
            EXPECT_TRUE(covers(bits(p.matrixChange), matrix)) << i;
        }
    }
    for (size_t k = 0; k < m.meshes.size(); ++k) {
        const MV1MeshBase& mesh = mb->meshes[k];
        // A mesh's run is one word with exactly one bit set, and that bit lies inside its frame's
        // draw run.
        EXPECT_EQ(1u, mesh.drawChange.wordCount);
        std::vector<int> own = bits(mesh.drawChange);
        ASSERT_EQ(1u, own.size());
        EXPECT_TRUE(covers(bits(mb->frames[m.meshes[k].frame].drawChange), own)) << k;
    }
}

void CompareMeshes(const Mv1WriterModel& m, const ModelBase* mb) {
    ASSERT_EQ(static_cast<int>(m.meshes.size()), mb->meshCount);
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        const Mv1WriterMesh& d = m.meshes[i];
        const MV1MeshBase& mesh = mb->meshes[i];
        EXPECT_EQ(d.frame, IndexOf(mesh.frame, mb->frames));
        EXPECT_EQ(d.material, IndexOf(mesh.material, mb->materials));
        EXPECT_EQ(d.useVertexDiffuse, mesh.useVertexDiffuse);
        EXPECT_EQ(d.useVertexSpecular, mesh.useVertexSpecular);
        EXPECT_EQ(d.visible, mesh.visible);
        EXPECT_EQ(d.cullMode, mesh.cullMode);
        EXPECT_EQ(d.uvSetCount, mesh.uvSetCount);
        EXPECT_EQ(d.uvFloatsPerSet, mesh.uvFloatsPerSet);
        bool notOpaque = false, shapes = false;
        // The top byte of the diffuse colour is its alpha. Any vertex with alpha below 255 makes
        // the mesh count as not opaque.
        for (const auto& v : d.vertices) notOpaque = notOpaque || (v.diffuse >> 24) < 255;
        // A mesh has shapes when any shape in any shape frame names it.
        for (const auto& sf : m.shapeFrames)
            for (const auto& s : sf.shapes) shapes = shapes || s.mesh == static_cast<int>(i);
        EXPECT_EQ(notOpaque ? 1 : 0, mesh.vertexColorsNotOpaque);
        EXPECT_EQ(shapes ? 1 : 0, mesh.hasShapes);
        ASSERT_EQ(static_cast<int>(d.vertices.size()), mesh.vertexCount);
        const float uvStep = d.encoding.packedUvs ? 0.5f / 65535 : 0.0f;
        for (size_t k = 0; k < d.vertices.size(); ++k) {
            const Mv1WriterMeshVertex& dv = d.vertices[k];
            const auto* v = reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh.vertices) +
                                                                  k * mesh.vertexSize);
            EXPECT_EQ(dv.position, v->positionIndex);
            EXPECT_EQ(dv.normal, v->normalIndex);
            EXPECT_EQ(dv.diffuse, v->diffuse);
            EXPECT_EQ(dv.specular, v->specular);
            EXPECT_EQ(d.outlineBits ? (dv.outlineOff ? 0.0f : 1.0f) : 0.0f, v->outlineFactor);
            const float* uv = MV1MeshVertexUV(v);
            for (int s = 0; s < d.uvSetCount; ++s)
                for (int c = 0; c < 2; ++c) EXPECT_NEAR(dv.uv[s][c], uv[2 * s + c], uvStep);
        }
        // Lists and the faces built from them.
        int lists = 0, firstList = -1, faces = 0;
        for (size_t t = 0; t < m.triLists.size(); ++t)
            if (m.triLists[t].mesh == static_cast<int>(i)) {
                if (lists++ == 0) firstList = static_cast<int>(t);
                faces += static_cast<int>(m.triLists[t].indices.size() / 3);
            }
        EXPECT_EQ(lists, mesh.triListCount);
        EXPECT_EQ(firstList, IndexOf(mesh.firstTriList, mb->triLists));
        ASSERT_EQ(faces, mesh.faceCount);
        // Faces follow the lists in order, and each corner maps through vertexMap into the mesh's
        // vertices. For example, indices {0,2,1} with map {4,7,9} give face vertices {4,9,7}.
        int face = 0;
        for (int t = 0; t < lists; ++t) {
            const Mv1WriterTriList& list = m.triLists[firstList + t];
            for (size_t x = 0; x < list.indices.size(); x += 3, ++face) {
                EXPECT_EQ(list.vertexType, mesh.faces[face].vertexType);
                EXPECT_EQ(t, mesh.faces[face].triListIndex);
                for (int c = 0; c < 3; ++c) EXPECT_EQ(list.vertexMap[list.indices[x + c]], mesh.faces[face].vertex[c]);
            }
        }
    }
    ASSERT_EQ(static_cast<int>(m.triLists.size()), mb->triListCount);
    for (size_t i = 0; i < m.triLists.size(); ++i) {
        SCOPED_TRACE("triangle list " + std::to_string(i));
        const Mv1WriterTriList& d = m.triLists[i];
        const MV1TriListBase& t = mb->triLists[i];
        EXPECT_EQ(d.mesh, IndexOf(t.mesh, mb->meshes));
        EXPECT_EQ(d.vertexType, t.vertexType);
        const int sizes[3] = {32, 48, 64};
        // Types 0 to 2 have fixed sizes of 32, 48 and 64. A free-bone vertex takes 32 plus 8 per
        // bone, rounded up to 16. For example, 3 bones give 56, rounded to 64, and 5 bones give
        // 72, rounded to 80.
        EXPECT_EQ(d.vertexType < 3 ? sizes[d.vertexType] : (32 + 8 * d.maxBonesPerVertex + 15) / 16 * 16, t.vertexSize);
        ASSERT_EQ(static_cast<int>(d.vertexMap.size()), t.vertexCount);
        for (size_t k = 0; k < d.vertexMap.size(); ++k) EXPECT_EQ(d.vertexMap[k], t.vertexMap[k]);
        ASSERT_EQ(d.indices.size(), t.indexCount);
        for (size_t k = 0; k < d.indices.size(); ++k) EXPECT_EQ(d.indices[k], t.indices[k]);
        // Lists of other types than 1 and 2 carry no slots, and read back none.
        ASSERT_EQ(static_cast<int>(d.boneSlots.size()), t.boneCount);
        for (size_t k = 0; k < d.boneSlots.size(); ++k) EXPECT_EQ(d.boneSlots[k], t.boneSlots[k]);
        if (d.vertexType == MV1W_VERTEX_FREE_BONES) {
            EXPECT_EQ(d.maxBonesPerVertex, t.maxBonesPerVertex);
        }
    }
}

void CompareMaterialsTexturesLightsBones(const Mv1WriterModel& m, const ModelBase* mb) {
    ASSERT_EQ(static_cast<int>(m.materials.size()), mb->materialCount);
    for (size_t i = 0; i < m.materials.size(); ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        const Mv1WriterMaterial& d = m.materials[i];
        const MV1MaterialBase& mat = mb->materials[i];
        ExpectName(d.name, mat.name, mat.wideName, "name");
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(d.diffuse[k], mat.diffuse[k]);
            EXPECT_EQ(d.ambient[k], mat.ambient[k]);
            EXPECT_EQ(d.specular[k], mat.specular[k]);
            EXPECT_EQ(d.emissive[k], mat.emissive[k]);
        }
        EXPECT_EQ(d.power, mat.power);
        // Ties each layer group of the document to the reader's count and array, so one loop
        // checks diffuse, specular and normal layers.
        struct Group {
            const std::vector<Mv1WriterLayer>* doc;
            int count;
            const MV1MaterialLayer* layers;
        } groups[] = {{&d.diffuseLayers, mat.diffuseLayerCount, mat.diffuseLayers},
                      {&d.specularLayers, mat.specularLayerCount, mat.specularLayers},
                      {&d.normalLayers, mat.normalLayerCount, mat.normalLayers}};
        for (const Group& g : groups) {
            ASSERT_EQ(static_cast<int>(g.doc->size()), g.count);
            for (int k = 0; k < g.count; ++k) {
                EXPECT_EQ((*g.doc)[k].texture, g.layers[k].texture);
                EXPECT_EQ((*g.doc)[k].blend, g.layers[k].blend);
            }
        }
        EXPECT_EQ(d.alphaTestEnable, mat.alphaTestEnable);
        EXPECT_EQ(d.alphaCompare, mat.alphaTestFunction);
        EXPECT_EQ(d.alphaReference, mat.alphaTestReference);
        EXPECT_EQ(d.blendMode, mat.blendMode);
        EXPECT_EQ(d.blendParam, mat.blendParam);
        // Without a toon record the reader's defaults stand.
        Mv1WriterMaterial expect = d;
        if (!d.hasToon) {
            expect.type = 0;
            expect.diffuseGradTexture = expect.specularGradTexture = -1;
            expect.diffuseGradBlend = 2;
            expect.specularGradBlend = 1;
            expect.outlineWidth = expect.outlineMinWidth = 0.0f;
            const float black[4] = {0, 0, 0, 1};
            memcpy(expect.outlineColour, black, sizeof black);
        }
        if (!expect.hasSphereMap) {
            expect.sphereMapTexture = -1;
            expect.sphereMapBlend = 2;
        }
        EXPECT_EQ(expect.type, mat.type);
        EXPECT_EQ(expect.diffuseGradTexture, mat.diffuseGradTexture);
        EXPECT_EQ(expect.specularGradTexture, mat.specularGradTexture);
        EXPECT_EQ(expect.diffuseGradBlend, mat.diffuseGradBlend);
        EXPECT_EQ(expect.specularGradBlend, mat.specularGradBlend);
        EXPECT_EQ(expect.sphereMapTexture, mat.sphereMapTexture);
        EXPECT_EQ(expect.sphereMapBlend, mat.sphereMapBlend);
        EXPECT_EQ(expect.outlineWidth, mat.outlineWidth);
        EXPECT_EQ(expect.outlineMinWidth, mat.outlineMinWidth);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(expect.outlineColour[k], mat.outlineColor[k]);
    }
    ASSERT_EQ(static_cast<int>(m.textures.size()), mb->textureCount);
    for (size_t i = 0; i < m.textures.size(); ++i) {
        SCOPED_TRACE("texture " + std::to_string(i));
        const Mv1WriterTexture& d = m.textures[i];
        const MV1TextureBase& t = mb->textures[i];
        ExpectName(d.name, t.name, t.wideName, "name");
        // An empty name in the document must read back as absent. A non-empty one must match in
        // both forms.
        if (d.colourFile.empty()) ExpectNoFile(t.colorFileName, t.wideColorFileName, "colour file");
        else ExpectName(d.colourFile, t.colorFileName, t.wideColorFileName, "colour file");
        if (d.alphaFile.empty()) ExpectNoFile(t.alphaFileName, t.wideAlphaFileName, "alpha file");
        else ExpectName(d.alphaFile, t.alphaFileName, t.wideAlphaFileName, "alpha file");
        EXPECT_EQ(d.bumpMap, t.bumpMap);
        EXPECT_EQ(d.bumpScale, t.bumpScale);
        EXPECT_EQ(d.addressU, t.addressU);
        EXPECT_EQ(d.addressV, t.addressV);
        EXPECT_EQ(d.filter, t.filterMode);
        EXPECT_EQ(d.imageOptions & 1, t.imageOption1);
        EXPECT_EQ((d.imageOptions >> 1) & 1, t.imageOption2);
        EXPECT_EQ(d.scaleU, t.scaleU);
        EXPECT_EQ(d.scaleV, t.scaleV);
    }
    ASSERT_EQ(static_cast<int>(m.lights.size()), mb->lightCount);
    for (size_t i = 0; i < m.lights.size(); ++i) {
        const Mv1WriterLight& d = m.lights[i];
        const MV1LightBase& l = mb->lights[i];
        ExpectName(d.name, l.name, l.wideName, "light");
        EXPECT_EQ(static_cast<int>(i), l.index);
        EXPECT_EQ(d.reserved16, l.reserved16);
        EXPECT_EQ(d.reserved20, l.reserved20);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(d.colours[c][k], l.colors[c][k]);
        for (int v = 0; v < 7; ++v) EXPECT_EQ(d.values[v], l.values[v]);
    }
    ASSERT_EQ(static_cast<int>(m.skinBones.size()), mb->skinBoneCount);
    // The users of every bone are summed and must equal the model's boneUserCount.
    int users = 0;
    for (size_t i = 0; i < m.skinBones.size(); ++i) {
        SCOPED_TRACE("skin bone " + std::to_string(i));
        const Mv1WriterSkinBone& d = m.skinBones[i];
        const MV1SkinBone& b = mb->skinBones[i];
        // The memcmp checks all 12 floats byte for byte at once, and the loop after it names the
        // element that differs.
        EXPECT_EQ(0, memcmp(d.offset, &b.offsetMatrix, sizeof d.offset));
        for (int k = 0; k < 12; ++k) EXPECT_EQ(d.offset[k], (&b.offsetMatrix.m[0][0])[k]) << k;
        EXPECT_EQ(d.pureTranslation, b.pureTranslation);
        EXPECT_EQ(d.reserved12, b.reserved12);
        const MV1FrameBase& owner = mb->frames[d.frame];
        EXPECT_TRUE(&b >= owner.firstSkinBone && &b < owner.firstSkinBone + owner.skinBoneCount)
            << "a bone lies in its frame's run";
        std::vector<std::pair<int, int>> expected;
        for (size_t f = 0; f < m.frames.size(); ++f)
            for (size_t k = 0; k < m.frames[f].boneRefs.size(); ++k)
                if (m.frames[f].boneRefs[k] == static_cast<int>(i)) expected.push_back({int(f), int(k)});
        ASSERT_EQ(static_cast<int>(expected.size()), b.userCount);
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(expected[k].first, b.firstUser[k].frameIndex);
            EXPECT_EQ(expected[k].second, b.firstUser[k].slotIndex);
        }
        users += b.userCount;
    }
    EXPECT_EQ(users, mb->boneUserCount);
}

void CompareAnimations(const Mv1WriterModel& m, const ModelBase* mb) {
    ASSERT_EQ(static_cast<int>(m.animSets.size()), mb->animSetCount);
    // Tracks and key sets are counted across all sets, since the reader stores each kind in one
    // flat array in document order.
    int track = 0, keySet = 0;
    for (size_t s = 0; s < m.animSets.size(); ++s) {
        SCOPED_TRACE("animation set " + std::to_string(s));
        const Mv1WriterAnimSet& d = m.animSets[s];
        const MV1AnimSetBase& a = mb->animSets[s];
        ExpectName(d.name, a.name, a.wideName, "name");
        EXPECT_EQ(d.totalTime, a.totalTime);
        EXPECT_EQ(d.flags & 1, static_cast<uint32_t>(a.additive));
        EXPECT_EQ((d.flags >> 1) & 1, static_cast<uint32_t>(a.matrixEvaluation));
        EXPECT_EQ((d.flags >> 2) & 1, static_cast<uint32_t>(a.flag2));
        ASSERT_EQ(static_cast<int>(d.tracks.size()), a.trackCount);
        // Each set's firstTrack must be the next unused track of the flat array.
        EXPECT_EQ(track, IndexOf(a.firstTrack, mb->animTracks));
        for (const Mv1WriterTrack& dt : d.tracks) {
            SCOPED_TRACE("track " + std::to_string(track));
            ASSERT_LT(track, mb->animTrackCount);
            const MV1AnimTrack& t = mb->animTracks[track];
            EXPECT_EQ(static_cast<int>(s), IndexOf(t.animSet, mb->animSets));
            EXPECT_EQ(dt.frame, t.frameIndex);
            EXPECT_EQ(&mb->frames[dt.frame], t.frame);
            EXPECT_EQ(dt.reserved12, t.reserved12);
            EXPECT_EQ(dt.reserved16, t.reserved16);
            // The track table holds frameCount entries per set, and the entry for this set and
            // frame must point at this track.
            EXPECT_EQ(&t, mb->trackTable[s * mb->frameCount + dt.frame]);
            ASSERT_EQ(static_cast<int>(dt.keySets.size()), t.keySetCount);
            // A track without key sets has no firstKeySet position to check.
            if (!dt.keySets.empty()) {
                EXPECT_EQ(keySet, IndexOf(t.firstKeySet, mb->keySets));
            }
            for (const Mv1WriterKeySet& dk : dt.keySets) {
                SCOPED_TRACE("key set " + std::to_string(keySet));
                const MV1KeySet& k = mb->keySets[keySet++];
                EXPECT_EQ(dk.type, k.type);
                EXPECT_EQ(dk.target, k.target);
                if (dk.target == MV1W_TARGET_SHAPE) {
                    EXPECT_EQ(dk.shapeIndex, k.shapeIndex);
                }
                bool explicitTimes = dk.timeForm == MV1W_TIMES_FLOAT || dk.timeForm == MV1W_TIMES_PACKED;
                if (explicitTimes) {
                    ASSERT_EQ(1, k.explicitTimes);
                } else {
                    EXPECT_EQ(0, k.explicitTimes);
                }
                // The expected key count is 1 for the single time form and the number of times for
                // explicit times. For other forms it is the document's keyCount when that is 0 or
                // more, and otherwise the values divided by the floats per key of the type. For
                // example, 40 values at 4 floats per key give 10 keys.
                int count = dk.timeForm == MV1W_TIMES_SINGLE ? 1
                            : explicitTimes                  ? static_cast<int>(dk.times.size())
                            : dk.keyCount >= 0               ? dk.keyCount
                                              : static_cast<int>(dk.values.size() / Mv1KeyFloatsPerKey(dk.type));
                bool packedMatrix = dk.type == MV1W_KEY_MATRIX && dk.valueForm != MV1W_VALUES_FLOAT;
                EXPECT_EQ(packedMatrix ? 0 : count, k.keyCount) << "a packed matrix key set keeps no keys";
                if (dk.values.empty()) {
                    EXPECT_EQ(0, k.keyCount) << "values never stored";
                } else if (!packedMatrix) {
                    ASSERT_GT(k.keyCount, 0);
                    EXPECT_EQ(0u, dk.values.size() % k.keyCount) << "whole keys";
                }
                // The single form reads back with a step of 1 and a start of 0.
                if (dk.timeForm == MV1W_TIMES_SINGLE) {
                    EXPECT_EQ(1.0f, k.stepTime);
                    EXPECT_EQ(0.0f, k.startTime);
                } else if (dk.timeForm == MV1W_TIMES_FIXED_STEP) {
                    EXPECT_EQ(dk.stepTime, k.stepTime);
                    EXPECT_EQ(dk.startTime, k.startTime);
                } else {
                    // Packed times get min(0.002 * (1 + t), 1e-3). For t = 4 the product is 0.01,
                    // so the 1e-3 cap applies.
                    for (size_t x = 0; x < dk.times.size(); ++x)
                        EXPECT_NEAR(dk.times[x], k.times[x],
                                    dk.timeForm == MV1W_TIMES_FLOAT ? 0.0f : std::min(0.002f * (1 + dk.times[x]), 1e-3f));
                }
                // Values in forms other than float get 1e-4. Packed matrix values are not compared
                // at all.
                float step = dk.valueForm == MV1W_VALUES_FLOAT ? 0.0f : 1e-4f;
                for (size_t x = 0; x < dk.values.size() && !packedMatrix; ++x)
                    EXPECT_NEAR(dk.values[x], k.values[x], step) << x;
            }
            ++track;
        }
    }
    // Every track and key set in the flat arrays must belong to some set, with none left over at
    // the end.
    EXPECT_EQ(track, mb->animTrackCount);
    EXPECT_EQ(keySet, mb->keySetCount);
}

void CompareShapesAndPhysics(const Mv1WriterModel& m, const ModelBase* mb) {
    ASSERT_EQ(static_cast<int>(m.shapeFrames.size()), mb->shapeFrameCount);
    int shape = 0;
    for (size_t i = 0; i < m.shapeFrames.size(); ++i) {
        const Mv1WriterShapeFrame& d = m.shapeFrames[i];
        const MV1ShapeFrameBase& sf = mb->shapeFrames[i];
        ExpectName(d.name, sf.name, sf.wideName, "shape frame");
        EXPECT_EQ(d.frame, IndexOf(sf.frame, mb->frames));
        ASSERT_EQ(static_cast<int>(d.shapes.size()), sf.shapeCount);
        // Each shape frame's shapes must start at the next shape of the flat shape array.
        EXPECT_EQ(shape, IndexOf(sf.firstShape, mb->shapes));
        for (const Mv1WriterShape& ds : d.shapes) {
            const MV1ShapeBase& s = mb->shapes[shape++];
            EXPECT_EQ(ds.mesh, IndexOf(s.mesh, mb->meshes));
            ASSERT_EQ(static_cast<int>(ds.vertices.size()), s.vertexCount);
            for (size_t v = 0; v < ds.vertices.size(); ++v) {
                EXPECT_EQ(ds.vertices[v].meshVertex, s.vertices[v].meshVertex);
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(ds.vertices[v].position[a], (&s.vertices[v].position.x)[a]);
                    EXPECT_EQ(ds.vertices[v].normal[a], (&s.vertices[v].normal.x)[a]);
                }
            }
        }
    }
    EXPECT_EQ(shape, mb->shapeCount);
    // With no shape frames, the reader leaves the array null and allocates nothing.
    if (m.shapeFrames.empty()) {
        EXPECT_EQ(nullptr, mb->shapeFrames);
    }
    // The file's five shape totals and the reader's own agree.
    EXPECT_EQ(mb->shapeMeshVertexTotal, mb->shapeFileValues[0]);
    // Entries 1 to 3 of the file's values are compared with the reader's totals for vertex types 0
    // to 2.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(mb->shapeTriListVertexTotal[t], mb->shapeFileValues[1 + t]);
    EXPECT_EQ(mb->shapeFreeBoneBytes, mb->shapeFileValues[4]);

    if (m.hasPhysics) {
        EXPECT_EQ(m.gravity, mb->gravity);
    } else {
        EXPECT_EQ(0, mb->rigidBodyCount) << "bodies without a physics section are not read";
    }
    ASSERT_EQ(static_cast<int>(m.rigidBodies.size()), mb->rigidBodyCount);
    // With no rigid bodies, the array stays null.
    if (m.rigidBodies.empty()) {
        EXPECT_EQ(nullptr, mb->rigidBodies);
    }
    for (size_t i = 0; i < m.rigidBodies.size(); ++i) {
        const Mv1WriterRigidBody& d = m.rigidBodies[i];
        const MV1RigidBodyBase& b = mb->rigidBodies[i];
        ExpectName(d.name, b.name, b.wideName, "rigid body");
        EXPECT_EQ(d.frame, IndexOf(b.frame, mb->frames));
        EXPECT_EQ(d.group, b.collisionGroup);
        EXPECT_EQ(d.mask, b.collisionMask);
        EXPECT_EQ(d.shape, b.shapeType);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(d.size[a], b.size[a]);
            EXPECT_EQ(d.position[a], b.position[a]);
            EXPECT_EQ(d.rotation[a], b.rotation[a]);
        }
        EXPECT_EQ(d.mass, b.mass);
        EXPECT_EQ(d.linearDamping, b.linearDamping);
        EXPECT_EQ(d.angularDamping, b.angularDamping);
        EXPECT_EQ(d.restitution, b.restitution);
        EXPECT_EQ(d.friction, b.friction);
        EXPECT_EQ(d.physicsType, b.physicsType);
        EXPECT_EQ(static_cast<int>(d.reserved), b.reserved);
    }
    ASSERT_EQ(static_cast<int>(m.joints.size()), mb->jointCount);
    for (size_t i = 0; i < m.joints.size(); ++i) {
        const Mv1WriterJoint& d = m.joints[i];
        const MV1JointBase& j = mb->joints[i];
        ExpectName(d.name, j.name, j.wideName, "joint");
        EXPECT_EQ(d.bodyA, IndexOf(j.bodyA, mb->rigidBodies));
        EXPECT_EQ(d.bodyB, IndexOf(j.bodyB, mb->rigidBodies));
        // The joint's value rows are laid out from position onward in the same order as the
        // document's rows, so one memcmp covers them all.
        EXPECT_EQ(0, memcmp(d.values, j.position, sizeof d.values));
        // The rows land in the named fields.
        EXPECT_EQ(d.values[2][1], j.linearLower[1]);
        EXPECT_EQ(d.values[7][2], j.angularSpring[2]);
    }
}

// The polygon and vertex totals the reader derives, for the model and for each frame, must equal
// the ones stored in the file. After that, each section is compared against the document.
void CompareModel(const Mv1WriterModel& m, const ModelBase* mb) {
    EXPECT_EQ(static_cast<int>(m.modelFlags), mb->modelFlags);
    EXPECT_EQ(m.sortMeshesByMaterial, mb->sortMeshesByMaterial);
    EXPECT_EQ(mb->derivedPolygonTotal, mb->polygonTotal);
    EXPECT_EQ(mb->derivedVertexTotal, mb->vertexTotal);
    for (const MV1FrameBase* f = mb->frames; f < mb->frames + mb->frameCount; ++f) {
        EXPECT_EQ(f->derivedPolygonCount, f->polygonCount);
        EXPECT_EQ(f->derivedVertexCount, f->vertexCount);
    }
    CompareFrames(m, mb);
    CompareChangeRuns(m, mb);
    CompareMeshes(m, mb);
    CompareMaterialsTexturesLightsBones(m, mb);
    CompareAnimations(m, mb);
    CompareShapesAndPhysics(m, mb);
}

// A file form: the string table's code, a packed or stored body, a stored or a reader-built
// bone-user list.
struct FileForm {
    bool utf8, compress, boneUserOffsets;
};

std::string FormName(const FileForm& form) {
    return std::string(form.utf8 ? "Utf8" : "Cp932") + (form.compress ? "Packed" : "Stored") +
           (form.boneUserOffsets ? "StoredUsers" : "BuiltUsers");
}

// gtest uses this PrintTo to show a FileForm parameter by its form name in failure messages.
void PrintTo(const FileForm& form, std::ostream* out) { *out << FormName(form); }

class Mv1RoundTrip : public ModelSystemTest, public ::testing::WithParamInterface<FileForm> {
protected:
    // Writes the document in this test's form, reads it, and compares the read with it.
    void WriteReadAndCompare(const Mv1WriterModel& doc) {
        Mv1WriteOptions options;
        options.utf8Strings = GetParam().utf8;
        options.compress = GetParam().compress;
        options.boneUserOffsets = GetParam().boneUserOffsets;
        std::vector<uint8_t> file;
        // A failed ASSERT returns only from this helper. The test then ends, and none of the
        // comparisons after it run.
        ASSERT_EQ(0, Mv1WriteModel(doc, &file, options));
        HandleValue h = Read(file);
        ASSERT_GE(h, 0) << (log.empty() ? std::string("no log line") : log.back());
        const ModelBase* mb = MV1GetModelBaseRecord(h);
        ASSERT_NE(nullptr, mb);
        CompareModel(doc, mb);
        // The fixtures' texture files are not beside them: each named image is reported missing
        // once (and white stands in), and nothing else is logged.
        size_t named = 0;
        // Each non-empty colour or alpha file name counts once. For example, two textures that
        // each name both files expect four log lines. rfind with position 0 checks that each line
        // starts with the prefix.
        for (const Mv1WriterTexture& t : doc.textures) named += !t.colourFile.empty() + !t.alphaFile.empty();
        EXPECT_EQ(named, log.size());
        for (const std::string& line : log) EXPECT_EQ(0u, line.rfind("Load Texture Error : ", 0)) << line;
    }
};

TEST_P(Mv1RoundTrip, RichFixture) { WriteReadAndCompare(Mv1MakeRichFixture()); }

TEST_P(Mv1RoundTrip, MinimalFixture) { WriteReadAndCompare(Mv1MakeMinimalFixture()); }

// With no normals in the file only their count is stored; the read still holds one per record.
TEST_P(Mv1RoundTrip, MinimalFixtureWithoutStoredNormals) {
    Mv1WriterModel doc = Mv1MakeMinimalFixture();
    // Format 0 stores only the count of normals for frame 0, which exercises the reader's path for
    // a frame without stored normals.
    doc.frames[0].encoding.normalFormat = 0;
    WriteReadAndCompare(doc);
}

// Five of the eight combinations are run, and each instance is named by FormName.
INSTANTIATE_TEST_SUITE_P(FileForms, Mv1RoundTrip,
                         ::testing::Values(FileForm{false, true, true}, FileForm{true, true, true},
                                           FileForm{false, false, false}, FileForm{true, false, false},
                                           FileForm{true, true, false}),
                         [](const ::testing::TestParamInfo<FileForm>& info) { return FormName(info.param); });

}  // namespace
