// Model instances: the `Model` record (handle type 14) and its per-instance records `MV1Frame`,
// `MV1Mesh`, `MV1TriList`, `MV1Shape`, `MV1Material`, `MV1Texture`, `MV1RigidBody` and `MV1Joint`;
// the change-bit link that ties a frame or mesh to its run in the model's change words; and the
// operations that make, measure and free an instance.
//
// A Model never changes its ModelBase: every instance array is index-parallel to the ModelBase
// array it copies (instance frame k belongs to base frame k, and so on) and all of them are carved
// once from one block when the instance is made. Links between instance records are pointers.
// Fields keep their fixed order; the pieces that own a field (animation, matrices,
// reference meshes, collision, physics, drawing) say so beside it.
#pragma once

#include <cstdint>

#include "model/ModelCore.h"
#include "model/ModelMatrix.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_types.h"

struct MV1Frame;
struct MV1Mesh;
struct MV1TriList;
struct MV1Shape;
struct MV1Material;
struct MV1Texture;
struct MV1RigidBody;
struct MV1Joint;
// Owned by other pieces; the Model only points at them.
struct MV1AnimSlot;        // animation binding
struct MV1AnimBlendCell;   // animation binding: per (frame, slot) blend cell
struct MV1RefMesh;         // reference meshes
struct MV1CollGrid;        // collision grid
struct MV1PhysicsWorld;    // physics world

// Reference-mesh variants: transformed x 2 + positions-only.
enum {
    MV1_REF_MESH_VARIANTS = 4,
};

// Anisotropy of the three samplers drawing sets up.
enum {
    MV1_MODEL_SAMPLERS = 3,
};

// ---- change-bit link --------------------------------------------------------------------------

// A frame's or mesh's run in the model's change words: the base record's descriptor and the live
// word that holds the run's first bit. A run counts as set when that first bit is set.
struct MV1ChangeLink {
    MV1ChangeBits* bits;
    unsigned int* word;
};

inline bool MV1ChangeLinkIsSet(const MV1ChangeLink* link)
{
    return (*link->word & link->bits->firstMask) != 0;
}

// ---- draw state -------------------------------------------------------------------------------

// What the setters change on a model, frame or mesh, and (for frames and meshes) what the draw-state
// refresh combines down the frame tree. Colour scales are RGBA.
struct MV1DrawState {
    unsigned char visible;
    unsigned char colorScaleOn;      // the colour scales differ from 1
    float diffuseScale[4];
    float ambientScale[4];
    float specularScale[4];
    float emissiveScale[4];
    float opacity;
};

// ---- instance records -------------------------------------------------------------------------

struct MV1Frame {
    HandleValue modelHandle;         // owning Model
    Model* model;
    int siblingIndex;                // position among its siblings (or among the top-level frames)
    MV1FrameBase* base;
    MV1Frame* parent;                // null when there is none
    MV1Frame* firstChild;
    MV1Frame* nextSibling;
    MV1Frame* prevSibling;
    int childCount;
    MV1Frame** children;             // this frame's run of the Model's frame table; null without children

    MV1ChangeLink matrixChange;      // matrix run (frame and every frame below it)

    MV1MatrixSlot worldMatrix;       // active precision; frame matrices
    unsigned char worldMatrixNotIdentity;  // the matrix may carry scale
    unsigned char d3d9WorldMatrixValid;    // the Direct3D 9 back-end's 4x4 copy is current
    KitMatrix d3d9WorldMatrix;

    int texCoordTransformOn;         // 0; nothing changes it, drawing reads it
    KitMatrix texCoordTransform;     // identity

    MV1MatrixSlot** skinBoneMatrices;  // this frame's run of the Model's skin-bone matrix pointers,
                                       // parallel to the base frame's bone references; null without

    unsigned char refMeshValid[MV1_REF_MESH_VARIANTS];  // reference meshes
    MV1RefMesh* refMeshes[MV1_REF_MESH_VARIANTS];
    unsigned char collisionValid;    // collision grid
    MV1CollGrid* collisionGrid;

    MV1Mesh* firstMesh;              // null when the base frame has none
    MV1Shape* firstShape;            // null when the base frame has none
    unsigned char shapesChanged;

    MV1ChangeLink drawChange;        // draw run (frame, frames and meshes below it)
    MV1DrawState ownDraw;            // as set on the frame
    MV1DrawState effectiveDraw;      // combined down the frame tree by the draw-state refresh
    unsigned char semiTransDecided;  // drawing's semi-transparency cache
};

// One position and one normal per mesh vertex, the work area of a mesh with shapes.
struct MV1ShapeMeshVertex {
    KitVector position;
    KitVector normal;
};

