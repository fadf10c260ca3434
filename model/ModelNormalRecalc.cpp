// Normal recalculation of a freshly read ModelBase: a frame's normals are thrown away and built
// again from its faces. Around each position the faces are gathered into fans that share one
// normal, walking from face to face across shared edges of consistent winding while neighbouring
// faces stay within the smoothing angle; mesh vertices are split where a position now takes several
// normals, and the triangle lists, tangents and shape vertices follow. Runs once per model at load
// time, when the load asks for it.
#include <cstring>

#include "model/ModelReader.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"

namespace {

enum : unsigned char { SLOT_DONE = 1, SLOT_IN_FAN = 2 };

// One face of the frame (over all its meshes, in mesh and face order).
struct FaceRef {
    MV1MeshBase* mesh;
    MV1MeshFace* face;
};

// An entry of a position's incidence list: a face with a corner there.
struct Incidence {
    int face;
    int next;
};

struct Recalc {
    MV1FrameBase* frame;
    float threshold;  // cos (smoothing angle)
    int faceCount;
    FaceRef* faces;
    KitVector* faceNormals;
    int* cornerSlot;        // [3 face + corner]: the slot whose normal the corner takes
    int* cornerPosition;    // [3 face + corner]: its position index
    KitVector* slotNormal;  // [slot]
    unsigned char* slotState;
    int* incidenceHead;     // [position]
    Incidence* incidence;   // 3 per face
};

KitVector PositionOf(const MV1FrameBase* frame, int index) {
    return *reinterpret_cast<const KitVector*>(frame->positions + (size_t)index * (size_t)frame->positionStride);
}

const MV1MeshVertex* MeshVertex(const MV1MeshBase* mesh, int index) {
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)index * (size_t)mesh->vertexSize);
}

KitVector Normalize(const KitVector& v) { return kit_vector_normalize_value(v); }

// A candidate's score: side 0 (t) beats side 1 (u); within a side the greater value wins.
struct Candidate {
    int face = -1;
    int cornerAtV = 0;
    bool consistent = false;
    int side = 0;
    float value = 0;
    int positions[3] = {0, 0, 0};
};

bool SameTriangleOtherWay(const Candidate& a, const Candidate& b) {
    // b's positions are a's in the opposite cyclic order.
    for (int r = 0; r < 3; ++r) {
        if (b.positions[0] == a.positions[r] && b.positions[1] == a.positions[(r + 2) % 3] &&
            b.positions[2] == a.positions[(r + 1) % 3])
            return true;
    }
    return false;
}

bool Beats(const Candidate& c, const Candidate& best) {
    if (SameTriangleOtherWay(best, c) && c.consistent && !best.consistent) return true;
    if (c.side == 1 && best.side == 1) return c.value > best.value;
    if (c.side == 0 && best.side == 1) return true;
    if (c.side == 0 && best.side == 0) return c.value > best.value;
    return false;
}

