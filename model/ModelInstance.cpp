// Making and freeing model instances: MV1MakeModel carves every per-instance array of a Model out
// of one block sized from its ModelBase and fills them from the base records; MV1ComputeModelBounds
// measures the model, frame and mesh boxes once per ModelBase; MV1FreeModel (the terminate callback
// of the "Model" handle type) releases what the instance holds and gives back its reference to the
// ModelBase.
#include <cstring>

#include "model/ModelAnim.h"
#include "model/ModelCore.h"
#include "model/ModelCpuSkin.h"
#include "model/ModelInstance.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"

// ---- block layout -----------------------------------------------------------------------------

namespace {

// Where each area of the instance block starts, as byte offsets from the block's 16-byte aligned
// start. Every area starts at its type's alignment; the skin-bone matrices and the shape vertex
// work start on 16-byte boundaries.
struct MV1InstanceLayout {
    // Byte offsets of each area of the instance block, in the order MV1ComputeInstanceLayout
    // places them. MV1MakeModel turns each one into a pointer by adding it to the aligned start,
    // so these fields and the pointers it sets must stay in step.
    size_t frames, frameTable, meshes, shapes, triLists, materials, textures, rigidBodies, joints;
    // Offsets of the draw-change and matrix-change bit words, which MV1MakeModel fills with all
    // ones.
    size_t drawWords, matrixWords;
    size_t skinBoneMatrices, packDrawMatrices, skinBonePointers, shapeMeshVertices;
    // One start per vertex type. Indexes 0 to 2 hold the fixed-size triangle-list layouts, and the
    // slot at MV1_VERTEX_TYPE_SKIN_FREE holds the byte area of the free-bone lists.
    size_t shapeVertices[MV1_VERTEX_TYPE_COUNT];
    // Size in bytes measured from the aligned start. MV1MakeModel allocates 15 bytes more so the
    // start can be rounded up inside the allocation.
    size_t total;

    // Word counts have one bit per frame (matrix) or per frame plus mesh (draw), rounded up with a
    // spare word. For example, 40 frames and 30 meshes give 70 / 32 + 1 = 3 draw words.
    int drawWordCount, matrixWordCount, packDrawMatrixCount;
    // Shape work totals: vertices of the meshes with shapes, vertices of their type 0, 1 and 2
    // lists, and the bytes of their type 3 lists.
    uint64_t shapeMeshVertexTotal;
    // Counted per vertex type so each area can be sized from its own vertex size in
    // MV1ShapeVertexSize.
    uint64_t shapeListVertexTotal[3];
    // Counted in bytes rather than vertices, because each free-bone list carries its own
    // vertexSize.
    uint64_t shapeFreeBoneBytes;
};

// Rounds up to a multiple of a power-of-two alignment. For example, value 13 with alignment 8
// gives (13 + 7) & ~7 = 16.
inline size_t MV1AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Bytes per vertex of the shape vertex work of types 0, 1 and 2 (the triangle-list layouts).
const int MV1ShapeVertexSize[3] = {32, 48, 64};

// Reserves room for count elements of T at the next offset aligned for T, and moves the cursor
// past them.
template <typename T>
size_t MV1Place(size_t* cursor, uint64_t count)
{
    // For example, with the cursor at 20, an 8-aligned T of 24 bytes and a count of 3, the area
    // starts at 24 and the cursor ends at 96.
    size_t at = MV1AlignUp(*cursor, alignof(T));
    *cursor = at + (size_t)(count * sizeof(T));
    // Returns the area's offset, not a pointer, because the block is not allocated yet.
    return at;
}

// Sizes the block of an instance of `base`. The shape work is sized from the meshes that have
// shapes, list by list, so that every slice the making hands out lies inside its area. False when
// a count is negative or the block would not fit in memory.
bool MV1ComputeInstanceLayout(const ModelBase* base, MV1InstanceLayout* L)
{
    *L = MV1InstanceLayout{};
    // Every count that sizes an area is checked before use. A negative count would be converted to
    // a huge uint64_t in MV1Place.
    const int counts[] = {base->frameCount,    base->meshCount,   base->shapeFrameCount, base->triListCount,
                          base->materialCount, base->textureCount, base->rigidBodyCount, base->jointCount,
                          base->skinBoneCount, base->boneRefCount};
    // One negative count refuses the whole layout, and MV1MakeModel then returns -1.
    for (int c : counts)
        if (c < 0) return false;

    // Only meshes flagged hasShapes get shape work. The order here matches the order in which
    // MV1MakeModel hands out the slices.
    for (int i = 0; i < base->meshCount; ++i) {
        const MV1MeshBase* mesh = &base->meshes[i];
        if (!mesh->hasShapes) continue;
        // A negative vertex count adds nothing rather than shrinking the total.
        L->shapeMeshVertexTotal += (uint64_t)(mesh->vertexCount > 0 ? mesh->vertexCount : 0);
        for (int k = 0; k < mesh->triListCount; ++k) {
            const MV1TriListBase* list = &mesh->firstTriList[k];
            const uint64_t n = (uint64_t)(list->vertexCount > 0 ? list->vertexCount : 0);
            // Types below MV1_VERTEX_TYPE_SKIN_FREE are counted in vertices of their own type.
            // Free-bone lists are counted in bytes, and any higher type gets no room.
            if (list->vertexType < MV1_VERTEX_TYPE_SKIN_FREE) L->shapeListVertexTotal[list->vertexType] += n;
            else if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) L->shapeFreeBoneBytes += n * list->vertexSize;
        }
    }

