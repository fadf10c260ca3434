// Model textures: reading a texture's colour and alpha image files into memory (kept for restoring),
// building the texture image from them (alpha merged, bump heights turned into a normal map, sides
// made powers of two within the device limit, the optional half turn), and the four built-in
// textures: white and black fallbacks and the two toon gradation ramps. After the device has been
// re-created, MV1RestoreTextures makes every model texture again from the kept file bytes.
#pragma once

#include "model/ModelCore.h"
#include "platform/core/kit_image.h"

// The built-in images, stored as run-length-encoded TGA files with the TGA 2.0 footer.
extern const unsigned char MV1WhiteTgaImage[84];       // 8x8, 32 bits, white, alpha 255
extern const unsigned char MV1BlackTgaImage[76];       // 8x8, 24 bits, black
extern const unsigned char MV1StepRampTgaImage[172];   // 256x8, 24 bits, four greys 0, 0x55, 0xAA, 0xFF

// Reads the texture's images and makes its graph. Outputs: the colour and alpha file bytes and
// sizes (kit_alloc blocks that the caller keeps; no alpha bytes when there is no alpha image), the
// graph handle (-1 on failure), the semi-transparent flag and the built-in-colour-used flag (the
// colour file could not be read and the built-in white image stands in). The four optional path
// outputs (may be null) receive the two image paths relative to `folder`, narrow (code page 932)
// and wide, as new kit_alloc strings. `colorPath` and `alphaPath` are full paths or null. With
// `dataGiven` the colour and alpha bytes already in the outputs are used and no file is read (the
// caller keeps owning them). 0, or -1 (logged) when the model must fail. A block-compressed
// image cannot be turned: with `option1` it loads unturned, with one log line.
int MV1LoadTextureImages(void** colorData, int* colorSize, void** alphaData, int* alphaSize, int* graphHandle,
                         int* semiTransparent, int* builtinColorUsed, char** colorRelative, KitWChar** colorRelativeWide,
                         char** alphaRelative, KitWChar** alphaRelativeWide, const KitWChar* colorPath,
                         const KitWChar* alphaPath, const KitWChar* folder, int bumpMap, float bumpScale, int option1,
                         int option2, const MV1TextureFileFuncs* fileFuncs, int dataGiven, int setupValue, int async);

// Builds the texture's colour image and, with alpha bytes, its alpha image of the same size. Either
// byte block may be null. 0, or -1 (logged as "Error 1" to "Error 8") with both images empty.
int MV1CreateTextureColorBaseImage(BaseImage* color, BaseImage* alpha, const void* colorData, int colorSize,
                                   const void* alphaData, int alphaSize, int bumpMap, float bumpScale, int option1);

// Reads a whole file into a kit_alloc block; when the path cannot be opened, the bare file name is
// tried in the current folder. 0 or -1.
int MV1LoadFileToMemory(const KitWChar* path, void** data, int* size);

// The graph of built-in ramp -1 (four steps) or -2 (smooth), made on first use; -1 for any other
// number or when it cannot be made.
int MV1GetBuiltInRampTexture(int number);
int MV1CreateSmoothRampTexture(void);
// Makes the white and the black fallback textures (those not made yet).
void MV1CreateFallbackTextures(void);
// After the device was re-created: the built-ins that survived and every model texture are made
// again. 0, or -1 when the model system's handle types are not set up.
int MV1RestoreTextures(void);
int MV1RestoreSmoothRampTexture(int handle);