// One step of a walk from face `current` (its corner `k` at V) to the next face across the edge
// V-E, where E is the next corner (forward) or the previous one (backward). Returns the chosen
// candidate (face -1 when there is none).
Candidate NextFace(const Recalc& r, int current, int previous, int k, bool forward) {
    const int* pos = &r.cornerPosition[3 * current];
    const int vIndex = pos[k];
    const int eIndex = forward ? pos[(k + 1) % 3] : pos[(k + 2) % 3];
    const int tIndex = forward ? pos[(k + 2) % 3] : pos[(k + 1) % 3];
    const KitVector V = PositionOf(r.frame, vIndex);
    const KitVector TV = kit_vector_subtract(PositionOf(r.frame, tIndex), V);
    const KitVector L = Normalize(kit_vector_subtract(PositionOf(r.frame, eIndex), V));
    const KitVector v = Normalize(kit_vector_cross(L, TV));
    const KitVector w = Normalize(kit_vector_cross(v, L));
    // The reference direction of the current face in the plane across the edge.
    const KitVector M = Normalize(KitVector{kit_vector_dot(TV, w), kit_vector_dot(TV, v), 0.0f});

    Candidate best;
    for (int e = r.incidenceHead[vIndex]; e >= 0; e = r.incidence[e].next) {
        const int g = r.incidence[e].face;
        if (g == current || g == previous) continue;
        const int* slots = &r.cornerSlot[3 * g];
        if ((r.slotState[slots[0]] | r.slotState[slots[1]] | r.slotState[slots[2]]) & SLOT_IN_FAN) continue;
        const int* gp = &r.cornerPosition[3 * g];
        Candidate c;
        for (int j = 0; j < 3 && c.face < 0; ++j) {
            const int a = gp[j], b = gp[(j + 1) % 3], third = gp[(j + 2) % 3];
            if (third == tIndex) continue;  // a copy of the current face
            // Forward, the current face runs V then E and a consistent neighbour E then V;
            // backward, the current face runs E then V.
            if (a == vIndex && b == eIndex) {
                c.face = g, c.cornerAtV = j, c.consistent = !forward;
            } else if (a == eIndex && b == vIndex) {
                c.face = g, c.cornerAtV = (j + 1) % 3, c.consistent = forward;
            } else {
                continue;
            }
            const KitVector FV = kit_vector_subtract(PositionOf(r.frame, third), V);
            const KitVector N = Normalize(KitVector{kit_vector_dot(FV, w), kit_vector_dot(FV, v), 0.0f});
            const float z = M.x * N.y - M.y * N.x;
            const bool sideOne = forward ? z < 0 : z > 0;
            c.side = sideOne ? 1 : 0;
            c.value = sideOne ? -(M.x * N.x + M.y * N.y) : M.x * N.x + M.y * N.y;
            for (int q = 0; q < 3; ++q) c.positions[q] = gp[q];
        }
        if (c.face < 0) continue;
        if (best.face < 0 || Beats(c, best)) best = c;
    }
    return best;
}

// Gathers the fan of faces around corner `k` of face `start` and gives them one normal.
void BuildFan(Recalc& r, int start, int k, int* members, int* memberCorners) {
    int count = 0;
    members[count] = start, memberCorners[count++] = k;
    KitVector sum = r.faceNormals[start];
    r.slotState[r.cornerSlot[3 * start + k]] |= SLOT_IN_FAN;
    bool closed = false;
    for (int pass = 0; pass < 2 && !closed; ++pass) {
        const bool forward = pass == 0;
        int current = start, previous = -1, corner = k;
        for (;;) {
            const Candidate best = NextFace(r, current, previous, corner, forward);
            if (best.face < 0 || !best.consistent ||
                kit_vector_dot(r.faceNormals[best.face], r.faceNormals[current]) < r.threshold)
                break;
            if (best.face == start) {
                closed = forward;  // a fan closed around its position needs no backward walk
                break;
            }
            members[count] = best.face, memberCorners[count++] = best.cornerAtV;
            sum = kit_vector_add(sum, r.faceNormals[best.face]);
            r.slotState[r.cornerSlot[3 * best.face + best.cornerAtV]] |= SLOT_IN_FAN;
            previous = current, current = best.face, corner = best.cornerAtV;
        }
    }
    const KitVector normal = Normalize(sum);
    const int startSlot = r.cornerSlot[3 * start + k];
    for (int i = 0; i < count; ++i) {
        const int at = 3 * members[i] + memberCorners[i];
        r.slotNormal[r.cornerSlot[at]] = normal;
        r.slotState[r.cornerSlot[at]] = SLOT_DONE;
        r.cornerSlot[at] = startSlot;
    }
}

void* Alloc(size_t bytes, const char* message) {
    void* p = KIT_ALLOC(bytes ? bytes : 1);
    if (!p) kit_log_printf("%hs", message);
    return p;
}

// Frees a replaced array when it was an allocation of its own.
template <typename T>
void Replace(T** array, int* separate, T* fresh) {
    if (*separate) kit_free(*array);
    *array = fresh;
    *separate = 1;
}

}  // namespace