    // The mesh draw bits follow the frame draw bits in the same words, so both counts share one
    // array.
    L->drawWordCount = (base->frameCount + base->meshCount) / 32 + 1;
    L->matrixWordCount = base->frameCount / 32 + 1;
    // The product is taken in 64 bits so that a large instance limit times matrices per instance
    // can be checked against int range before it is stored.
    const int64_t packMatrices = base->packDrawInstanceLimit > 0 && base->packDrawMatricesPerInstance > 0
                                     ? (int64_t)base->packDrawInstanceLimit * base->packDrawMatricesPerInstance
                                     : 0;
    // A pack-draw matrix count beyond int range refuses the layout rather than wrapping.
    if (packMatrices > 0x7fffffff) return false;
    L->packDrawMatrixCount = (int)packMatrices;

    // The largest block the counts can ask for stays far below 2^63, so the sums cannot wrap; only
    // a block beyond what the allocator takes is refused.
    size_t c = 0;
    // Frames are placed first. The frame table that follows has one pointer per frame, enough for
    // the top-level frames plus every child run.
    L->frames = MV1Place<MV1Frame>(&c, base->frameCount);
    L->frameTable = MV1Place<MV1Frame*>(&c, base->frameCount);
    L->meshes = MV1Place<MV1Mesh>(&c, base->meshCount);
    L->shapes = MV1Place<MV1Shape>(&c, base->shapeFrameCount);
    L->triLists = MV1Place<MV1TriList>(&c, base->triListCount);
    L->materials = MV1Place<MV1Material>(&c, base->materialCount);
    L->textures = MV1Place<MV1Texture>(&c, base->textureCount);
    L->rigidBodies = MV1Place<MV1RigidBody>(&c, base->rigidBodyCount);
    L->joints = MV1Place<MV1Joint>(&c, base->jointCount);
    // The bit words go after the records. Each is an unsigned int placed by count, not by bit.
    L->drawWords = MV1Place<unsigned int>(&c, L->drawWordCount);
    L->matrixWords = MV1Place<unsigned int>(&c, L->matrixWordCount);
    // The matrix areas start on a 16-byte boundary because the skin-bone matrices are read as
    // aligned rows.
    c = MV1AlignUp(c, 16);
    // One matrix slot per skin bone of the base. The frames reach these slots through the pointer
    // area below.
    L->skinBoneMatrices = MV1Place<MV1MatrixSlot>(&c, base->skinBoneCount);
    // Room for the pack-draw matrices, sized from the product computed above.
    L->packDrawMatrices = MV1Place<MV1Matrix3x4F>(&c, L->packDrawMatrixCount);
    // One pointer per bone reference. Each frame's run here lines up with its run in
    // base->boneRefs.
    L->skinBonePointers = MV1Place<MV1MatrixSlot*>(&c, base->boneRefCount);
    // Per-mesh vertex work of the meshes with shapes, one element per vertex of those meshes.
    L->shapeMeshVertices = MV1Place<MV1ShapeMeshVertex>(&c, L->shapeMeshVertexTotal);
    // The shape vertex areas start 16-byte aligned. Types 0 to 2 have sizes 32, 48 and 64, all
    // multiples of 16, so each following area stays aligned.
    c = MV1AlignUp(c, 16);
    for (int t = 0; t < 3; ++t) {
        L->shapeVertices[t] = c;
        c += (size_t)(L->shapeListVertexTotal[t] * MV1ShapeVertexSize[t]);
    }
    // The free-bone area comes last, right after the type 2 area, so it is also 16-byte aligned.
    L->shapeVertices[MV1_VERTEX_TYPE_SKIN_FREE] = c;
    c += (size_t)L->shapeFreeBoneBytes;
    L->total = c;
    // Refuses blocks of 2^40 bytes or more (1 TiB) rather than letting an oversized sum reach the
    // allocator.
    return L->total < ((size_t)1 << 40);
}

// Turns an offset from the layout into a typed pointer inside the block.
template <typename T>
T* MV1At(unsigned char* start, size_t offset)
{
    return reinterpret_cast<T*>(start + offset);
}

// Resets a draw state to visible or hidden as given, with colour scaling off, every colour scale
// at 1 and full opacity.
void MV1SetFullDrawState(MV1DrawState* state, unsigned char visible)
{
    state->visible = visible;
    state->colorScaleOn = 0;
    for (int i = 0; i < 4; ++i) {
        state->diffuseScale[i] = 1.0f;
        state->ambientScale[i] = 1.0f;
        state->specularScale[i] = 1.0f;
        state->emissiveScale[i] = 1.0f;
    }
    state->opacity = 1.0f;
}

// The base set's layer counts are 0..8 once read; anything else cannot be copied into the slots.
bool MV1LayerCountsFit(const ModelBase* base)
{
    // Both layer counts of every material must lie in 0..MV1_MAX_LAYERS, because the material
    // loops in MV1MakeModel copy exactly that many slots.
    for (int i = 0; i < base->materialCount; ++i) {
        const MV1MaterialBase* m = &base->materials[i];
        if (m->diffuseLayerCount < 0 || m->diffuseLayerCount > MV1_MAX_LAYERS) return false;
        if (m->specularLayerCount < 0 || m->specularLayerCount > MV1_MAX_LAYERS) return false;
    }
    return true;
}

}  // namespace

