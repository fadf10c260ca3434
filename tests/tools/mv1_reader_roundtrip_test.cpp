// The MV1 reader against the MV1 writer: the writer's fixtures, written with either string code,
// packed or stored, with or without a stored bone-user list, read back into a ModelBase whose
// records hold what the document holds (stored forms within their precision).
#include <cmath>
#include <string>
#include <vector>

#include "tests/model/model_test_fixture.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

// Converts UTF-8 to UTF-16LE. The zero-filled buffer has size()+2 units, and its length is passed
// in bytes. Each UTF-16 unit comes from at least one UTF-8 byte, so zero units are left after the
// text. The string stops at the first zero unit.
std::u16string Wide(const std::string& utf8) {
    std::vector<char16_t> out(utf8.size() + 2);
    kit_convert_string_char_code(utf8.c_str(), KIT_CHARCODE_UTF8, out.data(), (int)(out.size() * 2), KIT_CHARCODE_UTF16LE);
    return std::u16string(out.data());
}

// The tolerance is one step of a scale of 127 for format 1 and of 32767 for format 2. Any other
// format gets 1e-6.
float Tolerance(int normalFormat) {
    return normalFormat == 1 ? 1.0f / 127 : normalFormat == 2 ? 1.0f / 32767 : 1e-6f;
}

// The three writer options that each instantiation varies: the string code, a packed or stored
// body, and a stored or reader-built bone-user list.
struct Variant {
    bool utf8, compress, boneUserOffsets;
};

class Mv1ReaderRoundTripTest : public ModelSystemTest, public ::testing::WithParamInterface<Variant> {
protected:
    // Writes the document to memory with this variant's options and reads it back. A void-only
    // ASSERT cannot be used in a function that returns a value, so failures are EXPECTs, and a
    // failed read returns null for CompareAll's ASSERT_NE to stop on.
    const ModelBase* WriteAndRead(const Mv1WriterModel& doc) {
        Mv1WriteOptions options;
        options.utf8Strings = GetParam().utf8;
        options.compress = GetParam().compress;
        options.boneUserOffsets = GetParam().boneUserOffsets;
        std::vector<uint8_t> file;
        EXPECT_EQ(0, Mv1WriteModel(doc, &file, options));
        HandleValue h = Read(file);
        EXPECT_GE(h, 0) << (log.empty() ? std::string("no log line") : log.back());
        return h < 0 ? nullptr : MV1GetModelBaseRecord(h);
    }

