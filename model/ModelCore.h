// The model system's data records: the shared data of one loaded MV1 file (`ModelBase`) with its
// frames, meshes, triangle lists, materials, textures, lights, skin bones, shapes, animation sets,
// rigid bodies and joints; the load settings and the request every model reader receives; and the
// handle operations of the two model handle types. The instance record (`Model`) and its records
// are in ModelInstance.h, included at the end.
//
// Every array of a `ModelBase` lives in one allocation (all vertex data in a second one); records
// point at each other, and an index is the distance of a record from its array's start. Fields
// are listed in the order the records are specified; fields that other pieces fill say so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/ModelMatrix.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_types.h"

struct ModelBase;
struct Model;
struct MV1FrameBase;
struct MV1MeshBase;
struct MV1TriListBase;
struct MV1MaterialBase;
struct MV1TextureBase;
struct MV1LightBase;
struct MV1SkinBone;
struct MV1ShapeFrameBase;
struct MV1ShapeBase;
struct MV1AnimSetBase;
struct MV1AnimTrack;
struct MV1KeySet;
struct MV1RigidBodyBase;
struct MV1JointBase;
struct MV1Mesh;  // instance mesh (instance records)

// ---- limits and constants ---------------------------------------------------------------------

enum {
    MV1_MAX_MODEL_HANDLES = 32768,
    MV1_MAX_LAYERS = 8,               // texture layers per kind in a material
    MV1_MAX_TRILIST_BONES = 54,       // bone slots of a 4- or 8-bone triangle list
    MV1_MAX_UV_SETS = 8,              // texture-coordinate sets of a mesh
    MV1_MAX_FRAME_DEPTH = 1024,       // deepest frame tree a model may have
    MV1_FOLDER_BUFFER_BYTES = 3076,   // the reader's copy of the request folder, with its separator
    MV1_TEXTURE_PATH_BUFFER_BYTES = 3072,
};

// Triangle-list vertex types.
enum {
    MV1_VERTEX_TYPE_NORMAL = 0,   // no skinning, 32 bytes
    MV1_VERTEX_TYPE_SKIN_4 = 1,   // up to 4 bones, 48 bytes
    MV1_VERTEX_TYPE_SKIN_8 = 2,   // up to 8 bones, 64 bytes
    MV1_VERTEX_TYPE_SKIN_FREE = 3,  // any number of bones, skinned on the processor
    MV1_VERTEX_TYPE_COUNT = 4,
};

// The two change tables of an MV1 file and the two bit runs of a frame record: the first is the
// draw table (one bit per frame and per mesh; mesh runs live there too), the second the matrix
// table (one bit per frame). The MV1 writer uses the same mapping.
enum {
    MV1_CHANGE_TABLE_DRAW = 0,    // change table 1, frame run 1, mesh runs
    MV1_CHANGE_TABLE_MATRIX = 1,  // change table 2, frame run 2
};

// ---- change bits ------------------------------------------------------------------------------

// A run of bits in a model's change words: the frame's or mesh's own bit and those it covers.
struct MV1ChangeBits {
    int firstWord;             // index of the word holding the first bit
    unsigned int* maskWords;   // one mask word per word touched; null for a single-bit run
    unsigned int wordCount;    // words the run touches
    unsigned int firstMask;    // the first bit within its word
};

// ---- vertex data in memory --------------------------------------------------------------------

// One frame position: three floats, then the frame's maximum-weights count of these pairs; a
// shorter list has bone slot -1 in the pair after its last one.
struct MV1PositionWeight {
    int boneSlot;  // index into the frame's bone references, -1 ends the list
    float weight;
};
struct MV1FramePosition {
    KitVector position;
    // MV1PositionWeight weights[maximum weights per position] follow
};

// One frame normal record: normal, tangent, binormal.
struct MV1FrameNormal {
    KitVector normal;
    KitVector tangent;
    KitVector binormal;
};