// ---- making -----------------------------------------------------------------------------------

int MV1MakeModel(HandleValue modelHandle, HandleValue baseHandle, int queued)
{
    // The base must pass the plain check: the system is started and the base is not still loading.
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    // A queued make may work on a model handle whose load is still pending, so the loading test is
    // skipped for it.
    Model* model = reinterpret_cast<Model*>(
        MV1CheckModelHandle(modelHandle, KIT_HANDLE_TYPE_MODEL, queued ? MV1_CHECK_ALLOW_LOADING : 0));
    // A model that already has a base has been made once. Making it again would lose its block and
    // join the base's instances a second time.
    if (!model || model->base) return -1;
    if (!MV1LayerCountsFit(base)) return -1;

    MV1InstanceLayout L;
    // The layout is computed before allocating, so a refused layout allocates nothing.
    if (!MV1ComputeInstanceLayout(base, &L)) return -1;
    // The zeroed block leaves every field this function does not set at 0 or null. The 15 extra
    // bytes leave room to round the start up to 16.
    void* block = KIT_ALLOC_ZEROED(L.total + 15);
    if (!block) return -1;
    // Every layout offset counts from this aligned start, not from the allocation.
    unsigned char* start = reinterpret_cast<unsigned char*>(MV1AlignUp(reinterpret_cast<uintptr_t>(block), 16));

    // The unaligned allocation is kept, because it is what MV1FreeModel passes to kit_free.
    model->block = block;
    model->frames = MV1At<MV1Frame>(start, L.frames);
    model->topFrames = MV1At<MV1Frame*>(start, L.frameTable);
    model->meshes = MV1At<MV1Mesh>(start, L.meshes);
    model->shapes = MV1At<MV1Shape>(start, L.shapes);
    model->triLists = MV1At<MV1TriList>(start, L.triLists);
    model->materials = MV1At<MV1Material>(start, L.materials);
    model->textures = MV1At<MV1Texture>(start, L.textures);
    model->rigidBodies = MV1At<MV1RigidBody>(start, L.rigidBodies);
    model->joints = MV1At<MV1Joint>(start, L.joints);
    model->drawChangeWords = MV1At<unsigned int>(start, L.drawWords);
    model->matrixChangeWords = MV1At<unsigned int>(start, L.matrixWords);
    // Byte sizes of the bit arrays, used below to fill them.
    model->drawChangeBytes = L.drawWordCount * 4;
    model->matrixChangeBytes = L.matrixWordCount * 4;
    model->skinBoneMatrices = MV1At<MV1MatrixSlot>(start, L.skinBoneMatrices);
    model->packDrawMatrices = MV1At<MV1Matrix3x4F>(start, L.packDrawMatrices);
    // Instances per pack draw is the matrix count divided by skin bones plus frames. For example,
    // 500 matrices with 20 bones and 30 frames allow 10 instances; with no bones and no frames it
    // stays 0.
    const int packMatricesPerInstance = base->skinBoneCount + base->frameCount;
    model->packDrawCapacity = packMatricesPerInstance > 0 ? L.packDrawMatrixCount / packMatricesPerInstance : 0;
    model->skinBoneMatrixPtrs = MV1At<MV1MatrixSlot*>(start, L.skinBonePointers);
    model->shapeMeshVertexWork = MV1At<MV1ShapeMeshVertex>(start, L.shapeMeshVertices);
    // Per-type start of the shape vertex work, used below as the first slice of each type.
    for (int t = 0; t < MV1_VERTEX_TYPE_COUNT; ++t) model->shapeVertexWork[t] = start + L.shapeVertices[t];

    // Join the base's instances, last.
    model->prevInstance = base->lastInstance;
    // The instance is appended as the new tail of the base's doubly linked list of instances.
    model->nextInstance = nullptr;
    // An empty list gets this model as its head as well as its tail.
    if (base->lastInstance) base->lastInstance->nextInstance = model;
    else base->firstInstance = model;
    base->lastInstance = model;
    base->instanceCount += 1;
    model->baseHandle = baseHandle;
    // Setting base marks the model as made. The check at the top and MV1FreeModel both go by it.
    model->base = base;

    // Defaults; everything else stays zero.
    model->animsEvaluated = 1;
    // The shapes start out flagged as changed, so the first update applies the shape weights.
    model->shapesChanged = 1;
    // Gravity starts from the base's value.
    model->gravity = base->gravity;
    model->scale = KitVector{1.0f, 1.0f, 1.0f};
    MV1SetFullDrawState(&model->draw, 1);
    model->meshPassOff = 0;
    model->outlineOff = 0;
    model->depthTest = 1;
    model->depthWrite = 1;
    model->depthFunction = 4;  // less or equal
    model->depthBias = 0;
    model->wireframe = 0;
    for (int i = 0; i < MV1_MODEL_SAMPLERS; ++i) model->maxAnisotropy[i] = 2;
    // Every change bit is set, so the first update recomputes every frame matrix and draw state.
    kit_memory_fill(model->drawChangeWords, 0xff, (size_t)model->drawChangeBytes);
    kit_memory_fill(model->matrixChangeWords, 0xff, (size_t)model->matrixChangeBytes);
    // The texture records live in the block, not in an allocation of their own, so MV1FreeModel
    // must not free them.
    model->texturesSeparate = 0;

    // Textures.
    for (int i = 0; i < base->textureCount; ++i) {
        MV1TextureBase* tb = &base->textures[i];
        MV1Texture* t = &model->textures[i];
        // The file names point at the base's strings. ownImages stays 0, so MV1FreeModel leaves
        // them to the base.
        t->base = tb;
        t->alphaFileName = tb->alphaFileName;
        t->wideAlphaFileName = tb->wideAlphaFileName;
        t->colorFileName = tb->colorFileName;
        t->wideColorFileName = tb->wideColorFileName;
        t->bumpMap = tb->bumpMap;
        t->bumpScale = tb->bumpScale;
        t->ownImages = 0;
        // An ownGraph of -1 means the instance has no image of its own.
        t->ownGraph = -1;
        t->ignoreOwnGraph = 0;
        t->userGraphFlag = tb->userGraphFlag;
        t->userGraphHandle = tb->userGraphHandle;
        t->userGraphSemiTransparent = tb->userGraphSemiTransparent;
        t->userGraphReserved[0] = tb->userGraphReserved[0];
        t->userGraphReserved[1] = tb->userGraphReserved[1];
        t->addressU = tb->addressU;
        t->addressV = tb->addressV;
        t->scaleU = tb->scaleU;
        t->scaleV = tb->scaleV;
        t->filterMode = tb->filterMode;
        t->imageOption1 = tb->imageOption1;
        t->imageOption2 = tb->imageOption2;
    }

    // Materials: the drawable values, the used layer slots only.
    for (int i = 0; i < base->materialCount; ++i) {
        MV1MaterialBase* mb = &base->materials[i];
        MV1Material* m = &model->materials[i];
        // Each material keeps its base record and copies the values drawing may change per
        // instance.
        m->base = mb;
        std::memcpy(m->diffuse, mb->diffuse, sizeof m->diffuse);
        std::memcpy(m->ambient, mb->ambient, sizeof m->ambient);
        std::memcpy(m->specular, mb->specular, sizeof m->specular);
        std::memcpy(m->emissive, mb->emissive, sizeof m->emissive);
        m->power = mb->power;
        m->diffuseLayerCount = mb->diffuseLayerCount;
        // The layer loops are bounded by counts that MV1LayerCountsFit has already checked against
        // the slot arrays.
        for (int k = 0; k < mb->diffuseLayerCount; ++k) m->diffuseLayers[k] = mb->diffuseLayers[k];
        m->specularLayerCount = mb->specularLayerCount;
        for (int k = 0; k < mb->specularLayerCount; ++k) m->specularLayers[k] = mb->specularLayers[k];
        m->diffuseGradTexture = mb->diffuseGradTexture;
        m->specularGradTexture = mb->specularGradTexture;
        m->sphereMapTexture = mb->sphereMapTexture;
        m->diffuseGradBlend = mb->diffuseGradBlend;
        m->specularGradBlend = mb->specularGradBlend;
        m->sphereMapBlend = mb->sphereMapBlend;
        m->outlineWidth = mb->outlineWidth;
        m->outlineMinWidth = mb->outlineMinWidth;
        std::memcpy(m->outlineColor, mb->outlineColor, sizeof m->outlineColor);
        m->alphaTestEnable = mb->alphaTestEnable;
        m->alphaTestFunction = mb->alphaTestFunction;
        m->alphaTestReference = mb->alphaTestReference;
        m->blendMode = mb->blendMode;
        m->blendParam = mb->blendParam;
    }

    // Rigid bodies and joints: their base records and frames; the physics world fills the rest.
    for (int i = 0; i < base->rigidBodyCount; ++i) {
        MV1RigidBodyBase* rb = &base->rigidBodies[i];
        model->rigidBodies[i].base = rb;
        // Base pointers are mapped by index. A body on base frame n gets instance frame n, and a
        // null frame stays null.
        model->rigidBodies[i].frame = rb->frame ? &model->frames[rb->frame - base->frames] : nullptr;
    }
    for (int i = 0; i < base->jointCount; ++i) model->joints[i].base = &base->joints[i];

    // Triangle lists and shapes.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* lb = &base->triLists[i];
        MV1TriList* t = &model->triLists[i];
        // A list's mesh is found at the same index among the instance meshes as its base mesh
        // among the base meshes.
        t->mesh = &model->meshes[lb->mesh - base->meshes];
        t->base = lb;
        // The back-end pointer starts at the list's own inline words.
        t->backEnd = t->backEndWords;
        // Only lists of meshes with shapes get shape vertices, assigned in the mesh loop below.
        t->shapeVertices = nullptr;
    }
    for (int i = 0; i < base->shapeFrameCount; ++i) {
        MV1ShapeFrameBase* sb = &base->shapeFrames[i];
        MV1Shape* s = &model->shapes[i];
        s->frame = sb->frame ? &model->frames[sb->frame - base->frames] : nullptr;
        s->base = sb;
        // Shapes start at weight 0, so no shape alters the mesh until a weight is set.
        s->weight = 0.0f;
    }

    // Meshes, in base order; meshes with shapes take the next runs of the shape work.
    MV1ShapeMeshVertex* nextMeshWork = model->shapeMeshVertexWork;
    unsigned char* nextListWork[MV1_VERTEX_TYPE_COUNT];
    for (int t = 0; t < MV1_VERTEX_TYPE_COUNT; ++t) nextListWork[t] = static_cast<unsigned char*>(model->shapeVertexWork[t]);
    for (int i = 0; i < base->meshCount; ++i) {
        MV1MeshBase* mb = &base->meshes[i];
        MV1Mesh* m = &model->meshes[i];
        m->frame = &model->frames[mb->frame - base->frames];
        m->base = mb;
        m->material = &model->materials[mb->material - base->materials];
        // The bit positions come from the base record, while the word points into this instance's
        // own draw-change words.
        m->drawChange.bits = &mb->drawChange;
        m->drawChange.word = &model->drawChangeWords[mb->drawChange.firstWord];
        // Each mesh starts with the visibility its base record gives.
        MV1SetFullDrawState(&m->ownDraw, mb->visible);
        m->semiTransDecided = 0;
        // -1 means no override of the material's blend mode or parameter.
        m->blendModeOverride = -1;
        m->blendParamOverride = -1;
        // A mesh without triangle lists keeps a null firstTriList from the zeroed block.
        if (mb->triListCount <= 0) continue;
        m->firstTriList = &model->triLists[mb->firstTriList - base->triLists];
        if (!mb->hasShapes) continue;
        // The mesh takes the next vertexCount elements of the per-mesh work.
        m->shapeVertexWork = nextMeshWork;
        nextMeshWork += mb->vertexCount;
        for (int k = 0; k < mb->triListCount; ++k) {
            MV1TriList* list = &m->firstTriList[k];
            const MV1TriListBase* lb = list->base;
            // Lists of a type with no area get no shape vertices.
            if (lb->vertexType >= MV1_VERTEX_TYPE_COUNT) continue;
            list->shapeVertices = nextListWork[lb->vertexType];
            // The slice is the list's vertex count times its vertex size, the same sizes the
            // layout used, so each slice ends inside its type's area.
            const size_t size = lb->vertexType == MV1_VERTEX_TYPE_SKIN_FREE ? lb->vertexSize
                                                                             : MV1ShapeVertexSize[lb->vertexType];
            nextListWork[lb->vertexType] += (size_t)lb->vertexCount * size;
            // Fills the slice now, so it holds the unmorphed vertices before any shape weight is
            // applied.
            MV1InitShapeTriListVertices(list);
        }
    }

    // Frames, in base order.
    for (int i = 0; i < base->frameCount; ++i) {
        MV1FrameBase* fb = &base->frames[i];
        MV1Frame* f = &model->frames[i];
        f->modelHandle = modelHandle;
        f->model = model;
        f->base = fb;
        // Family links map by index, like the mesh and body links. A null base link stays null.
        f->parent = fb->parent ? &model->frames[fb->parent - base->frames] : nullptr;
        f->firstChild = fb->firstChild ? &model->frames[fb->firstChild - base->frames] : nullptr;
        f->nextSibling = fb->nextSibling ? &model->frames[fb->nextSibling - base->frames] : nullptr;
        f->prevSibling = fb->prevSibling ? &model->frames[fb->prevSibling - base->frames] : nullptr;
        // The child count is rebuilt from zero as the children number themselves at the end of
        // this loop.
        f->childCount = 0;
        f->matrixChange.bits = &fb->matrixChange;
        f->matrixChange.word = &model->matrixChangeWords[fb->matrixChange.firstWord];
        f->drawChange.bits = &fb->drawChange;
        f->drawChange.word = &model->drawChangeWords[fb->drawChange.firstWord];
        // Bit 0 of the base frame flags gives the frame's starting visibility.
        MV1SetFullDrawState(&f->ownDraw, (unsigned char)(fb->flags & 1));
        if (fb->meshCount > 0) f->firstMesh = &model->meshes[fb->firstMesh - base->meshes];
        if (fb->shapeCount > 0) f->firstShape = &model->shapes[fb->firstShapeFrame - base->shapeFrames];
        if (fb->boneRefCount > 0) {
            // The frame's pointer run sits at the same offset as its bone references in the base.
            // Each pointer aims at this instance's matrix slot for the referenced skin bone.
            f->skinBoneMatrices = &model->skinBoneMatrixPtrs[fb->boneRefs - base->boneRefs];
            for (int k = 0; k < fb->boneRefCount; ++k)
                f->skinBoneMatrices[k] = &model->skinBoneMatrices[fb->boneRefs[k] - base->skinBones];
        }
        f->shapesChanged = 1;
        f->texCoordTransformOn = 0;
        // Texture coordinates start untransformed, with an identity matrix and the transform off.
        kit_matrix_identity(&f->texCoordTransform);
        // Children number themselves in frame order. For example, with frame 0 at the top and
        // frames 1 and 2 as its children, they get sibling indexes 0 and 1, and frame 0 ends with
        // a childCount of 2.
        if (f->parent) f->siblingIndex = f->parent->childCount++;
        else f->siblingIndex = model->topFrameCount++;
    }

    // Frame table: the top-level frames, then each parent's run of children, parents in frame
    // order. A parent precedes its children, so its run exists when a child is placed.
    MV1Frame** nextRun = model->topFrames + model->topFrameCount;
    for (int i = 0; i < base->frameCount; ++i) {
        MV1Frame* f = &model->frames[i];
        // Child runs follow the top-level run in frame order. In the example, frame 0's run is
        // table entries 1 and 2.
        if (f->childCount > 0) {
            f->children = nextRun;
            nextRun += f->childCount;
        }
        // Each frame goes into its sibling slot, either in its parent's run or in the top-level
        // run.
        if (f->parent) f->parent->children[f->siblingIndex] = f;
        else model->topFrames[f->siblingIndex] = f;
    }

    // This reference is held until MV1FreeModel gives it back through
    // MV1ReleaseModelBaseReference.
    base->refCount += 1;

    // The matrices come first, because the bounds below read the frames' world and skin-bone
    // matrices.
    MV1UpdateModelMatrices(model);
    // The boxes are measured only once per base. A later instance finds boundsComputed set and
    // measures nothing.
    MV1ComputeModelBounds(modelHandle, nullptr, nullptr, queued);
    MV1PlatformBuildModelBuffers(modelHandle, queued);
    // Physics is built only for bases with rigid bodies, and MV1FreeModel releases it under the
    // same test.
    if (base->rigidBodyCount > 0) MV1BuildModelPhysics(model);
    return 0;
}

