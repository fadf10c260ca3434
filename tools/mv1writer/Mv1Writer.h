// MV1 writer: a model document of plain records (frames with their vertex data, meshes, triangle
// lists, materials, textures, lights, skin bones, animation sets, shapes, physics) and the serialiser
// that turns it into the byte layout model/ModelReader reads. Build-time only: the asset generator
// and the model tests make their files with it; never part of the program.
//
// The document holds what a file stores and nothing the reader derives: no triangle-list vertex
// arrays, mesh faces, outline index lists, frame matrices or expanded key data. Counts, totals,
// links (parents, children, siblings, chains), change-bit runs, the bone-user list, the vertex
// flag words, a mesh's has-shapes and not-opaque-colours flags and the packing headers (unless
// given) are derived from the document by the serialiser, so they always agree with the data.
// An empty run is written as offset 0, except a track's key sets, which the reader finds by their
// distance from the first key set: there the offset is where the run would start.
//
// Records refer to each other by index into the document's arrays. The file keeps every kind of
// record in index order and several kinds in runs, so the document must already be in that order:
// meshes by frame, triangle lists by mesh, skin bones by frame, shape frames by frame (each
// non-decreasing), and every frame's parent before the frame. The serialiser refuses anything else
// (-1, one log line) rather than reorder and renumber behind the caller's back.
//
// Names are UTF-8 in the document; the file's string table is UTF-8 or code page 932 as the options
// choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Frame flags word (file frame +132) -------------------------------------------------------
enum {
    MV1W_FRAME_VISIBLE = 1,        // the instance frame starts visible
    MV1W_FRAME_IGNORE_PARENT = 2,  // follows the model's world matrix instead of its parent's
    MV1W_FRAME_PRE_ROTATION = 4,   // preRotation is used
    MV1W_FRAME_POST_ROTATION = 8,  // postRotation is used
};

// ---- Geometry ----------------------------------------------------------------------------------

struct Mv1WriterWeight {
    int slot = -1;       // index into the frame's boneRefs
    float weight = 0.0f;
};

struct Mv1WriterPosition {
    float position[3] = {0, 0, 0};
    std::vector<Mv1WriterWeight> weights;  // at most the frame's weights per position
};

struct Mv1WriterNormal {
    float normal[3] = {0, 0, 0};
    float tangent[3] = {0, 0, 0};   // stored only with Mv1WriterFrameEncoding::tangents
    float binormal[3] = {0, 0, 0};  // likewise
};

// How a frame's vertex data is stored. Defaults are exact (floats) except the weights, which go
// through 16 bits.
struct Mv1WriterFrameEncoding {
    bool quantisedPositions = false;  // u16 per coordinate over the frame's box (vertex flag 4)
    int normalFormat = 3;             // 0 none in the file, 1 signed bytes, 2 i16, 3 floats
    bool tangents = false;            // nine values per normal (vertex flag 64)
    bool wideBoneSlots = false;       // u16 slots (vertex flag 16); forced when a slot is above 254
    bool wideWeights = true;          // u16 weights (vertex flag 32), else u8
};

struct Mv1WriterFrame {
    std::string name;
    int parent = -1;  // frame index, lower than this frame's own; -1 for a root frame
    float translation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[3] = {0, 0, 0};  // radians
    int rotationOrder = 0;          // 0..5
    float quaternion[4] = {0, 0, 0, 1};
    float preRotation[3] = {0, 0, 0};
    float postRotation[3] = {0, 0, 0};
    uint32_t flags = MV1W_FRAME_VISIBLE;  // stored as given (MV1W_FRAME_*)
    int noViewTest = 0;                   // non-zero: drawing never culls this frame
    int reserved48 = 0, reserved52 = 0;   // copied by the reader
    int light = -1;                       // light index or -1
    float smoothingAngle = 1.5620697f;    // normal smoothing angle in radians
    int vertexDataFlag = 1;               // the reader's face-normal pass handles only non-zero frames
    int maxWeightsPerPosition = 0;        // 0: the largest weight count of the positions
    std::vector<int> boneRefs;            // skin-bone indices, in slot order
    std::vector<Mv1WriterPosition> positions;
    std::vector<Mv1WriterNormal> normals;  // with normalFormat 0 only their count is stored
    Mv1WriterFrameEncoding encoding;
};