// One mesh vertex: 20 bytes followed by the (u, v) float pairs of the mesh's texture-coordinate
// sets, so a mesh vertex takes 20 + 8 x sets bytes.
struct MV1MeshVertex {
    int positionIndex;
    int normalIndex;
    unsigned int diffuse;   // packed vertex colour
    unsigned int specular;
    float outlineFactor;    // 0 draws no toon outline at the vertex
    // float uv[sets][2] follow
};
inline float* MV1MeshVertexUV(MV1MeshVertex* vertex) { return reinterpret_cast<float*>(vertex + 1); }
inline const float* MV1MeshVertexUV(const MV1MeshVertex* vertex)
{
    return reinterpret_cast<const float*>(vertex + 1);
}

// One mesh face, built by the reader from the triangle lists.
struct MV1MeshFace {
    short vertexType;     // vertex type of its triangle list
    short triListIndex;   // index of that list within the mesh
    int vertex[3];        // mesh-vertex indices
};

// One morph-target vertex (28 bytes).
struct MV1ShapeVertex {
    int meshVertex;      // the mesh vertex it moves
    KitVector position;  // position difference
    KitVector normal;    // normal difference
};

// An entry of the bone-user list: a frame that uses a skin bone, and under which bone slot.
struct MV1BoneUser {
    int frameIndex;
    int slotIndex;
};

// ---- base records -----------------------------------------------------------------------------

struct MV1FrameBase {
    ModelBase* model;
    char* name;
    KitWChar* wideName;
    int index;

    MV1ChangeBits drawChange;    // run 1, into change table 1
    MV1ChangeBits matrixChange;  // run 2, into change table 2

    int reserved48;  // file +48, copied
    int reserved52;  // file +52, copied

    MV1FrameBase* parent;
    MV1FrameBase* firstChild;
    MV1FrameBase* lastChild;
    MV1FrameBase* prevSibling;
    MV1FrameBase* nextSibling;

    int localMatrixKind;           // 0 identity, 1 translation only, 2 general (base set-up)
    MV1Matrix3x4F localMatrix;     // base set-up
    unsigned char scaleNotOne;     // base set-up

    KitVector translation;
    KitVector scale;
    int rotationOrder;
    KitVector rotation;            // radians
    float quaternion[4];           // x, y, z, w
    int ignoreParent;              // follows the model's world matrix instead of its parent's
    KitVector preRotation;
    KitVector postRotation;

    KitVector boxMax;              // frame box in its own space (instance bounds)
    KitVector boxMin;
    unsigned int flags;            // 1 initially visible, 2 ignore parent, 4 pre-rotation, 8 post-rotation

    int noViewTest;                // non-zero: never culled against the view
    int polygonCount;              // file copy; see derivedPolygonCount
    int vertexCount;               // file copy; see derivedVertexCount
    int meshCount;
    MV1MeshBase* firstMesh;

    int skinBoneCount;
    MV1SkinBone* firstSkinBone;

    int boneRefCount;
    MV1SkinBone** boneRefs;        // the frame's stretch of the model's bone-reference list

    MV1LightBase* light;

    int maxWeights;                // (bone slot, weight) pairs per position
    float smoothingAngle;
    int vertexDataFlag;            // the face-normal pass works on frames where it is non-zero

    int positionCount;
    int positionStride;            // 12 + 8 x maxWeights
    unsigned char* positions;      // MV1FramePosition records of positionStride bytes

    int normalCount;
    MV1FrameNormal* normals;
    int normalsSeparate;           // the normals are an allocation of their own

    int shapeCount;                // shape-frame records of this frame
    MV1ShapeFrameBase* firstShapeFrame;

    // Counts derived from the data (the file's polygon and vertex counts are kept as copies only):
    // triangles and triangle-list vertices of the frame's meshes.
    int derivedPolygonCount;
    int derivedVertexCount;
};