// ---- shape vertices ---------------------------------------------------------------------------

int MV1InitShapeTriListVertices(MV1TriList* list)
{
    const MV1TriListBase* lb = list->base;
    const MV1MeshBase* mesh = lb->mesh;
    const MV1FrameBase* frame = mesh->frame;
    // Writing starts at the slice rounded up to 16.
    unsigned char* out = reinterpret_cast<unsigned char*>(MV1AlignUp(reinterpret_cast<uintptr_t>(list->shapeVertices), 16));
    const size_t stride = lb->vertexType == MV1_VERTEX_TYPE_SKIN_FREE ? lb->vertexSize
                                                                      : (size_t)MV1ShapeVertexSize[lb->vertexType];
    // Each list vertex maps to a mesh vertex. That mesh vertex indexes the frame's position and
    // normal arrays.
    for (int i = 0; i < lb->vertexCount; ++i, out += stride) {
        const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
            reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)lb->vertexMap[i] * mesh->vertexSize);
        // A position record is a 12-byte position followed by bone-weight pairs. positionStride
        // gives the record's full size.
        const unsigned char* record = frame->positions + (size_t)mv->positionIndex * frame->positionStride;
        const KitVector* p = reinterpret_cast<const KitVector*>(record);
        const MV1PositionWeight* pairs = reinterpret_cast<const MV1PositionWeight*>(record + 12);
        const KitVector* n = &frame->normals[mv->normalIndex].normal;
        // Positions get w = 1 and normals w = 0, so one 4-float copy serves each in the layouts
        // below.
        const float position[4] = {p->x, p->y, p->z, 1.0f};
        const float normal[4] = {n->x, n->y, n->z, 0.0f};

        // Type 0 layout: position at 0 and normal at 16, 32 bytes in all.
        if (lb->vertexType == MV1_VERTEX_TYPE_NORMAL) {
            std::memcpy(out, position, 16);
            std::memcpy(out + 16, normal, 16);
        } else if (lb->vertexType == MV1_VERTEX_TYPE_SKIN_4 || lb->vertexType == MV1_VERTEX_TYPE_SKIN_8) {
            const int limit = lb->vertexType == MV1_VERTEX_TYPE_SKIN_4 ? 4 : 8;
            float weights[8] = {};
            unsigned char slots[8] = {};
            // Weights are copied until the layout's limit, the frame's maximum weights or a pair
            // whose slot is -1, whichever comes first. Slots left unused keep weight 0.
            for (int j = 0; j < limit && j < frame->maxWeights && pairs[j].boneSlot != -1; ++j) {
                weights[j] = pairs[j].weight;
                // The frame's bone slot is translated to its index in the list's bone table. If it
                // is not found, the index stays 0.
                for (int s = 0; s < lb->boneCount; ++s)
                    if (lb->boneSlots[s] == pairs[j].boneSlot) {
                        slots[j] = (unsigned char)s;
                        break;
                    }
            }
            // Type 1 layout: weights 0 to 15, position 16 to 31, normal 32 to 43 and slot indexes
            // 44 to 47, 48 bytes in all.
            if (limit == 4) {
                std::memcpy(out, weights, 16);
                std::memcpy(out + 16, position, 16);
                std::memcpy(out + 32, normal, 12);
                std::memcpy(out + 44, slots, 4);
            } else {
                // Type 2 layout: weights 0 to 31, normal 32 to 43, slots 0 to 3 at 44, position 48
                // to 59 and slots 4 to 7 at 60, 64 bytes in all.
                std::memcpy(out, weights, 32);
                std::memcpy(out + 32, normal, 12);
                std::memcpy(out + 44, slots, 4);
                std::memcpy(out + 48, position, 12);
                std::memcpy(out + 60, slots + 4, 4);
            }
        } else if (lb->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
            // Type 3 layout: position and normal as in type 0, then maxBonesPerVertex weight pairs
            // from byte 32.
            std::memcpy(out, position, 16);
            std::memcpy(out + 16, normal, 16);
            MV1PositionWeight* dst = reinterpret_cast<MV1PositionWeight*>(out + 32);
            // A position record holds only the frame's maximum weights, so copying stops there.
            int j = 0;
            for (; j < lb->maxBonesPerVertex && j < frame->maxWeights && pairs[j].boneSlot != -1; ++j) dst[j] = pairs[j];
            // Pairs past the copied ones are filled with slot -1 and weight 0.
            for (; j < lb->maxBonesPerVertex; ++j) dst[j] = MV1PositionWeight{-1, 0.0f};
        }
    }
    return 0;
}