int MV1RecalcFrameNormals(MV1FrameBase* frame, float smoothingAngle) {
    frame->smoothingAngle = smoothingAngle;
    frame->vertexDataFlag = 1;
    float sine, cosine;
    kit_sin_cos(smoothingAngle, &sine, &cosine);
    if (frame->meshCount <= 0) return 1;

    Recalc r = {};
    r.frame = frame;
    r.threshold = cosine;
    for (int m = 0; m < frame->meshCount; ++m) r.faceCount += frame->firstMesh[m].faceCount;
    const int faces = r.faceCount, positions = frame->positionCount;
    const char* const kWork = "法線再計算用のメモリの確保に失敗しました\n";

    // Everything the walks need, sized up front; the shape table keeps each shape vertex under the
    // position it moves, so that shapes survive the rebuilding of the mesh vertices.
    int shapeFrames = frame->shapeCount;
    MV1ShapeVertex* shapeTable = nullptr;
    unsigned char* block = static_cast<unsigned char*>(
        Alloc((size_t)faces * (sizeof(FaceRef) + sizeof(KitVector) + 6 * sizeof(int)), kWork));
    unsigned char *corners = nullptr, *lists = nullptr, *vertexWork = nullptr;
    int* newNumber = nullptr;
    int result = -1;
    if (!block) return -1;
    r.faces = reinterpret_cast<FaceRef*>(block);
    r.faceNormals = reinterpret_cast<KitVector*>(r.faces + faces);
    r.cornerSlot = reinterpret_cast<int*>(r.faceNormals + faces);
    r.cornerPosition = r.cornerSlot + 3 * (size_t)faces;
    if (shapeFrames > 0 && positions > 0) {
        shapeTable = static_cast<MV1ShapeVertex*>(Alloc((size_t)shapeFrames * positions * sizeof(MV1ShapeVertex), kWork));
        if (!shapeTable) goto done;
        std::memset(shapeTable, 0xFF, (size_t)shapeFrames * positions * sizeof(MV1ShapeVertex));
        for (int s = 0; s < shapeFrames; ++s) {
            const MV1ShapeFrameBase* sf = &frame->firstShapeFrame[s];
            for (int k = 0; k < sf->shapeCount; ++k) {
                const MV1ShapeBase* shape = &sf->firstShape[k];
                for (int v = 0; v < shape->vertexCount; ++v) {
                    const MV1ShapeVertex& sv = shape->vertices[v];
                    if (!shape->mesh || sv.meshVertex < 0 || sv.meshVertex >= shape->mesh->vertexCount) continue;
                    const int p = MeshVertex(shape->mesh, sv.meshVertex)->positionIndex;
                    if (p >= 0 && p < positions) shapeTable[(size_t)s * positions + p] = sv;
                }
            }
        }
    }

    // Face normals; every corner starts with a slot of its own.
    {
        int f = 0;
        for (int m = 0; m < frame->meshCount; ++m) {
            MV1MeshBase* mesh = &frame->firstMesh[m];
            for (int i = 0; i < mesh->faceCount; ++i, ++f) {
                r.faces[f] = FaceRef{mesh, &mesh->faces[i]};
                KitVector p[3];
                for (int c = 0; c < 3; ++c) {
                    const int index = MeshVertex(mesh, mesh->faces[i].vertex[c])->positionIndex;
                    r.cornerPosition[3 * f + c] = index;
                    r.cornerSlot[3 * f + c] = 3 * f + c;
                    p[c] = PositionOf(frame, index);
                }
                r.faceNormals[f] = Normalize(kit_vector_cross(kit_vector_subtract(p[1], p[0]), kit_vector_subtract(p[2], p[0])));
            }
        }
    }
    corners = static_cast<unsigned char*>(
        Alloc((size_t)faces * 3 * (sizeof(KitVector) + 1), "法線再計算用のメモリの確保に失敗しました_2\n"));
    if (!corners) goto done;
    r.slotNormal = reinterpret_cast<KitVector*>(corners);
    r.slotState = corners + (size_t)faces * 3 * sizeof(KitVector);
    std::memset(r.slotState, 0, (size_t)faces * 3);
    lists = static_cast<unsigned char*>(Alloc((size_t)positions * sizeof(int) + (size_t)faces * 3 * sizeof(Incidence) +
                                                  (size_t)faces * 6 * sizeof(int),
                                              "法線再計算用のメモリの確保に失敗しました_3\n"));
    if (!lists) goto done;
    r.incidenceHead = reinterpret_cast<int*>(lists);
    r.incidence = reinterpret_cast<Incidence*>(r.incidenceHead + positions);
    for (int p = 0; p < positions; ++p) r.incidenceHead[p] = -1;
    for (int f = 0, e = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c, ++e) {
            const int p = r.cornerPosition[3 * f + c];
            r.incidence[e] = Incidence{f, r.incidenceHead[p]};
            r.incidenceHead[p] = e;
        }
    }

    // Fans.
    {
        int* members = reinterpret_cast<int*>(r.incidence + 3 * (size_t)faces);
        int* memberCorners = members + 3 * (size_t)faces;
        for (int f = 0; f < faces; ++f)
            for (int c = 0; c < 3; ++c)
                if (r.slotState[r.cornerSlot[3 * f + c]] == 0) BuildFan(r, f, c, members, memberCorners);
    }

    // New normal numbers in order of first use; the frame's normals become those normals.
    newNumber = static_cast<int*>(Alloc((size_t)faces * 3 * sizeof(int) + 1, kWork));
    if (!newNumber) goto done;
    {
        for (int i = 0; i < 3 * faces; ++i) newNumber[i] = -1;
        int count = 0;
        for (int i = 0; i < 3 * faces; ++i)
            if (newNumber[r.cornerSlot[i]] < 0) newNumber[r.cornerSlot[i]] = count++;
        if (count > frame->normalCount) {
            MV1FrameNormal* fresh = static_cast<MV1FrameNormal*>(
                Alloc((size_t)count * sizeof(MV1FrameNormal), "法線再計算で法線を格納するメモリの確保に失敗しました\n"));
            if (!fresh) goto done;
            std::memset(fresh, 0, (size_t)count * sizeof(MV1FrameNormal));
            Replace(&frame->normals, &frame->normalsSeparate, fresh);
        }
        for (int i = 0; i < 3 * faces; ++i) frame->normals[newNumber[r.cornerSlot[i]]].normal = r.slotNormal[r.cornerSlot[i]];
        frame->normalCount = count;
    }

    // Mesh vertices rebuilt from the faces, one per (old vertex, new normal) met at a position.
    vertexWork = static_cast<unsigned char*>(
        Alloc((size_t)positions * sizeof(int), "法線再計算に使用する作業用メモリの確保に失敗しました_3\n"));
    if (!vertexWork) goto done;
    {
        int* head = reinterpret_cast<int*>(vertexWork);
        for (int f = 0, m = 0; m < frame->meshCount; ++m) {
            MV1MeshBase* mesh = &frame->firstMesh[m];
            const size_t size = (size_t)mesh->vertexSize;
            const int most = 3 * mesh->faceCount;
            unsigned char* made = static_cast<unsigned char*>(
                Alloc((size_t)most * size + 1, "法線再計算に使用する作業用メモリの確保に失敗しました\n"));
            if (!made) goto done;
            int* next = static_cast<int*>(Alloc((size_t)most * sizeof(int) + 1, "法線再計算に使用する作業用メモリの確保に失敗しました_2\n"));
            if (!next) {
                kit_free(made);
                goto done;
            }
            for (int p = 0; p < positions; ++p) head[p] = -1;
            int count = 0;
            for (int i = 0; i < mesh->faceCount; ++i, ++f) {
                for (int c = 0; c < 3; ++c) {
                    unsigned char* candidate = made + (size_t)count * size;
                    std::memcpy(candidate, MeshVertex(mesh, mesh->faces[i].vertex[c]), size);
                    reinterpret_cast<MV1MeshVertex*>(candidate)->normalIndex = newNumber[r.cornerSlot[3 * f + c]];
                    const int p = reinterpret_cast<MV1MeshVertex*>(candidate)->positionIndex;
                    int found = -1;
                    for (int e = head[p]; e >= 0 && found < 0; e = next[e])
                        if (std::memcmp(made + (size_t)e * size, candidate, size) == 0) found = e;
                    if (found < 0) {
                        found = count++;
                        next[found] = head[p];
                        head[p] = found;
                    }
                    mesh->faces[i].vertex[c] = found;
                }
            }
            if (count > mesh->vertexCount) {
                MV1MeshVertex* fresh = static_cast<MV1MeshVertex*>(
                    Alloc((size_t)count * size, "法線再計算に使用する作業用メモリの確保に失敗しました\n"));
                if (!fresh) {
                    kit_free(made);
                    kit_free(next);
                    goto done;
                }
                Replace(&mesh->vertices, &mesh->verticesSeparate, fresh);
            }
            std::memcpy(mesh->vertices, made, (size_t)count * size);
            mesh->vertexCount = count;
            kit_free(made);
            kit_free(next);
            MV1ComputeMeshTangents(mesh);

            // Triangle lists: vertex maps and indices from the faces of each list, in face order.
            int* firstUse = static_cast<int*>(Alloc((size_t)count * sizeof(int) + 1, kWork));
            if (!firstUse) goto done;
            for (int l = 0; l < mesh->triListCount; ++l) {
                MV1TriListBase* list = &mesh->firstTriList[l];
                MV1PlatformFreeMeshWork(list);
                for (int v = 0; v < count; ++v) firstUse[v] = -1;
                int listVertices = 0;
                for (int i = 0; i < mesh->faceCount; ++i)
                    if (mesh->faces[i].triListIndex == l)
                        for (int c = 0; c < 3; ++c)
                            if (firstUse[mesh->faces[i].vertex[c]] < 0) firstUse[mesh->faces[i].vertex[c]] = listVertices++;
                // 16-bit indices cannot name more list vertices.
                if (listVertices > 65536) {
                    kit_free(firstUse);
                    goto done;
                }
                if (listVertices > list->vertexCount) {
                    int* map = static_cast<int*>(Alloc((size_t)listVertices * sizeof(int),
                                                       "トライアングルリストのメッシュ頂点インデックス格納用メモリの確保に失敗しました\n"));
                    void* vertices = map ? Alloc((size_t)listVertices * list->vertexSize + 16,
                                                 "トライアングルリストの座標データ格納用メモリの確保に失敗しました\n")
                                         : nullptr;
                    if (!vertices) {
                        kit_free(map);
                        kit_free(firstUse);
                        goto done;
                    }
                    std::memset(vertices, 0, (size_t)listVertices * list->vertexSize + 16);
                    Replace(&list->vertexMap, &list->vertexMapSeparate, map);
                    Replace(&list->vertices, &list->verticesSeparate, vertices);
                }
                int index = 0;
                for (int i = 0; i < mesh->faceCount; ++i) {
                    if (mesh->faces[i].triListIndex != l) continue;
                    for (int c = 0; c < 3; ++c) {
                        const int v = mesh->faces[i].vertex[c];
                        list->vertexMap[firstUse[v]] = v;
                        if (index < list->indexCount) list->indices[index++] = (unsigned short)firstUse[v];
                    }
                }
                list->vertexCount = listVertices;
                MV1SetupTriangleListVertices(list);
                MV1BuildOutlineIndexList(list);
            }
            kit_free(firstUse);
        }
    }

    // Shapes: every mesh vertex whose position a shape moved moves again, with no normal difference.
    for (int s = 0; s < shapeFrames && shapeTable; ++s) {
        MV1ShapeFrameBase* sf = &frame->firstShapeFrame[s];
        for (int k = 0; k < sf->shapeCount; ++k) {
            MV1ShapeBase* shape = &sf->firstShape[k];
            if (!shape->mesh) continue;
            const MV1MeshBase* mesh = shape->mesh;
            int count = 0;
            for (int v = 0; v < mesh->vertexCount; ++v)
                count += shapeTable[(size_t)s * positions + MeshVertex(mesh, v)->positionIndex].meshVertex != -1;
            if (count > shape->vertexCount) {
                MV1ShapeVertex* fresh = static_cast<MV1ShapeVertex*>(
                    Alloc((size_t)count * sizeof(MV1ShapeVertex), "シェイプ頂点データ格納用メモリの確保に失敗しました\n"));
                if (!fresh) goto done;
                Replace(&shape->vertices, &shape->verticesSeparate, fresh);
            }
            int at = 0;
            for (int v = 0; v < mesh->vertexCount; ++v) {
                const MV1ShapeVertex& entry = shapeTable[(size_t)s * positions + MeshVertex(mesh, v)->positionIndex];
                if (entry.meshVertex == -1) continue;
                shape->vertices[at++] = MV1ShapeVertex{v, entry.position, KitVector{0.0f, 0.0f, 0.0f}};
            }
            shape->vertexCount = count;
        }
    }
    result = 1;

done:
    kit_free(vertexWork);
    kit_free(newNumber);
    kit_free(lists);
    kit_free(corners);
    kit_free(shapeTable);
    kit_free(block);
    return result;
}

int MV1RecalcBaseNormals(HandleValue baseHandle, float smoothingAngle, int async) {
    return MV1ReworkBaseFrames(
        baseHandle, async,
        [](MV1FrameBase* frame, void* angle) { return MV1RecalcFrameNormals(frame, *static_cast<float*>(angle)) == 1; },
        &smoothingAngle);
}