struct MV1Mesh {
    MV1Frame* frame;
    MV1MeshBase* base;
    MV1Material* material;
    MV1ChangeLink drawChange;        // the mesh's single draw bit
    MV1DrawState ownDraw;
    MV1DrawState effectiveDraw;      // combined with the frame's by the draw-state refresh
    unsigned char semiTransDecided;
    unsigned char semiTransparent;
    MV1ShapeMeshVertex* shapeVertexWork;  // this mesh's run; set only when the base mesh has shapes
    MV1TriList* firstTriList;
    int blendModeOverride;           // -1: the material's
    int blendParamOverride;          // -1: the material's
};

struct MV1TriList {
    MV1Mesh* mesh;
    MV1TriListBase* base;
    void* shapeVertices;             // this list's slice of the shape vertex work of its type; null
                                     // unless its mesh has shapes
    void** backEnd;                  // points at backEndWords
    void* backEndWords[2];           // the back-ends keep the per-instance device buffer here
};

struct MV1Shape {
    MV1Frame* frame;
    MV1ShapeFrameBase* base;         // one shape-frame record (a frame's named morph target)
    float weight;                    // 0; the shape updates add the bound animations' weights to it
};

struct MV1Material {
    MV1MaterialBase* base;
    // Copies of the base material's drawable values, taken when the instance is made.
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
    int diffuseLayerCount;
    MV1MaterialLayer diffuseLayers[MV1_MAX_LAYERS];
    int specularLayerCount;
    MV1MaterialLayer specularLayers[MV1_MAX_LAYERS];
    int diffuseGradTexture;          // negative: the built-in ramps or none
    int specularGradTexture;
    int sphereMapTexture;
    int diffuseGradBlend;
    int specularGradBlend;
    int sphereMapBlend;
    float outlineWidth;              // model units
    float outlineMinWidth;           // pixels
    float outlineColor[4];
    int alphaTestEnable;
    int alphaTestFunction;
    int alphaTestReference;
    int blendMode;
    int blendParam;
};

struct MV1Texture {
    MV1TextureBase* base;
    // The names point at the base texture's strings until the texture gets images of its own.
    char* alphaFileName;
    KitWChar* wideAlphaFileName;
    void* alphaFileData;
    int alphaFileSize;
    char* colorFileName;
    KitWChar* wideColorFileName;
    void* colorFileData;
    int colorFileSize;
    int reserved;
    int ownSemiTransparent;          // the own images' semi-transparency
    int bumpMap;
    float bumpScale;
    int ownImages;                   // 0: draw with the base texture
    int ownGraph;                    // -1: draw with the base texture's graph
    int ignoreOwnGraph;
    // Copied unchanged from the base texture.
    int userGraphFlag;
    int userGraphHandle;
    int userGraphSemiTransparent;
    int userGraphReserved[2];
    int addressU;
    int addressV;
    float scaleU;
    float scaleV;
    int filterMode;
    int imageOption1;
    int imageOption2;
};

// Physics links: a rigid body's and a joint's objects in the physics world. The two transforms are
// the physics library's transform layout (a 3x3 basis of three padded rows, then the origin; 16
// floats, 16-byte aligned), which the physics code reads and writes as its own type.
struct MV1BodyLink {
    int state;                       // 0 once the body is made; release handles only those
    void* collisionShape;
    void* rigidBody;
    alignas(16) float localTransform[16];
    alignas(16) float inverseLocalTransform[16];
    void* motionState;
};

struct MV1JointLink {
    int state;                       // 0 once the constraint is made
    void* constraint;
};

struct MV1RigidBody {
    MV1RigidBodyBase* base;
    MV1Frame* frame;                 // the instance frame of the base record's frame
    MV1BodyLink link;
};

struct MV1Joint {
    MV1JointBase* base;
    MV1JointLink link;
};

// ---- the Model record -------------------------------------------------------------------------

struct Model {
    HandleHeader header;

    void* block;                     // the one allocation of the instance arrays; null until made

    Model* prevInstance;             // instances of the same ModelBase
    Model* nextInstance;

    HandleValue baseHandle;
    ModelBase* base;

    unsigned int* drawChangeWords;   // one bit per frame and per mesh
    unsigned int* matrixChangeWords; // one bit per frame; bit 0 also stands for the model itself
    int drawChangeBytes;
    int matrixChangeBytes;

    KitVectorD position;             // world units

    int rotationMode;                // 0: three angles about X, Y and Z (the only mode)
    KitVector rotation;              // radians

    KitVector scale;

    unsigned char matricesValid;     // clear: the matrices must be recomputed

    MV1MatrixSlot worldMatrix;       // active precision
    unsigned char worldMatrixNotIdentity;

    MV1Frame* frames;
    int topFrameCount;
    MV1Frame** topFrames;            // the frame table: top-level frames first, then each frame's children