// ---- bounds -----------------------------------------------------------------------------------

namespace {

// A seed of ±1e8 means the first point widened in sets both corners.
void MV1SeedBox(KitVector* max, KitVector* min)
{
    *max = KitVector{-1e8f, -1e8f, -1e8f};
    *min = KitVector{1e8f, 1e8f, 1e8f};
}

void MV1Widen(KitVector* max, KitVector* min, const KitVector& p)
{
    if (p.x > max->x) max->x = p.x;
    if (p.y > max->y) max->y = p.y;
    if (p.z > max->z) max->z = p.z;
    if (p.x < min->x) min->x = p.x;
    if (p.y < min->y) min->y = p.y;
    if (p.z < min->z) min->z = p.z;
}

// Widens a box to include another (a box still at its seed leaves it as it is).
void MV1WidenByBox(KitVector* max, KitVector* min, const KitVector& otherMax, const KitVector& otherMin)
{
    if (otherMax.x > max->x) max->x = otherMax.x;
    if (otherMax.y > max->y) max->y = otherMax.y;
    if (otherMax.z > max->z) max->z = otherMax.z;
    if (otherMin.x < min->x) min->x = otherMin.x;
    if (otherMin.y < min->y) min->y = otherMin.y;
    if (otherMin.z < min->z) min->z = otherMin.z;
}

// Accumulates weight x bone matrix into a blend that starts all zero, in the active precision.
void MV1AddBone(MV1MatrixSlot* blend, const MV1MatrixSlot* bone, float weight)
{
    // kit_use_double_matrices picks which member of the slot holds the matrices, and the blend
    // uses the same one.
    if (kit_use_double_matrices) MV1AddScaledMatrix3x4D(&blend->d, &bone->d, weight);
    else MV1AddScaledMatrix3x4F(&blend->f, &bone->f, weight);
}

// The world position of list vertex `v` (the layouts of the triangle-list vertex types).
KitVector MV1WorldPosition(const MV1Frame* frame, const MV1TriListBase* list, const unsigned char* v)
{
    KitVector local;
    KitVector world = {};
    MV1MatrixSlot blend;
    // The blend starts at zero because the skinned cases add weighted bones into it.
    std::memset(&blend, 0, sizeof blend);
    switch (list->vertexType) {
    case MV1_VERTEX_TYPE_NORMAL:
        std::memcpy(&local, v, 12);
        // Unskinned vertices use the frame's world matrix directly.
        MV1TransformPoint(&world, &local, &frame->worldMatrix);
        return world;
    case MV1_VERTEX_TYPE_SKIN_4:
    case MV1_VERTEX_TYPE_SKIN_8: {
        const bool four = list->vertexType == MV1_VERTEX_TYPE_SKIN_4;
        float weights[8];
        unsigned char slots[8];
        // The weights and slot indexes are read from the byte layouts that
        // MV1InitShapeTriListVertices writes.
        std::memcpy(weights, v, four ? 16 : 32);
        if (four) {
            std::memcpy(&local, v + 16, 12);
            std::memcpy(slots, v + 44, 4);
        } else {
            std::memcpy(&local, v + 48, 12);
            std::memcpy(slots, v + 44, 4);
            std::memcpy(slots + 4, v + 60, 4);
        }
        for (int j = 0; j < (four ? 4 : 8); ++j) {
            // Zero weights and slot indexes outside the list's bone table add nothing.
            if (weights[j] == 0.0f || slots[j] >= list->boneCount) continue;
            const int ref = list->boneSlots[slots[j]];
            // A bone reference outside the frame's run is skipped, so only pointers set in
            // MV1MakeModel are read.
            if (ref < 0 || ref >= frame->base->boneRefCount) continue;
            MV1AddBone(&blend, frame->skinBoneMatrices[ref], weights[j]);
        }
        MV1TransformPoint(&world, &local, &blend);
        return world;
    }
    case MV1_VERTEX_TYPE_SKIN_FREE:
        std::memcpy(&local, v, 12);
        // The pairs at +32 and the zeroed blend are passed to MV1FramePairsMatrix, and the point
        // is transformed by the matrix it returns.
        MV1TransformPoint(&world, &local, MV1FramePairsMatrix(frame, v + 32, list->maxBonesPerVertex, &blend));
        return world;
    default:
        // An unknown vertex type yields the origin.
        return world;
    }
}

}  // namespace