struct MV1MeshBase {
    MV1FrameBase* frame;
    MV1MaterialBase* material;
    MV1ChangeBits drawChange;      // a single bit in the draw words (no mask words)
    KitVector boxMax;              // mesh box in the frame's space (instance bounds)
    KitVector boxMin;
    int useVertexDiffuse;
    int useVertexSpecular;
    int vertexColorsNotOpaque;
    int triListCount;
    MV1TriListBase* firstTriList;
    unsigned char visible;
    unsigned char cullMode;        // the kit's numbering: 0 none, 1 and 2 the two windings
    unsigned char hasShapes;
    unsigned char maySemiTransparent;  // base set-up
    int uvSetCount;
    int uvFloatsPerSet;            // file copy; vertices always hold (u, v) pairs
    int vertexCount;
    int vertexSize;                // 20 + 8 x uvSetCount
    MV1MeshVertex* vertices;       // records of vertexSize bytes
    int verticesSeparate;
    int faceCount;
    MV1MeshFace* faces;
};

// What a graphics back-end keeps per base triangle list (shared buffer record, places in it and
// processor-side copies); zero after reading.
struct MV1TriListBackEnd {
    void* sharedBuffer;            // the back-end's shared-buffer record
    int startVertex;
    int startIndex;
    int outlineStartIndex;
    void* cpuVertices;             // processor-side vertex copy
    int cpuVertexSize;
    void* outlinePositions;
    int skinnedThisDraw;           // processor-skinned during the current mesh draw
};

struct MV1TriListBase {
    MV1MeshBase* mesh;
    unsigned short vertexType;
    unsigned short vertexSize;     // 32, 48, 64 or the free-bone-count size
    int vertexCount;
    int maxBonesPerVertex;         // type 3
    int boneCount;                 // types 1 and 2
    int boneSlots[MV1_MAX_TRILIST_BONES];  // indices into the frame's bone references
    int* vertexMap;                // mesh-vertex index per list vertex
    int vertexMapSeparate;
    void* vertices;                // rounded up to 16 is where the vertices start
    int verticesSeparate;
    unsigned short indexCount;
    unsigned short* indices;
    unsigned short outlineIndexCount;  // base set-up
    unsigned short* outlineIndices;
    int packDrawInstanceLimit;     // instances per pack-draw call (pack-draw limits)
    MV1TriListBackEnd backEnd;
};

// Where a triangle list's vertex records start: the block is rounded up to 16 bytes.
inline unsigned char* MV1TriListVertices(const MV1TriListBase* list)
{
    return reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(list->vertices) + 15) & ~(uintptr_t)15);
}


// A material's texture layer: two words left 0, the texture index and the blend value.
struct MV1MaterialLayer {
    int reserved0;
    int reserved1;
    int texture;
    int blend;
};

struct MV1MaterialBase {
    char* name;
    KitWChar* wideName;
    int type;                      // 0 normal, else the toon record's type
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
    int diffuseLayerCount;
    MV1MaterialLayer diffuseLayers[MV1_MAX_LAYERS];
    int specularLayerCount;
    MV1MaterialLayer specularLayers[MV1_MAX_LAYERS];
    int normalLayerCount;
    MV1MaterialLayer normalLayers[MV1_MAX_LAYERS];
    int diffuseGradTexture;        // -1 and -2 name the built-in toon ramps
    int specularGradTexture;
    int sphereMapTexture;
    int diffuseGradBlend;
    int specularGradBlend;
    int sphereMapBlend;
    float outlineWidth;            // model units
    float outlineMinWidth;         // pixels
    float outlineColor[4];
    int alphaTestEnable;           // file +676
    int alphaTestFunction;         // file +680, 1..8 (Direct3D numbering)
    int alphaTestReference;        // file +684, 0..255
    int blendMode;
    int blendParam;
};