struct Mv1WriterMeshVertex {
    int position = 0;  // index into the frame's positions
    int normal = 0;    // index into the frame's normals
    uint32_t diffuse = 0xFFFFFFFFu;  // stored as given; alpha in bits 24..31
    uint32_t specular = 0;
    bool outlineOff = false;  // with Mv1WriterMesh::outlineBits: this vertex draws no outline
    float uv[8][2] = {};      // the first uvSetCount sets are stored
};

// Index widths: -1 picks the narrowest width that holds every value; 0..3 force a width
// (0 none (all values 0), 1 u8, 2 u16, 3 u32).
struct Mv1WriterMeshEncoding {
    int positionIndexWidth = -1;
    int normalIndexWidth = -1;
    bool packedUvs = false;      // u16 per coordinate, value / 65535 (vertex flag 16); 0..1 only
    int sharedColours = -1;      // -1: shared when all vertices agree; 0 never; 1 always (flag 32)
};

struct Mv1WriterMesh {
    int frame = 0;
    int material = 0;
    int useVertexDiffuse = 0;
    int useVertexSpecular = 0;
    uint8_t visible = 1;
    uint8_t cullMode = 1;  // 0 none, 1 and 2 the two windings
    int uvSetCount = 1;    // 0..8
    int uvFloatsPerSet = 2;  // stored as given; the data always holds (u, v) pairs
    bool outlineBits = false;  // store per-vertex outline bits (vertex flag 64)
    std::vector<Mv1WriterMeshVertex> vertices;
    Mv1WriterMeshEncoding encoding;
};

enum {
    MV1W_VERTEX_NO_SKIN = 0,
    MV1W_VERTEX_4_BONES = 1,
    MV1W_VERTEX_8_BONES = 2,
    MV1W_VERTEX_FREE_BONES = 3,
    MV1W_MAX_LIST_BONES = 54,
};

struct Mv1WriterTriList {
    int mesh = 0;
    int vertexType = MV1W_VERTEX_NO_SKIN;
    std::vector<int> boneSlots;  // types 1 and 2: frame bone-reference slots, at most 54
    int maxBonesPerVertex = 0;   // type 3
    std::vector<int> vertexMap;  // mesh vertex of each list vertex (at most 65535)
    std::vector<uint16_t> indices;  // three per triangle, into the list's vertices
    int mapWidth = -1;    // -1 narrowest; 0 u8, 1 u16, 2 u32
    int indexWidth = -1;  // -1 narrowest; 0 u8, 1 u16
};

// ---- Materials, textures, lights, skin bones ---------------------------------------------------

struct Mv1WriterLayer {
    int texture = -1;
    int blend = 0;
};

struct Mv1WriterMaterial {
    std::string name;
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float emissive[4] = {0, 0, 0, 1};
    float power = 0.0f;
    std::vector<Mv1WriterLayer> diffuseLayers;   // at most 8 each
    std::vector<Mv1WriterLayer> specularLayers;
    std::vector<Mv1WriterLayer> normalLayers;
    int alphaTestEnable = 0;     // material +676
    int alphaCompare = 0;        // +680, 1..8 when enabled
    int alphaReference = 0;      // +684, 0..255
    int blendMode = 0;
    int blendParam = 255;
    // Toon record: written only when hasToon; without it the reader supplies its defaults.
    bool hasToon = false;
    int type = 0;
    int diffuseGradTexture = -1;  // -1 and -2 name the built-in ramps
    int specularGradTexture = -1;
    int diffuseGradBlend = 2;
    int specularGradBlend = 1;
    float outlineWidth = 0.0f;
    float outlineColour[4] = {0, 0, 0, 1};
    float outlineMinWidth = 0.0f;
    bool hasSphereMap = false;
    int sphereMapBlend = 2;
    int sphereMapTexture = -1;
};

struct Mv1WriterTexture {
    std::string name;
    std::string colourFile;  // empty: none
    std::string alphaFile;   // empty: none
    int bumpMap = 0;
    float bumpScale = 1.0f;
    int addressU = 1, addressV = 1;
    int filter = 0;
    uint8_t imageOptions = 0;  // bits 0 and 1
    float scaleU = 1.0f, scaleV = 1.0f;  // stored (with flag bit 2) only when not (1, 1)
};

struct Mv1WriterLight {
    std::string name;
    int reserved16 = 0, reserved20 = 0;
    float colours[3][4] = {};
    uint32_t values[7] = {};  // copied words
};