// Returns the model box of the base, measuring the model, frame and mesh boxes the first time
// through this instance. Either output may be null.
int MV1ComputeModelBounds(HandleValue modelHandle, KitVector* outMax, KitVector* outMin, int queued)
{
    Model* model = reinterpret_cast<Model*>(
        MV1CheckModelHandle(modelHandle, KIT_HANDLE_TYPE_MODEL, queued ? MV1_CHECK_ALLOW_LOADING : 0));
    if (!model || !model->base) return -1;
    ModelBase* base = model->base;

    // The boxes belong to the base, so later instances and later calls only copy the cached model
    // box.
    if (!base->boundsComputed) {
        // The world matrices are refreshed so that the world positions below use this instance's
        // current pose.
        MV1UpdateModelMatrices(model);
        MV1SeedBox(&base->boxMax, &base->boxMin);
        for (int i = 0; i < base->frameCount; ++i) {
            MV1FrameBase* fb = &base->frames[i];
            const MV1Frame* frame = &model->frames[i];
            // Frames without meshes get a zero box rather than the seed.
            if (fb->meshCount <= 0) {
                fb->boxMax = fb->boxMin = KitVector{0.0f, 0.0f, 0.0f};
                continue;
            }
            MV1SeedBox(&fb->boxMax, &fb->boxMin);
            for (int m = 0; m < fb->meshCount; ++m) {
                MV1MeshBase* mesh = &fb->firstMesh[m];
                MV1SeedBox(&mesh->boxMax, &mesh->boxMin);
                for (int k = 0; k < mesh->triListCount; ++k) {
                    const MV1TriListBase* list = &mesh->firstTriList[k];
                    const unsigned char* v = MV1TriListVertices(list);
                    for (int i2 = 0; i2 < list->vertexCount; ++i2, v += list->vertexSize) {
                        // Type 2 keeps its position at +48; the others start with it (type 1 after
                        // its four weights).
                        KitVector local;
                        const size_t at = list->vertexType == MV1_VERTEX_TYPE_SKIN_4   ? 16
                                          : list->vertexType == MV1_VERTEX_TYPE_SKIN_8 ? 48
                                                                                       : 0;
                        std::memcpy(&local, v + at, 12);
                        // The mesh box is kept in the vertices' own coordinates, while the model
                        // box below uses world positions.
                        MV1Widen(&mesh->boxMax, &mesh->boxMin, local);
                        MV1Widen(&base->boxMax, &base->boxMin, MV1WorldPosition(frame, list, v));
                    }
                }
                // The frame box is the union of its meshes' local boxes.
                MV1WidenByBox(&fb->boxMax, &fb->boxMin, mesh->boxMax, mesh->boxMin);
            }
        }
        base->boundsComputed = 1;
    }

    // Either output may be null, and the cached box is still returned with 0.
    if (outMax) *outMax = base->boxMax;
    if (outMin) *outMin = base->boxMin;
    return 0;
}