struct MV1TextureBase {
    int namesSeparate;
    char* name;
    KitWChar* wideName;
    int alphaPathSeparate;
    char* alphaFileName;
    KitWChar* wideAlphaFileName;
    void* alphaFileData;           // kept for restoring the texture
    int alphaFileSize;
    int colorPathSeparate;
    char* colorFileName;
    KitWChar* wideColorFileName;
    void* colorFileData;
    int colorFileSize;
    int width;
    int height;
    int semiTransparent;
    int builtinColorUsed;          // the colour image failed and the built-in white stands in
    int bumpMap;
    float bumpScale;
    int graphHandle;
    int userGraphFlag;
    int userGraphHandle;
    int userGraphSemiTransparent;
    int userGraphReserved[2];
    int addressU;
    int addressV;
    float scaleU;
    float scaleV;
    int filterMode;
    int imageOption1;              // turn the images by half a turn
    int imageOption2;              // a 32-bit BMP with all-zero alpha loads as opaque
};

struct MV1LightBase {
    char* name;
    KitWChar* wideName;
    int index;
    int reserved16;
    int reserved20;
    float colors[3][4];
    unsigned int values[7];
};

struct MV1SkinBone {
    MV1Matrix3x4F offsetMatrix;
    int pureTranslation;           // the offset matrix only translates
    int reserved12;
    int userCount;
    MV1BoneUser* firstUser;        // the bone's stretch of the bone-user list
};

// ---- animation, shape and physics records -----------------------------------------------------

struct MV1AnimSetBase {
    int namesSeparate;
    char* name;
    KitWChar* wideName;
    int index;
    float totalTime;
    int trackCount;
    MV1AnimTrack* firstTrack;
    int additive;                  // flag bit 0
    int matrixEvaluation;          // flag bit 1
    int flag2;                     // flag bit 2, stored only
};

struct MV1AnimTrack {
    MV1AnimSetBase* animSet;
    MV1FrameBase* frame;
    int frameIndex;
    int reserved12;
    int reserved16;
    int keySetCount;
    MV1KeySet* firstKeySet;
};

// Key types and targets of a key set.
enum {
    MV1_KEY_QUATERNION = 0,
    MV1_KEY_VECTOR = 1,
    MV1_KEY_MATRIX = 2,
    MV1_KEY_FLOAT = 5,
    MV1_KEY_FLOAT4 = 7,
    MV1_KEY_TARGET_SHAPE = 18,
};

struct MV1KeySet {
    unsigned char type;
    unsigned char target;
    unsigned char explicitTimes;   // each key has its own time
    int shapeIndex;                // target 18
    int keyCount;
    float stepTime;
    union {
        float startTime;           // fixed-step keys
        float* times;              // explicit times
    };
    float* values;
};

struct MV1ShapeFrameBase {
    MV1FrameBase* frame;
    char* name;
    KitWChar* wideName;
    int shapeCount;
    MV1ShapeBase* firstShape;
};

struct MV1ShapeBase {
    MV1MeshBase* mesh;
    int vertexCount;
    MV1ShapeVertex* vertices;
    int verticesSeparate;
};

struct MV1RigidBodyBase {
    int index;
    char* name;
    KitWChar* wideName;
    MV1FrameBase* frame;
    int collisionGroup;
    int collisionMask;
    int shapeType;                 // 0 sphere, 1 box, 2 capsule
    float size[3];
    float position[3];
    float rotation[3];
    float mass;
    float linearDamping;
    float angularDamping;
    float restitution;
    float friction;
    int physicsType;               // 0: the body follows its frame
    int reserved;
};

struct MV1JointBase {
    int index;
    char* name;
    KitWChar* wideName;
    MV1RigidBodyBase* bodyA;
    MV1RigidBodyBase* bodyB;
    float position[3];
    float rotation[3];
    float linearLower[3];
    float linearUpper[3];
    float angularLower[3];
    float angularUpper[3];
    float linearSpring[3];
    float angularSpring[3];
};

// ---- the ModelBase record ---------------------------------------------------------------------

// Further allocations attached to a ModelBase (made by the kit's other-format converter).
struct MV1ExtraAlloc {
    MV1ExtraAlloc* next;
};