struct Mv1WriterSkinBone {
    int frame = 0;         // the frame whose run of skin bones holds this bone
    int reserved12 = 0;    // copied by the reader
    float offset[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // 3x4, row by row
    int pureTranslation = 0;
};

// ---- Animation ----------------------------------------------------------------------------------

enum {
    MV1W_KEY_QUATERNION = 0,   // 4 floats
    MV1W_KEY_VECTOR = 1,       // 3 floats
    MV1W_KEY_MATRIX = 2,       // 12 floats
    MV1W_KEY_FLOAT = 5,        // 1 float
    MV1W_KEY_QUATERNION7 = 7,  // 4 floats
    MV1W_TARGET_SHAPE = 18,
};

enum {
    MV1W_TIMES_SINGLE = 0,      // one key at start 0, step 1; no count, no times (flag 1)
    MV1W_TIMES_FIXED_STEP = 1,  // startTime + i * stepTime (flag 8)
    MV1W_TIMES_FLOAT = 2,       // one float per key
    MV1W_TIMES_PACKED = 3,      // one u16 per key over a packing header (flag 128)
};

enum {
    MV1W_VALUES_FLOAT = 0,
    MV1W_VALUES_PACKED = 1,          // u16 over a packing header (flag 256)
    MV1W_VALUES_ANGLE_SIGNED = 2,    // u16 over -pi..pi (flags 256 | 512); vector and float keys
    MV1W_VALUES_ANGLE_UNSIGNED = 3,  // u16 over 0..2pi (flags 256 | 1024); vector and float keys
};

struct Mv1WriterKeySet {
    uint8_t type = MV1W_KEY_VECTOR;
    uint8_t target = 0;
    int shapeIndex = 0;  // target 18: the shape frame's place among its frame's shape frames
    int keyCount = -1;   // -1: from times (explicit forms) or values (fixed step)
    int timeForm = MV1W_TIMES_FLOAT;
    float startTime = 0.0f;  // fixed step
    float stepTime = 1.0f;   // fixed step
    std::vector<float> times;   // float and packed forms, one per key
    std::vector<float> values;  // keys one after another (none for a packed matrix key set)
    int valueForm = MV1W_VALUES_FLOAT;
    int countWidth = 0;  // 0 narrowest, else 1, 2 or 4 bytes
    bool floatStepFields = false;  // fixed step: store start and step as floats even when whole
    // Packing headers (base byte, scale byte). autoPacking picks the finest header that covers
    // the data; otherwise the given bytes are used.
    bool autoPacking = true;
    uint8_t timeBase = 0x80, timeScale = 0x01;
    uint8_t valueBase = 0x80, valueScale = 0x01;
};

struct Mv1WriterTrack {
    int frame = 0;
    int reserved12 = 0, reserved16 = 0;  // copied by the reader
    std::vector<Mv1WriterKeySet> keySets;
};

enum {
    MV1W_ANIM_ADDITIVE = 1,
    MV1W_ANIM_MATRIX_EVAL = 2,
    MV1W_ANIM_FLAG2 = 4,
};

struct Mv1WriterAnimSet {
    std::string name;
    float totalTime = 0.0f;
    uint32_t flags = 0;  // MV1W_ANIM_*
    std::vector<Mv1WriterTrack> tracks;
};

// ---- Shapes and physics --------------------------------------------------------------------------

struct Mv1WriterShapeVertex {
    int meshVertex = 0;
    float position[3] = {0, 0, 0};  // difference
    float normal[3] = {0, 0, 0};    // difference
};

// One mesh's part of a morph target; the mesh must belong to the shape frame's frame.
struct Mv1WriterShape {
    int mesh = 0;
    std::vector<Mv1WriterShapeVertex> vertices;
};

// A morph target of a frame ("shape frame" record).
struct Mv1WriterShapeFrame {
    std::string name;
    int frame = 0;
    std::vector<Mv1WriterShape> shapes;
};

struct Mv1WriterRigidBody {
    std::string name;
    int frame = 0;
    int group = 0;
    int mask = 0xFFFF;
    int shape = 0;  // 0 sphere, 1 box, 2 capsule
    float size[3] = {1, 1, 1};
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float mass = 1.0f, linearDamping = 0.0f, angularDamping = 0.0f, restitution = 0.0f, friction = 0.5f;
    int physicsType = 0;
    uint32_t reserved = 0;  // the last of the nineteen values, copied
};

struct Mv1WriterJoint {
    std::string name;
    int bodyA = 0, bodyB = 0;
    // position, rotation, linear lower, linear upper, angular lower, angular upper limits, linear and
    // angular spring stiffness
    float values[8][3] = {};
};

// ---- The document --------------------------------------------------------------------------------

struct Mv1WriterModel {
    uint32_t modelFlags = 0;
    uint8_t sortMeshesByMaterial = 0;
    std::vector<Mv1WriterFrame> frames;
    std::vector<Mv1WriterMesh> meshes;
    std::vector<Mv1WriterTriList> triLists;
    std::vector<Mv1WriterMaterial> materials;
    std::vector<Mv1WriterTexture> textures;
    std::vector<Mv1WriterLight> lights;
    std::vector<Mv1WriterSkinBone> skinBones;
    std::vector<Mv1WriterAnimSet> animSets;
    std::vector<Mv1WriterShapeFrame> shapeFrames;  // a shape section is written when not empty
    bool hasPhysics = false;
    float gravity = -9.8f;
    std::vector<Mv1WriterRigidBody> rigidBodies;
    std::vector<Mv1WriterJoint> joints;
};

struct Mv1WriteOptions {
    bool utf8Strings = false;   // string table in UTF-8 (header +249 = 1), else code page 932
    bool compress = true;       // LZ-pack the body; false stores it as literals (still a valid block)
    int level = 6;              // LZ level, 1..9
    bool boneUserOffsets = true;  // false leaves the bone-user list for the reader to build
};

// Where the serialiser put every record inside the image (offsets from the image start, which is
// the file's first byte as if the body were stored unpacked). Tests patch images with it.
struct Mv1WriterLayout {
    uint32_t stringTable = 0, stringTableSize = 0;
    uint32_t changeTable[2] = {0, 0}, changeTableSize[2] = {0, 0};  // [MV1_CHANGE_TABLE_DRAW / _MATRIX]
    uint32_t boneRefList = 0, boneUserList = 0;
    std::vector<uint32_t> frames, frameVertexData, frameShapeLists;
    std::vector<uint32_t> meshes, meshVertexData;
    std::vector<uint32_t> triLists, triListData;
    std::vector<uint32_t> materials, toonRecords;  // toonRecords[i] 0 without a toon record
    std::vector<uint32_t> textures, lights, skinBones;
    std::vector<uint32_t> animSets, tracks, keySets, keyData;  // tracks and key sets flattened
    uint32_t shapeSection = 0;
    std::vector<uint32_t> shapeFrames, shapes, shapeVertices;
    uint32_t physicsSection = 0;
    std::vector<uint32_t> rigidBodies, joints;
};

// Builds the image: "MV11" and the header at 0, then every record; offsets count from byte 0.
// `layout` may be null. Returns 0, or -1 (with a log line) for a document the format cannot hold.
int Mv1BuildModelImage(const Mv1WriterModel& model, const Mv1WriteOptions& options, std::vector<uint8_t>* image,
                       Mv1WriterLayout* layout);
// Wraps an image into a file: the magic, then bytes 4.. of the image as one LZ block.
int Mv1PackModelImage(const std::vector<uint8_t>& image, const Mv1WriteOptions& options, std::vector<uint8_t>* outFile);
// Both steps. Returns 0 or -1.
int Mv1WriteModel(const Mv1WriterModel& model, std::vector<uint8_t>* outFile, const Mv1WriteOptions& options);
// Writes the file to `path` (UTF-8). Returns 0 or -1.
int Mv1WriteModelFile(const Mv1WriterModel& model, const char* path, const Mv1WriteOptions& options);

// A block of literal tokens only: valid for the decoder, no packing. Exposed for tests.
std::vector<uint8_t> Mv1MakeStoredLzBlock(const uint8_t* data, size_t size);

// Packing headers of key data: the value of a base byte and of a scale byte, exactly as the reader
// computes them, and the finest header pair whose range covers [minValue, maxValue] (-1 when none).
float Mv1PackingBase(uint8_t baseByte);
float Mv1PackingScale(uint8_t scaleByte);
int Mv1ChoosePackingHeader(float minValue, float maxValue, uint8_t* baseByte, uint8_t* scaleByte);

// Floats per key of a key type when stored as plain floats (0 for types the reader skips).
int Mv1KeyFloatsPerKey(int type);