// ---- freeing ----------------------------------------------------------------------------------

int MV1FreeModel(HandleHeader* record)
{
    Model* model = reinterpret_cast<Model*>(record);
    // The handle is read before anything is freed, because the release calls below take it.
    const HandleValue handle = model->header.handle;

    // A pending pack draw of this instance is drawn before the record goes.
    if (MV1PendingPackModel == model) MV1FlushPendingPack();

    // A model whose making never set base holds only its block, so only the block is freed.
    ModelBase* base = model->base;
    if (base) {
        // Every animation slot is unbound before the slot array is freed.
        for (int slot = 0; slot < model->animSlotCapacity; ++slot) MV1UnbindAnimSet(handle, slot);
        MV1PlatformReleaseModelBuffers(handle);
        kit_free(model->animSlots);
        model->animSlots = nullptr;
        model->animBlendTable = nullptr;

        // Reference meshes: the model's four variants, then every frame's, in the order
        // (transformed, positions-only) = (0,0), (1,0), (0,1), (1,1).
        const int frameCount = model->frames ? base->frameCount : 0;
        for (int f = -1; f < frameCount; ++f)
            for (int positionsOnly = 0; positionsOnly < 2; ++positionsOnly)
                for (int transformed = 0; transformed < 2; ++transformed)
                    MV1ReleaseRefMesh(handle, f, transformed, positionsOnly);
        // Collision grids go the same way: the model's grid at -1, then each frame's.
        for (int f = -1; f < frameCount; ++f) MV1ReleaseCollisionGrid(handle, f);

        if (base->rigidBodyCount > 0) MV1ReleaseModelPhysics(model);

        if (model->textures) {
            for (int i = 0; i < base->textureCount; ++i) {
                MV1Texture* t = &model->textures[i];
                // Textures that never took their own images only point at the base's strings,
                // which the base frees.
                if (!t->ownImages) continue;
                kit_free(t->colorFileName);
                kit_free(t->wideColorFileName);
                kit_free(t->colorFileData);
                kit_free(t->alphaFileName);
                kit_free(t->wideAlphaFileName);
                kit_free(t->alphaFileData);
                t->colorFileName = nullptr;
                t->wideColorFileName = nullptr;
                t->colorFileData = nullptr;
                t->alphaFileName = nullptr;
                t->wideAlphaFileName = nullptr;
                t->alphaFileData = nullptr;
                // The instance's own image is deleted and ownGraph is reset to -1, its "none"
                // value.
                kit_delete_graph(t->ownGraph);
                t->ownGraph = -1;
                t->ownImages = 0;
            }
            // Only a texture array allocated on its own is freed; the array in the block goes with
            // the block.
            if (model->texturesSeparate) {
                kit_free(model->textures);
                model->textures = nullptr;
                model->texturesSeparate = 0;
            }
        }

        // Leave the base's instances and give back the reference making took; the base goes with
        // its last holder.
        if (model->prevInstance) model->prevInstance->nextInstance = model->nextInstance;
        else base->firstInstance = model->nextInstance;
        // Unlinking fixes head and tail, so the base's list stays valid for its remaining
        // instances.
        if (model->nextInstance) model->nextInstance->prevInstance = model->prevInstance;
        else base->lastInstance = model->prevInstance;
        model->prevInstance = nullptr;
        model->nextInstance = nullptr;
        base->instanceCount -= 1;
        model->base = nullptr;
        // This may delete the base handle when this model held the last reference.
        MV1ReleaseModelBaseReference(base);
    }
    // The unaligned allocation is freed whether or not the model was ever made.
    kit_free(model->block);
    model->block = nullptr;
    return 0;
}