// A vertex group's chain of back-end shared-buffer records.
struct MV1VertexGroup {
    int count;
    void* first;
    void* last;
};

struct ModelBase {
    HandleHeader header;

    void* block;                   // the one allocation of every array below
    uint64_t blockSize;

    int instanceCount;
    Model* lastInstance;
    Model* firstInstance;

    int packDraw;                  // pack-draw request, cleared when pack draw is impossible
    int packDrawInstanceLimit;     // written by the pack-limit computation
    int packDrawMatricesPerInstance;

    int modelFlags;
    int sortMeshesByMaterial;

    KitWChar* name;                // file name without extension
    KitWChar* fullPath;
    KitWChar* folder;              // with a trailing separator, or empty

    int refCount;                  // holders: its Models and other models' slots playing its sets

    int drawChangeTableSize;       // bytes
    int matrixChangeTableSize;
    unsigned int* drawChangeTable;
    unsigned int* matrixChangeTable;

    int frameCount;
    MV1FrameBase* frames;

    int rootFrameCount;
    MV1FrameBase* firstRootFrame;
    MV1FrameBase* lastRootFrame;

    int boneRefCount;
    MV1SkinBone** boneRefs;

    int materialCount;
    MV1MaterialBase* materials;

    int textureCount;
    MV1TextureBase* textures;
    int texturesSeparate;

    int meshCount;
    MV1MeshBase* meshes;

    int lightCount;
    MV1LightBase* lights;

    int skinBoneCount;
    MV1SkinBone* skinBones;

    int boneUserCount;
    MV1BoneUser* boneUsers;

    int shapeFrameCount;
    MV1ShapeFrameBase* shapeFrames;
    int shapeCount;
    MV1ShapeBase* shapes;
    int shapeVerticesPlaced;
    MV1ShapeVertex* shapeVertices;
    // Totals that size an instance's shape work, computed from the meshes with shapes: their
    // vertices, the vertices of their type-0, 1 and 2 triangle lists, and their type-3 bytes.
    int shapeMeshVertexTotal;
    int shapeTriListVertexTotal[3];
    int shapeFreeBoneBytes;
    int shapeFileValues[5];        // shape section +40, +48, +52, +56, +60, copied

    int rigidBodyCount;
    MV1RigidBodyBase* rigidBodies;
    int jointCount;
    MV1JointBase* joints;

    int triListCount;
    MV1TriListBase* triLists;

    // Pack-draw extremes over the triangle lists.
    int packDrawMaxVertices;
    int packDrawMinVertices;
    int packDrawMaxIndices;
    int packDrawMinIndices;
    int packDrawMaxMatrices;
    int packDrawMinMatrices;

    // Running counters of the vertex space handed out while reading.
    int verticesPlaced[3];         // no-skin, 4-bone, 8-bone triangle-list vertices
    int freeBoneBytesPlaced;
    int positionBytesPlaced;
    int normalsPlaced;
    int meshVertexBytesPlaced;
    int facesPlaced;
    int vertexMapsPlaced;

    void* vertexBlock;             // second allocation: all vertex data
    uint64_t vertexBlockSize;
    unsigned char* noSkinVertices;
    unsigned char* skin4Vertices;
    unsigned char* skin8Vertices;
    unsigned char* freeBoneVertices;
    unsigned char* framePositions;
    MV1FrameNormal* frameNormals;
    unsigned char* meshVertices;
    MV1MeshFace* meshFaces;
    int* triListVertexMaps;

    float gravity;                 // physics gravity along Y

    int indicesPlaced;
    unsigned short* indexArea;     // indices, then as many again for the outline lists

    int polygonTotal;              // header +164, copied (see derivedPolygonTotal)
    int vertexTotal;               // header +168, copied

    int narrowTextUsed;
    char* narrowText;
    int wideTextUsed;              // bytes
    KitWChar* wideText;

    int keyDataUsed;               // bytes
    unsigned char* keyData;