    void CompareFrames(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.frames.size(), mb->frameCount);
        for (int i = 0; i < mb->frameCount; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Mv1WriterFrame& d = doc.frames[i];
            const MV1FrameBase* f = &mb->frames[i];
            // Names are compared in their wide form, so the same check holds for both string
            // codes.
            EXPECT_EQ(Wide(d.name), std::u16string(f->wideName));
            // Parents are compared as indices into mb->frames, with -1 standing for a root on both
            // sides.
            EXPECT_EQ(d.parent, f->parent ? (int)(f->parent - mb->frames) : -1);
            for (int a = 0; a < 3; ++a) {
                // (&v.x)[a] reads x, y and z as consecutive floats. Values stored as floats must
                // match exactly.
                EXPECT_EQ(d.translation[a], (&f->translation.x)[a]);
                EXPECT_EQ(d.scale[a], (&f->scale.x)[a]);
                EXPECT_EQ(d.rotation[a], (&f->rotation.x)[a]);
                // Pre- and post-rotation are compared only when their flag is set, since the
                // reader has no stored value to return otherwise.
                if (d.flags & MV1W_FRAME_PRE_ROTATION) {
                    EXPECT_EQ(d.preRotation[a], (&f->preRotation.x)[a]);
                }
                if (d.flags & MV1W_FRAME_POST_ROTATION) {
                    EXPECT_EQ(d.postRotation[a], (&f->postRotation.x)[a]);
                }
            }
            for (int q = 0; q < 4; ++q) EXPECT_EQ(d.quaternion[q], f->quaternion[q]);
            EXPECT_EQ(d.rotationOrder, f->rotationOrder);
            EXPECT_EQ(d.flags, f->flags);
            EXPECT_EQ((d.flags & MV1W_FRAME_IGNORE_PARENT) ? 1 : 0, f->ignoreParent);
            EXPECT_EQ(d.noViewTest, f->noViewTest);
            EXPECT_EQ(d.reserved48, f->reserved48);
            EXPECT_EQ(d.reserved52, f->reserved52);
            EXPECT_EQ(d.light, f->light ? (int)(f->light - mb->lights) : -1);
            EXPECT_EQ(d.smoothingAngle, f->smoothingAngle);
            EXPECT_EQ(d.vertexDataFlag, f->vertexDataFlag);
            ASSERT_EQ((int)d.boneRefs.size(), f->boneRefCount);
            // Each bone reference is turned back into an index into mb->skinBones and must equal
            // the document's index.
            for (int k = 0; k < f->boneRefCount; ++k) EXPECT_EQ(d.boneRefs[k], (int)(f->boneRefs[k] - mb->skinBones));

            ASSERT_EQ((int)d.positions.size(), f->positionCount);
            float extent = 0;
            for (const Mv1WriterPosition& p : d.positions)
                for (float v : p.position) extent = std::fmax(extent, std::fabs(v));
            // Quantised positions get 2 * extent / 60000 + 1e-6, where extent is the largest
            // absolute coordinate. For example, extent 3 gives 1e-4 + 1e-6. Unquantised positions
            // must match exactly.
            const float positionTolerance = d.encoding.quantisedPositions ? 2 * extent / 60000 + 1e-6f : 0.0f;
            // The weight tolerance is two steps of the stored width: 2/65535 for wide weights and
            // 2/255 for narrow ones.
            const float weightTolerance = d.encoding.wideWeights ? 2.0f / 65535 : 2.0f / 255;
            for (int p = 0; p < f->positionCount; ++p) {
                // Each position record starts with three floats followed by the weight entries.
                // Records are positionStride bytes apart, so they are addressed by byte offset.
                const float* pos = reinterpret_cast<const float*>(f->positions + (size_t)p * f->positionStride);
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(d.positions[p].position[a], pos[a], positionTolerance);
                const MV1PositionWeight* w = reinterpret_cast<const MV1PositionWeight*>(pos + 3);
                const std::vector<Mv1WriterWeight>& dw = d.positions[p].weights;
                for (size_t k = 0; k < dw.size(); ++k) {
                    EXPECT_EQ(dw[k].slot, w[k].boneSlot);
                    EXPECT_NEAR(dw[k].weight, w[k].weight, weightTolerance);
                }
                // A weight list shorter than maxWeights ends with a slot of -1 after its last
                // weight. A full-length list has no end marker to check.
                if ((int)dw.size() < f->maxWeights) {
                    EXPECT_EQ(-1, w[dw.size()].boneSlot);
                }
            }
            // A frame without positions has no normals to compare. With normalFormat 0 only the
            // count is stored, so only the count is checked.
            if (f->positionCount == 0) continue;
            ASSERT_EQ((int)d.normals.size(), f->normalCount);
            if (d.encoding.normalFormat == 0) continue;
            const float tol = Tolerance(d.encoding.normalFormat);
            for (int n = 0; n < f->normalCount; ++n) {
                for (int a = 0; a < 3; ++a) {
                    EXPECT_NEAR(d.normals[n].normal[a], (&f->normals[n].normal.x)[a], tol);
                    if (d.encoding.tangents) {
                        EXPECT_NEAR(d.normals[n].tangent[a], (&f->normals[n].tangent.x)[a], tol);
                    }
                }
            }
        }
    }

    void CompareMeshes(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.meshes.size(), mb->meshCount);
        for (int i = 0; i < mb->meshCount; ++i) {
            SCOPED_TRACE("mesh " + std::to_string(i));
            const Mv1WriterMesh& d = doc.meshes[i];
            const MV1MeshBase* m = &mb->meshes[i];
            // Mesh links to the frame and material are compared as indices into the base arrays.
            EXPECT_EQ(d.frame, (int)(m->frame - mb->frames));
            EXPECT_EQ(d.material, (int)(m->material - mb->materials));
            EXPECT_EQ(d.useVertexDiffuse, m->useVertexDiffuse);
            EXPECT_EQ(d.useVertexSpecular, m->useVertexSpecular);
            EXPECT_EQ(d.visible, m->visible);
            EXPECT_EQ(d.cullMode, m->cullMode);
            EXPECT_EQ(d.uvSetCount, m->uvSetCount);
            ASSERT_EQ((int)d.vertices.size(), m->vertexCount);
            // Packed UVs must come back within one 16-bit step. Float UVs must match exactly.
            const float uvTolerance = d.encoding.packedUvs ? 1.0f / 65535 : 0.0f;
            for (int v = 0; v < m->vertexCount; ++v) {
                // Vertex records are vertexSize bytes apart because their size depends on the
                // mesh's UV sets, so they are stepped by bytes and not by MV1MeshVertex.
                const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                    reinterpret_cast<const unsigned char*>(m->vertices) + (size_t)v * m->vertexSize);
                const Mv1WriterMeshVertex& dv = d.vertices[v];
                EXPECT_EQ(dv.position, mv->positionIndex);
                EXPECT_EQ(dv.normal, mv->normalIndex);
                EXPECT_EQ(dv.diffuse, mv->diffuse);
                EXPECT_EQ(dv.specular, mv->specular);
                // The outline factor is 1 only when the mesh has outline bits and the vertex is
                // not marked outlineOff. In every other case it is 0.
                EXPECT_EQ(d.outlineBits && !dv.outlineOff ? 1.0f : 0.0f, mv->outlineFactor);
                for (int s = 0; s < d.uvSetCount; ++s) {
                    // MV1MeshVertexUV gives two floats per set: u at 2s and v at 2s+1.
                    EXPECT_NEAR(dv.uv[s][0], MV1MeshVertexUV(mv)[2 * s], uvTolerance);
                    EXPECT_NEAR(dv.uv[s][1], MV1MeshVertexUV(mv)[2 * s + 1], uvTolerance);
                }
            }
        }
        ASSERT_EQ((int)doc.triLists.size(), mb->triListCount);
        // faces sums indexCount / 3 over the lists of each mesh. For example, lists of 36 and 12
        // indices on one mesh give 16 faces, which must equal that mesh's faceCount.
        std::vector<int> faces(mb->meshCount, 0);
        for (int i = 0; i < mb->triListCount; ++i) {
            SCOPED_TRACE("triangle list " + std::to_string(i));
            const Mv1WriterTriList& d = doc.triLists[i];
            const MV1TriListBase* t = &mb->triLists[i];
            EXPECT_EQ(d.mesh, (int)(t->mesh - mb->meshes));
            EXPECT_EQ(d.vertexType, t->vertexType);
            ASSERT_EQ((int)d.boneSlots.size(), t->boneCount);
            for (int b = 0; b < t->boneCount; ++b) EXPECT_EQ(d.boneSlots[b], t->boneSlots[b]);
            // maxBonesPerVertex is only meaningful for free-bone lists, so it is compared only for
            // them.
            if (d.vertexType == MV1W_VERTEX_FREE_BONES) {
                EXPECT_EQ(d.maxBonesPerVertex, t->maxBonesPerVertex);
            }
            ASSERT_EQ((int)d.vertexMap.size(), t->vertexCount);
            for (int v = 0; v < t->vertexCount; ++v) EXPECT_EQ(d.vertexMap[v], t->vertexMap[v]);
            ASSERT_EQ((int)d.indices.size(), t->indexCount);
            for (int k = 0; k < t->indexCount; ++k) EXPECT_EQ(d.indices[k], t->indices[k]);
            faces[d.mesh] += t->indexCount / 3;
        }
        for (int i = 0; i < mb->meshCount; ++i) EXPECT_EQ(faces[i], mb->meshes[i].faceCount);
    }

    void CompareMaterials(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.materials.size(), mb->materialCount);
        for (int i = 0; i < mb->materialCount; ++i) {
            SCOPED_TRACE("material " + std::to_string(i));
            const Mv1WriterMaterial& d = doc.materials[i];
            const MV1MaterialBase* m = &mb->materials[i];
            EXPECT_EQ(Wide(d.name), std::u16string(m->wideName));
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(d.diffuse[c], m->diffuse[c]);
                EXPECT_EQ(d.ambient[c], m->ambient[c]);
                EXPECT_EQ(d.specular[c], m->specular[c]);
                EXPECT_EQ(d.emissive[c], m->emissive[c]);
                EXPECT_EQ(d.outlineColour[c], m->outlineColor[c]);
            }
            EXPECT_EQ(d.power, m->power);
            // The three arrays line up the document's diffuse, specular and normal layers with the
            // reader's counts and arrays, so one loop compares all three groups.
            const std::vector<Mv1WriterLayer>* dl[3] = {&d.diffuseLayers, &d.specularLayers, &d.normalLayers};
            const int counts[3] = {m->diffuseLayerCount, m->specularLayerCount, m->normalLayerCount};
            const MV1MaterialLayer* layers[3] = {m->diffuseLayers, m->specularLayers, m->normalLayers};
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ((int)dl[k]->size(), counts[k]);
                for (int j = 0; j < counts[k]; ++j) {
                    EXPECT_EQ((*dl[k])[j].texture, layers[k][j].texture);
                    EXPECT_EQ((*dl[k])[j].blend, layers[k][j].blend);
                }
            }
            EXPECT_EQ(d.alphaTestEnable, m->alphaTestEnable);
            EXPECT_EQ(d.alphaCompare, m->alphaTestFunction);
            EXPECT_EQ(d.alphaReference, m->alphaTestReference);
            EXPECT_EQ(d.blendMode, m->blendMode);
            EXPECT_EQ(d.blendParam, m->blendParam);
            EXPECT_EQ(d.type, m->type);
            EXPECT_EQ(d.diffuseGradTexture, m->diffuseGradTexture);
            EXPECT_EQ(d.specularGradTexture, m->specularGradTexture);
            EXPECT_EQ(d.diffuseGradBlend, m->diffuseGradBlend);
            EXPECT_EQ(d.specularGradBlend, m->specularGradBlend);
            EXPECT_EQ(d.outlineWidth, m->outlineWidth);
            EXPECT_EQ(d.outlineMinWidth, m->outlineMinWidth);
            // Without a sphere map, the reader holds texture -1 and blend 2.
            EXPECT_EQ(d.hasSphereMap ? d.sphereMapTexture : -1, m->sphereMapTexture);
            EXPECT_EQ(d.hasSphereMap ? d.sphereMapBlend : 2, m->sphereMapBlend);
        }
        ASSERT_EQ((int)doc.textures.size(), mb->textureCount);
        for (int i = 0; i < mb->textureCount; ++i) {
            const Mv1WriterTexture& d = doc.textures[i];
            const MV1TextureBase* t = &mb->textures[i];
            EXPECT_EQ(Wide(d.name), std::u16string(t->wideName));
            // A file name the reader leaves null compares as empty, and so does an empty name in
            // the document.
            EXPECT_EQ(Wide(d.colourFile), t->wideColorFileName ? std::u16string(t->wideColorFileName) : u"");
            EXPECT_EQ(Wide(d.alphaFile), t->wideAlphaFileName ? std::u16string(t->wideAlphaFileName) : u"");
            EXPECT_EQ(d.bumpMap, t->bumpMap);
            EXPECT_EQ(d.bumpScale, t->bumpScale);
            EXPECT_EQ(d.addressU, t->addressU);
            EXPECT_EQ(d.addressV, t->addressV);
            EXPECT_EQ(d.filter, t->filterMode);
            // The document packs both image options into one value: bit 0 goes to imageOption1 and
            // bit 1 to imageOption2.
            EXPECT_EQ(d.imageOptions & 1, t->imageOption1);
            EXPECT_EQ((d.imageOptions >> 1) & 1, t->imageOption2);
            EXPECT_EQ(d.scaleU, t->scaleU);
            EXPECT_EQ(d.scaleV, t->scaleV);
        }
        ASSERT_EQ((int)doc.lights.size(), mb->lightCount);
        for (int i = 0; i < mb->lightCount; ++i) {
            EXPECT_EQ(Wide(doc.lights[i].name), std::u16string(mb->lights[i].wideName));
            EXPECT_EQ(doc.lights[i].reserved16, mb->lights[i].reserved16);
            // Only one colour element and one value of each light are compared here.
            EXPECT_EQ(doc.lights[i].colours[2][3], mb->lights[i].colors[2][3]);
            EXPECT_EQ(doc.lights[i].values[6], mb->lights[i].values[6]);
        }
    }

    void CompareSkinBones(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.skinBones.size(), mb->skinBoneCount);
        for (int i = 0; i < mb->skinBoneCount; ++i) {
            SCOPED_TRACE("skin bone " + std::to_string(i));
            const Mv1WriterSkinBone& d = doc.skinBones[i];
            const MV1SkinBone* b = &mb->skinBones[i];
            // The offset matrix is compared as 12 floats in a row, starting at m[0][0].
            for (int k = 0; k < 12; ++k) EXPECT_EQ(d.offset[k], (&b->offsetMatrix.m[0][0])[k]);
            EXPECT_EQ(d.pureTranslation, b->pureTranslation);
            EXPECT_EQ(d.reserved12, b->reserved12);
            const MV1FrameBase* owner = &mb->frames[d.frame];
            // The bone must lie in the run of skin bones that its owner frame starts at
            // firstSkinBone.
            EXPECT_TRUE(b >= owner->firstSkinBone && b < owner->firstSkinBone + owner->skinBoneCount);
            // Its users are the frames' references to it, in frame order.
            std::vector<std::pair<int, int>> users;
            // The expected users are built by walking frames in order and, within each frame, its
            // references in order. For example, bone 2 referenced by frame 5 slot 0 and frame 7
            // slot 3 gives {(5,0),(7,3)}. Both stored and reader-built lists must match this.
            for (size_t f = 0; f < doc.frames.size(); ++f)
                for (size_t s = 0; s < doc.frames[f].boneRefs.size(); ++s)
                    if (doc.frames[f].boneRefs[s] == i) users.push_back({(int)f, (int)s});
            ASSERT_EQ((int)users.size(), b->userCount);
            for (int u = 0; u < b->userCount; ++u) {
                EXPECT_EQ(users[u].first, b->firstUser[u].frameIndex);
                EXPECT_EQ(users[u].second, b->firstUser[u].slotIndex);
            }
        }
    }

    void CompareAnimations(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.animSets.size(), mb->animSetCount);
        // track and keySet keep counting across sets, because the reader keeps all tracks and key
        // sets in flat arrays in document order.
        int track = 0, keySet = 0;
        for (int i = 0; i < mb->animSetCount; ++i) {
            const Mv1WriterAnimSet& d = doc.animSets[i];
            const MV1AnimSetBase* a = &mb->animSets[i];
            EXPECT_EQ(Wide(d.name), std::u16string(a->wideName));
            EXPECT_EQ(d.totalTime, a->totalTime);
            EXPECT_EQ((d.flags & 1) ? 1 : 0, a->additive);
            EXPECT_EQ((d.flags & 2) ? 1 : 0, a->matrixEvaluation);
            EXPECT_EQ((d.flags & 4) ? 1 : 0, a->flag2);
            ASSERT_EQ((int)d.tracks.size(), a->trackCount);
            for (int t = 0; t < a->trackCount; ++t, ++track) {
                SCOPED_TRACE("track " + std::to_string(track));
                const Mv1WriterTrack& dt = d.tracks[t];
                const MV1AnimTrack* at = &a->firstTrack[t];
                // Each set's tracks must be the next run of the flat track array.
                EXPECT_EQ(&mb->animTracks[track], at);
                EXPECT_EQ(a, at->animSet);
                EXPECT_EQ(dt.frame, at->frameIndex);
                // The track table has one row of frameCount entries per set. With 14 frames, set
                // 1's track for frame 3 is entry 1 * 14 + 3 = 17.
                EXPECT_EQ(at, mb->trackTable[(size_t)i * mb->frameCount + dt.frame]);
                EXPECT_EQ(dt.reserved12, at->reserved12);
                ASSERT_EQ((int)dt.keySets.size(), at->keySetCount);
                for (int k = 0; k < at->keySetCount; ++k, ++keySet) {
                    const Mv1WriterKeySet& dk = dt.keySets[k];
                    const MV1KeySet* ks = &at->firstKeySet[k];
                    EXPECT_EQ(&mb->keySets[keySet], ks);
                    EXPECT_EQ(dk.type, ks->type);
                    EXPECT_EQ(dk.target, ks->target);
                    if (dk.target == MV1W_TARGET_SHAPE) {
                        EXPECT_EQ(dk.shapeIndex, ks->shapeIndex);
                    }
                    if (dk.values.empty()) {
                        EXPECT_EQ(0, ks->keyCount) << "values never stored";
                        continue;
                    }
                    // The floats per key come from dividing the stored values by the read key
                    // count. The ASSERT then checks that this division left no remainder.
                    const int floats = (int)dk.values.size() / ks->keyCount;
                    ASSERT_EQ(dk.values.size(), (size_t)ks->keyCount * floats);
                    // Values in forms other than float must come back within 1e-3, and float
                    // values must match exactly.
                    const float tolerance = dk.valueForm == MV1W_VALUES_FLOAT ? 0.0f : 1e-3f;
                    for (size_t v = 0; v < dk.values.size(); ++v) EXPECT_NEAR(dk.values[v], ks->values[v], tolerance);
                    // Float and packed time forms keep one time per key. The fixed-step form keeps
                    // only its start and step, which must match exactly.
                    if (dk.timeForm == MV1W_TIMES_FLOAT || dk.timeForm == MV1W_TIMES_PACKED) {
                        ASSERT_EQ(1, ks->explicitTimes);
                        for (int n = 0; n < ks->keyCount; ++n) EXPECT_NEAR(dk.times[n], ks->times[n], 1e-3f);
                    } else if (dk.timeForm == MV1W_TIMES_FIXED_STEP) {
                        EXPECT_EQ(dk.startTime, ks->startTime);
                        EXPECT_EQ(dk.stepTime, ks->stepTime);
                    }
                }
            }
        }
    }

    void CompareShapesAndPhysics(const Mv1WriterModel& doc, const ModelBase* mb) {
        ASSERT_EQ((int)doc.shapeFrames.size(), mb->shapeFrameCount);
        int shape = 0;
        for (int i = 0; i < mb->shapeFrameCount; ++i) {
            const Mv1WriterShapeFrame& d = doc.shapeFrames[i];
            const MV1ShapeFrameBase* sf = &mb->shapeFrames[i];
            EXPECT_EQ(Wide(d.name), std::u16string(sf->wideName));
            EXPECT_EQ(d.frame, (int)(sf->frame - mb->frames));
            ASSERT_EQ((int)d.shapes.size(), sf->shapeCount);
            for (int s = 0; s < sf->shapeCount; ++s, ++shape) {
                const MV1ShapeBase* sh = &sf->firstShape[s];
                // Shapes live in one flat array, so shape keeps counting across shape frames, and
                // each shape frame's firstShape must land on the next shape.
                EXPECT_EQ(&mb->shapes[shape], sh);
                EXPECT_EQ(d.shapes[s].mesh, (int)(sh->mesh - mb->meshes));
                ASSERT_EQ((int)d.shapes[s].vertices.size(), sh->vertexCount);
                for (int v = 0; v < sh->vertexCount; ++v) {
                    EXPECT_EQ(d.shapes[s].vertices[v].meshVertex, sh->vertices[v].meshVertex);
                    EXPECT_EQ(d.shapes[s].vertices[v].position[0], sh->vertices[v].position.x);
                    EXPECT_EQ(d.shapes[s].vertices[v].normal[1], sh->vertices[v].normal.y);
                }
            }
        }
        // A document without a physics section reads back with no rigid bodies, and gravity and
        // joints are not compared.
        if (!doc.hasPhysics) {
            EXPECT_EQ(0, mb->rigidBodyCount);
            return;
        }
        EXPECT_EQ(doc.gravity, mb->gravity);
        ASSERT_EQ((int)doc.rigidBodies.size(), mb->rigidBodyCount);
        for (int i = 0; i < mb->rigidBodyCount; ++i) {
            const Mv1WriterRigidBody& d = doc.rigidBodies[i];
            const MV1RigidBodyBase* b = &mb->rigidBodies[i];
            EXPECT_EQ(Wide(d.name), std::u16string(b->wideName));
            EXPECT_EQ(d.frame, (int)(b->frame - mb->frames));
            EXPECT_EQ(d.group, b->collisionGroup);
            EXPECT_EQ(d.mask, b->collisionMask);
            EXPECT_EQ(d.shape, b->shapeType);
            EXPECT_EQ(d.size[2], b->size[2]);
            EXPECT_EQ(d.position[1], b->position[1]);
            EXPECT_EQ(d.rotation[2], b->rotation[2]);
            EXPECT_EQ(d.mass, b->mass);
            EXPECT_EQ(d.friction, b->friction);
            EXPECT_EQ(d.physicsType, b->physicsType);
            EXPECT_EQ((int)d.reserved, b->reserved);
        }
        ASSERT_EQ((int)doc.joints.size(), mb->jointCount);
        for (int i = 0; i < mb->jointCount; ++i) {
            EXPECT_EQ(doc.joints[i].bodyA, (int)(mb->joints[i].bodyA - mb->rigidBodies));
            EXPECT_EQ(doc.joints[i].bodyB, (int)(mb->joints[i].bodyB - mb->rigidBodies));
            // A joint's value rows map onto the named fields: row 7 column 2 is angularSpring[2],
            // and row 2 column 1 is linearLower[1].
            EXPECT_EQ(doc.joints[i].values[7][2], mb->joints[i].angularSpring[2]);
            EXPECT_EQ(doc.joints[i].values[2][1], mb->joints[i].linearLower[1]);
        }
    }

    // A failed read stops the test before any section is compared. After that, each section is
    // compared in turn, and the read must have logged nothing.
    void CompareAll(const Mv1WriterModel& doc) {
        const ModelBase* mb = WriteAndRead(doc);
        ASSERT_NE(nullptr, mb);
        EXPECT_EQ((int)doc.modelFlags, mb->modelFlags);
        EXPECT_EQ(doc.sortMeshesByMaterial, mb->sortMeshesByMaterial);
        CompareFrames(doc, mb);
        CompareMeshes(doc, mb);
        CompareMaterials(doc, mb);
        CompareSkinBones(doc, mb);
        CompareAnimations(doc, mb);
        CompareShapesAndPhysics(doc, mb);
        EXPECT_TRUE(log.empty()) << log.front();
    }
};

TEST_P(Mv1ReaderRoundTripTest, RichFixture) { CompareAll(Mv1MakeRichFixture()); }
TEST_P(Mv1ReaderRoundTripTest, MinimalFixture) { CompareAll(Mv1MakeMinimalFixture()); }

// Four of the eight option combinations are run. The name lambda builds, for example,
// Cp932PackedStoredUsers from Variant{false, true, true}.
INSTANTIATE_TEST_SUITE_P(Options, Mv1ReaderRoundTripTest,
                         ::testing::Values(Variant{true, true, true}, Variant{false, true, true},
                                           Variant{false, false, false}, Variant{true, true, false}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.utf8 ? "Utf8" : "Cp932") +
                                    (info.param.compress ? "Packed" : "Stored") +
                                    (info.param.boneUserOffsets ? "StoredUsers" : "BuiltUsers");
                         });

}  // namespace
