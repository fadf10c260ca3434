// The asset generator: makes the mascot's whole media/ folder from code (three characters, three
// props, their textures and the loading-screen images). Every byte follows from the code alone, so
// two runs write identical files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/AssetMath.h"
#include "tools/mv1writer/Mv1Writer.h"

// ---- the whole folder ------------------------------------------------------------------------

// Writes media/ under `outDir` (which must exist): model1..3, item1..3, load. 0, or -1 with a line
// on stderr naming what could not be written.
int AssetWriteMedia(const std::string& outDir);

// ---- images --------------------------------------------------------------------------------------

struct AssetImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // row by row from the top, four bytes a pixel
};

// Every file of the folder as (relative path, bytes), in a fixed order.
struct AssetFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> AssetEncodePng(const AssetImage& image);
std::vector<uint8_t> AssetEncodeBmp24(const AssetImage& image);  // bottom-up, no alpha

AssetImage AssetMakeTitleImage();            // 420 x 250
AssetImage AssetMakeLoadingIcon(int which);  // 1 walking, 2 done, 3 surprised; 128 x 128

// ---- characters ----------------------------------------------------------------------------------

// Skeleton of the generator: bones in parent-first order with their bind position in model space;
// every bone's bind orientation is the identity, so a bone's local rest translation is its position
// minus its parent's.
struct AssetBone {
    std::string name;
    int parent = -1;
    V3 world;
    V3 tip;  // end of the bone's segment (weights measure the distance to it)
};

struct AssetPose {
    std::vector<Quat> local;  // one per bone
    V3 rootOffset;            // added to the hips' rest translation
    float blink = 0;          // weight of the blink shape
};

struct AssetCharacter;  // the document under construction and its skeleton (AssetCharacter.cpp)

// Animation numbers the program plays (0 stand ... 10 dangle) and their loop lengths in frames at
// 30 per second.
enum { kAssetAnimCount = 11 };
// Keys are stored every other frame (every length is even) and the program interpolates between
// them; the run, whose legs sweep fastest, keeps a key on every frame so its planted foot stays put.
enum { kAssetKeyStep = 2 };
inline int AssetKeyStep(int anim) { return anim == 2 ? 1 : kAssetKeyStep; }
int AssetAnimLength(int character, int anim);

// Walking speeds of the in-place cycles in model units per frame (0 for the other animations).
float AssetAnimSpeed(int anim);

// Builds character `index` (0, 1, 2) and writes its model and textures into `files` under
// "media/model<index+1>/".
int AssetBuildCharacter(int index, std::vector<AssetFile>* files);
// Builds the three props into "media/item1..3/".
int AssetBuildProps(std::vector<AssetFile>* files);

// For the props and the tests: the world placement (position and rotation in the character's model
// space) of a bone of character `index` playing `anim` at frame `time`.
struct AssetPlacement {
    V3 position;
    Quat rotation;
};
AssetPlacement AssetBonePlacement(int index, int anim, float time, const char* bone);

// Makes the character's document without writing anything (the preview tool poses it).
Mv1WriterModel AssetCharacterDocument(int index);

// Makes prop `prop`'s document (0 and 2 the phones, 1 the book).
Mv1WriterModel AssetPropDocument(int prop);