    int keySetCount;
    MV1KeySet* keySets;
    int animTrackCount;
    MV1AnimTrack* animTracks;
    int animSetCount;
    MV1AnimSetBase* animSets;
    MV1AnimTrack** trackTable;     // [set index x frame count + frame index]

    MV1ExtraAlloc* extraAllocs;

    KitVector boxMax;              // model box (instance bounds)
    KitVector boxMin;
    int boundsComputed;

    // Back-end buffers shared by both back-ends.
    int sharedBufferCount;
    int buffersReady;
    MV1VertexGroup vertexGroups[3][2][9];  // [device skin type][bump][texture-coordinate sets]

    // Counts derived from the data, used instead of the copied totals to size reference meshes.
    int derivedPolygonTotal;
    int derivedVertexTotal;
    int derivedPositionTotal;
};

// ---- load settings and requests ---------------------------------------------------------------

// Optional texture-file reading functions of a load request (this system passes none).
struct MV1TextureFileFuncs {
    int (*read)(const char* path, void** outBuffer, int* outSize, void* user);  // -1 on failure
    int (*release)(void* buffer, void* user);
    void* user;
};

// Snapshot of the global model-load settings; the global copy lives in MV1GlobalLoadSettings.
struct MV1LoadParams {
    int recalcNormals;
    float smoothingAngle;          // radians
    int ignoreScaling;
    int optimizeVertices;
    int otherFormatSetting1;
    int physicsMode;               // 1: skip the physics section
    int otherFormatSettings2[3];
    int packDrawRequest;
    int boneLimit;                 // 54 when the global is 0
    unsigned char otherFormatBlock[3072];
    int stringsPresent;
    KitWChar otherFormatStrings[2][512];
};

// What every model reader receives.
struct MV1LoadRequest {
    MV1LoadParams params;
    const void* image;             // the whole file
    int imageSize;
    const KitWChar* path;          // as the caller passed it
    const KitWChar* name;          // file name without extension
    const KitWChar* folder;        // full path of the file's folder, or null
    const MV1TextureFileFuncs* textureFileFuncs;  // null: read texture files directly
};

extern MV1LoadParams MV1GlobalLoadSettings;

// ---- model system globals and handle operations -----------------------------------------------

// Built-in texture graphs (-1 while not made): white and black fallbacks, the four-step toon ramp
// (texture number -1) and the smooth ramp (texture number -2).
extern int MV1WhiteTextureGraph;
extern int MV1BlackTextureGraph;
extern int MV1ToonRampStepGraph;
extern int MV1ToonRampSmoothGraph;

// Scratch list of the draw front end, freed when the system stops.
extern MV1Mesh** MV1MeshSortBuffer;
extern int MV1MeshSortCapacity;

int MV1StartModelSystem(void);
int MV1StopModelSystem(void);
int MV1ModelSystemStarted(void);
int MV1DeleteAllModels(void);
int MV1DeleteAllModelBases(void);
// Terminate callbacks of the two handle types: 1 keeps the record, 0 when it was freed.
int MV1FreeModelBase(HandleHeader* record);
int MV1FreeModel(HandleHeader* record);
// Gives back one holder's reference to a ModelBase (taken by adding one to its count); the base
// is freed with the last. 0, or -1 when its handle could not be deleted.
int MV1ReleaseModelBaseReference(ModelBase* base);
HandleValue MV1GetModelBaseHandle(HandleValue modelHandle);

// The handle check. Options: start at the type-table test (skip the started test), and leave out
// the pending-load test (a queued load's own records).
enum {
    MV1_CHECK_SKIP_STARTED = 1,
    MV1_CHECK_ALLOW_LOADING = 2,
};
HandleHeader* MV1CheckModelHandle(HandleValue handle, int type, int options);
ModelBase* MV1GetModelBaseRecord(HandleValue handle);
Model* MV1GetModelRecord(HandleValue handle);

// The instance record (`Model`) and its per-instance records.
#include "model/ModelInstance.h"