    MV1MatrixSlot** skinBoneMatrixPtrs;  // per entry of the ModelBase bone-reference list
    MV1MatrixSlot* skinBoneMatrices;     // per skin bone, 16-byte aligned
    int packDrawCount;                   // pack draw: instances queued in the matrices below
    MV1Matrix3x4F* packDrawMatrices;     // instance limit x matrices per instance
    int packDrawCapacity;                // instances the matrices above hold (sized when made)
    MV1ShapeMeshVertex* shapeMeshVertexWork;

    unsigned char shapesChanged;
    unsigned char shapesDisabled;

    MV1RigidBody* rigidBodies;
    MV1Joint* joints;

    MV1TriList* triLists;
    MV1Mesh* meshes;
    MV1Shape* shapes;
    MV1Material* materials;
    MV1Texture* textures;
    int texturesSeparate;            // the texture array is an allocation of its own

    void* shapeVertexWork[MV1_VERTEX_TYPE_COUNT];  // per triangle-list vertex type

    unsigned char refMeshValid[MV1_REF_MESH_VARIANTS];  // reference meshes
    MV1RefMesh* refMeshes[MV1_REF_MESH_VARIANTS];

    unsigned char collisionValid;    // collision grid
    MV1CollGrid* collisionGrid;

    // Animation binding: slots in use, capacity, the slot array (one allocation with the blend
    // table, capacity x frames cells, frame-major) and whether every bound slot is evaluated.
    int animSlotCount;
    int animSlotCapacity;
    MV1AnimSlot* animSlots;
    MV1AnimBlendCell* animBlendTable;
    unsigned char animsEvaluated;

    MV1DrawState draw;
    unsigned char semiTransDecided;
    unsigned char premultipliedAlpha;  // blend modes 1 and 2 draw premultiplied

    int meshPassOff;                 // draw only the outlines
    int outlineOff;
    int depthTest;
    int depthWrite;
    int depthFunction;               // Direct3D numbering
    int depthBias;
    unsigned char wireframe;
    int maxAnisotropy[MV1_MODEL_SAMPLERS];

    float gravity;                   // physics gravity along Y, from the ModelBase
    MV1PhysicsWorld* physicsWorld;
};

// ---- making, measuring and freeing ------------------------------------------------------------

// Fills the freshly created Model `modelHandle` from the loaded ModelBase `baseHandle`. `queued` is
// 1 when called from a background load: the Model's own pending load is then not held against it.
// 0, or -1 for a bad handle or no memory (nothing linked then).
int MV1MakeModel(HandleValue modelHandle, HandleValue baseHandle, int queued);

// Computes the model, frame and mesh boxes into the ModelBase records, once per ModelBase, and
// copies the model box into the outputs that are given. 0, or -1 for a bad handle.
int MV1ComputeModelBounds(HandleValue modelHandle, KitVector* outMax, KitVector* outMin, int queued);

// Fills a triangle list's shape vertices from its base list.
int MV1InitShapeTriListVertices(MV1TriList* list);

// ---- change bits ------------------------------------------------------------------------------

// Fills `out` for a run of `count` bits from bit `firstBit`. With null `maskWords` returns the
// number of words the run touches (the sizing pass); otherwise fills the mask words and returns 0
// (the word count when `count` is 0).
int MV1MakeChangeBitRange(MV1ChangeBits* out, unsigned int* maskWords, int firstBit, int count);
// Sets the run in the live words; a run whose first bit is set counts as set and is left alone.
void MV1SetChangeFlags(MV1ChangeLink* link);
// Clears the run in the live words.
void MV1ClearChangeFlags(MV1ChangeLink* link);

// ---- setters and queries ----------------------------------------------------------------------

// Each returns 0, or -1 for an invalid or still-loading handle (or a material index out of range).
// A setter given the value already stored changes nothing and returns 0.
int MV1SetOutlineThickness(HandleValue modelHandle, int materialIndex, float width);   // model units
int MV1SetOutlineMinPixels(HandleValue modelHandle, int materialIndex, float width);   // pixels
int MV1PlaceModel(HandleValue modelHandle, const KitVector* position);
int MV1SetModelEulerAngles(HandleValue modelHandle, const KitVector* angles);          // radians
int MV1CountMaterials(HandleValue modelHandle);
int MV1CountBaseMaterials(HandleValue baseHandle);

// ---- operations of other pieces that making and freeing call ------------------------------------
// (the matrix update and unbinding are in ModelAnim.h)

int MV1ReleaseRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly);  // frame -1: model
int MV1ReleaseCollisionGrid(HandleValue modelHandle, int frameIndex);                             // frame -1: model
int MV1BuildModelPhysics(Model* model);
int MV1ReleaseModelPhysics(Model* model);
// Draws the pending pack-draw instance, if any.
int MV1FlushPendingPack(void);
extern Model* MV1PendingPackModel;
