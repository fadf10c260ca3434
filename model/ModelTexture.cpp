// Model textures (see ModelTexture.h). A texture file that cannot be read never fails its model:
// the built-in white image stands in. The file bytes stay with the texture, so that a re-created
// device is served without reading any file again.
#include "model/ModelTexture.h"

#include <cstdint>
#include <cstdio>

#include "model/ModelInstance.h"
#include "model/ModelReader.h"
#include "platform/core/kit_file.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

// ---- the built-in images ------------------------------------------------------------------------
// Each scan line is its own run-length packets (0x80 | count - 1, then one pixel in B, G, R(, A)),
// followed by the TGA 2.0 footer: no extension or developer area, then the signature.

#define MV1_TGA_FOOTER 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', \
                       'L', 'E', '.', 0
#define MV1_WHITE_ROW 0x87, 0xFF, 0xFF, 0xFF, 0xFF
#define MV1_BLACK_ROW 0x87, 0x00, 0x00, 0x00
#define MV1_RAMP_ROW 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF

const unsigned char MV1WhiteTgaImage[84] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8,
    MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW, MV1_WHITE_ROW,
    MV1_TGA_FOOTER};

const unsigned char MV1BlackTgaImage[76] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0,
    MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW, MV1_BLACK_ROW,
    MV1_TGA_FOOTER};

const unsigned char MV1StepRampTgaImage[172] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 24, 0,
    MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW, MV1_RAMP_ROW,
    MV1_TGA_FOOTER};

// ---- internal helpers ---------------------------------------------------------------------------

namespace {

uint8_t* MV1ImageRow(const BaseImage* image, int y)
{
    return static_cast<uint8_t*>(image->pixels) + (size_t)y * (size_t)image->pitch;
}

int MV1NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// Fails the images made so far and logs the step's number.
int MV1ColorImageFail(BaseImage* color, BaseImage* alpha, int step)
{
    kit_release_base_image(color);
    kit_release_base_image(alpha);
    kit_log_printf("MV1CreateTextureColorBaseImage : Error %d\n", step);
    return -1;
}

// Replaces `image` by a bilinear scale of it to width x height in the same format. 0 or -1.
int MV1ScaleImageTo(BaseImage* image, int width, int height)
{
    BaseImage scaled;
    if (kit_create_base_image_like(width, height, image, &scaled) != 0) return -1;
    if (kit_scale_blit_base_image(image, &scaled, 1) != 0) {
        kit_release_base_image(&scaled);
        return -1;
    }
    kit_release_base_image(image);
    *image = scaled;
    return 0;
}

// Sides that are not powers of two grow to the next ones, but never beyond half the device limit.
int MV1MakePowerOfTwo(BaseImage* image)
{
    const int w2 = MV1NextPowerOfTwo(image->width);
    const int h2 = MV1NextPowerOfTwo(image->height);
    if (w2 == image->width && h2 == image->height) return 0;
    const int limit = kit_max_texture_size / 2;
    const int width = limit > 0 && w2 > limit ? limit : w2;
    const int height = limit > 0 && h2 > limit ? limit : h2;
    return MV1ScaleImageTo(image, width, height);
}

// The bump heights (red channel) become a normal map of the same size; neighbours wrap around.
int MV1MakeNormalMap(BaseImage* color, float bumpScale)
{
    if (color->colorData.blockFormat != KIT_IMAGE_BLOCK_NONE) return -1;
    BaseImage normals;
    if (kit_create_xrgb_base_image(color->width, color->height, &normals) != 0) return -1;
    const float s = bumpScale < 1e-6f ? 1e-6f : bumpScale;
    const int w = color->width, h = color->height;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = MV1ImageRow(color, y);
        const uint8_t* below = MV1ImageRow(color, y + 1 < h ? y + 1 : 0);
        uint8_t* out = MV1ImageRow(&normals, y);
        for (int x = 0; x < w; ++x) {
            const int right = x + 1 < w ? x + 1 : 0;
            const float here = row[x * 4 + 2];
            const float dx = (row[right * 4 + 2] - here) / 255.0f;
            const float dy = (below[x * 4 + 2] - here) / 255.0f;
            const KitVector n = kit_vector_normalize_value(KitVector{-dx * s, -dy * s, s * s});
            out[x * 4 + 0] = (uint8_t)(int)((n.z + 1.0f) * 127.5f);
            out[x * 4 + 1] = (uint8_t)(int)((n.y + 1.0f) * 127.5f);
            out[x * 4 + 2] = (uint8_t)(int)((n.x + 1.0f) * 127.5f);
            out[x * 4 + 3] = 0;
        }
    }
    kit_release_base_image(color);
    *color = normals;
    return 0;
}

// A new kit_alloc copy of `size` bytes, or null.
void* MV1CopyBytes(const void* data, int size)
{
    void* copy = KIT_ALLOC((size_t)(size > 0 ? size : 1));
    if (copy && size > 0) kit_memory_copy(copy, data, (size_t)size);
    return copy;
}

// Reads one image file through the caller's functions (copied into a kit block) or from disk.
// 0; -1 when it cannot be read; -2 when the copy of what the functions read cannot be allocated.
int MV1ReadImageFile(const KitWChar* path, const MV1TextureFileFuncs* funcs, void** data, int* size)
{
    *data = nullptr;
    *size = 0;
    if (!funcs || !funcs->read) return MV1LoadFileToMemory(path, data, size);
    const size_t units = kit_wide_length(path);
    const int narrowBytes = (int)(units * 3 + 1);
    char* narrow = static_cast<char*>(KIT_ALLOC((size_t)narrowBytes));
    if (!narrow) return -1;
    int result = -1;
    void* buffer = nullptr;
    int bufferSize = 0;
    if (kit_convert_string_char_code(path, KIT_CHARCODE_UTF16LE, narrow, narrowBytes, kit_default_char_code()) >= 0 &&
        funcs->read(narrow, &buffer, &bufferSize, funcs->user) >= 0 && buffer && bufferSize >= 0) {
        *data = MV1CopyBytes(buffer, bufferSize);
        if (*data) {
            *size = bufferSize;
            result = 0;
        } else {
            result = -2;
        }
    }
    if (buffer && funcs->release) funcs->release(buffer, funcs->user);
    kit_free(narrow);
    return result;
}

// Reads a colour or alpha image named by the texture; a file that cannot be read gives a copy of
// the white image. 0, or -1 when not even the copy could be made (logged).
int MV1ReadNamedImage(const KitWChar* path, const MV1TextureFileFuncs* funcs, const char* allocError,
                      const char* readError, void** data, int* size, int* usedWhite)
{
    const int read = MV1ReadImageFile(path, funcs, data, size);
    if (read == 0) return 0;
    if (read == -2) kit_log_printf(allocError, path);
    kit_log_printf(readError, path);
    *data = MV1CopyBytes(MV1WhiteTgaImage, (int)sizeof(MV1WhiteTgaImage));
    if (!*data) {
        kit_log_printf("Load Texture Error : エラー回避用テクスチャを格納する領域の確保に失敗しました");
        return -1;
    }
    *size = (int)sizeof(MV1WhiteTgaImage);
    if (usedWhite) *usedWhite = 1;
    return 0;
}

// The colour path with "_a" before its extension: the last full stop found scanning back from the
// end (stopping at a colon or a back-slash), or the end when there is none. A new kit block or null.
KitWChar* MV1DeriveAlphaPath(const KitWChar* colorPath)
{
    const size_t length = kit_wide_length(colorPath);
    size_t dot = length;
    for (size_t i = length; i > 0; --i) {
        const KitWChar c = colorPath[i - 1];
        if (c == u':' || c == u'\\') break;
        if (c == u'.') {
            dot = i - 1;
            break;
        }
    }
    KitWChar* derived = static_cast<KitWChar*>(KIT_ALLOC((length + 3) * sizeof(KitWChar)));
    if (!derived) return nullptr;
    for (size_t i = 0; i < dot; ++i) derived[i] = colorPath[i];
    derived[dot] = u'_';
    derived[dot + 1] = u'a';
    for (size_t i = dot; i <= length; ++i) derived[i + 2] = colorPath[i];
    return derived;
}

// `path` relative to `folder` as new narrow (code page 932) and wide strings. 0 or -1.
int MV1MakeRelativePaths(const KitWChar* path, const KitWChar* folder, char** narrow, KitWChar** wide)
{
    const int chars = 2048;
    KitWChar* relative = static_cast<KitWChar*>(KIT_ALLOC(chars * sizeof(KitWChar)));
    if (!relative) return -1;
    int result = -1;
    if (kit_make_relative_path(path, folder, relative, chars) >= 0) {
        const size_t units = kit_wide_length(relative);
        *wide = static_cast<KitWChar*>(MV1CopyBytes(relative, (int)((units + 1) * sizeof(KitWChar))));
        *narrow = static_cast<char*>(KIT_ALLOC(units * 3 + 1));
        if (*wide && *narrow &&
            kit_convert_string_char_code(relative, KIT_CHARCODE_UTF16LE, *narrow, (int)(units * 3 + 1),
                                         kit_default_char_code()) >= 0) {
            result = 0;
        }
    }
    kit_free(relative);
    return result;
}

void MV1FreeString(char** narrow, KitWChar** wide)
{
    if (narrow && *narrow) {
        kit_free(*narrow);
        *narrow = nullptr;
    }
    if (wide && *wide) {
        kit_free(*wide);
        *wide = nullptr;
    }
}

// The load parameters of the built-in graphs: kit defaults, keying as given, set-up (32, 1, 0).
GraphLoadParams MV1BuiltInParams(int keying)
{
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    params.transparentKeying = keying;
    if (keying) params.transparentColor = 0xff00ff;
    kit_init_graph_setup_params(&params.setup, 32, 1, 0);
    return params;
}

// A built-in graph: the kit sets its variable back to -1 when it goes, and deletes it rather than
// restoring it when the device is re-created.
void MV1RegisterBuiltIn(int* variable)
{
    if (*variable < 0) return;
    kit_set_handle_reset_var(*variable, variable);
    kit_set_graph_discard_on_reset(*variable, 1);
}

int MV1MakeSmoothRampImage(BaseImage* image)
{
    if (kit_create_xrgb_base_image(256, 8, image) != 0) return -1;
    for (int y = 0; y < 8; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(MV1ImageRow(image, y));
        for (uint32_t i = 0; i < 256; ++i) row[i] = i * 0x010101u;
    }
    return 0;
}

// Rebuilds one texture's graph from its kept bytes into its own handle; a failure leaves the graph
// as the kit restored it.
void MV1RebuildTextureGraph(const GraphLoadParams* params, int graph, const void* colorData, int colorSize,
                            const void* alphaData, int alphaSize, int bumpMap, float bumpScale, int option1, int option2)
{
    if (graph <= 0 || (!colorData && !alphaData)) return;
    BaseImage color, alpha;
    kit_set_bmp32_zero_alpha_as_xrgb(option2);
    const int built =
        MV1CreateTextureColorBaseImage(&color, &alpha, colorData, colorSize, alphaData, alphaSize, bumpMap, bumpScale, option1);
    kit_set_bmp32_zero_alpha_as_xrgb(0);
    if (built != 0) return;
    GraphLoadParams own = *params;
    own.mipLevels = color.colorData.blockFormat != KIT_IMAGE_BLOCK_NONE ? color.mipLevels : -1;
    kit_create_graph_from_base_image(&own, 1, graph, &color, alphaData ? &alpha : nullptr, 1, 0);
    kit_release_base_image(&color);
    kit_release_base_image(&alpha);
}

}  // namespace

// ---- reading texture files ------------------------------------------------------------------------

int MV1LoadFileToMemory(const KitWChar* path, void** data, int* size)
{
    *data = nullptr;
    *size = 0;
    if (!path) return -1;
    KitFile file = kit_file_open(path, 0, 1, 0);
    if (!file) {
        KitWChar bare[512];
        if (kit_split_file_path(path, nullptr, bare, nullptr, 512) < 0 || !bare[0]) return -1;
        file = kit_file_open(bare, 0, 1, 0);
        if (!file) return -1;
    }
    int64_t length = -1;
    if (kit_file_seek(file, 0, SEEK_END) == 0) length = kit_file_tell(file);
    // Files of 2 GiB or more do not fit the size; they count as unreadable.
    if (length < 0 || length >= 0x7fffffff || kit_file_seek(file, 0, SEEK_SET) != 0) {
        kit_file_close(file);
        return -1;
    }
    void* bytes = KIT_ALLOC((size_t)(length > 0 ? length : 1));
    if (!bytes) {
        kit_file_close(file);
        return -1;
    }
    if (kit_file_read(bytes, (size_t)length, file) != (size_t)length) {
        kit_free(bytes);
        kit_file_close(file);
        return -1;
    }
    kit_file_close(file);
    *data = bytes;
    *size = (int)length;
    return 0;
}

int MV1LoadTextureImages(void** colorData, int* colorSize, void** alphaData, int* alphaSize, int* graphHandle,
                         int* semiTransparent, int* builtinColorUsed, char** colorRelative, KitWChar** colorRelativeWide,
                         char** alphaRelative, KitWChar** alphaRelativeWide, const KitWChar* colorPath,
                         const KitWChar* alphaPath, const KitWChar* folder, int bumpMap, float bumpScale, int option1,
                         int option2, const MV1TextureFileFuncs* fileFuncs, int dataGiven, int setupValue, int async)
{
    *graphHandle = -1;
    *semiTransparent = 0;
    *builtinColorUsed = 0;
    if (colorRelative) *colorRelative = nullptr;
    if (colorRelativeWide) *colorRelativeWide = nullptr;
    if (alphaRelative) *alphaRelative = nullptr;
    if (alphaRelativeWide) *alphaRelativeWide = nullptr;
    if (!dataGiven) {
        *colorData = nullptr;
        *colorSize = 0;
        *alphaData = nullptr;
        *alphaSize = 0;
    }
    BaseImage color = {}, alpha = {};

    if (!dataGiven) {
        // Paths relative to the model's folder, for callers that keep them.
        if (colorPath && folder && colorRelative && colorRelativeWide &&
            MV1MakeRelativePaths(colorPath, folder, colorRelative, colorRelativeWide) != 0) {
            kit_log_printf("Load Texture Error : テクスチャ用のカラー画像ファイルパスを保存するメモリ領域の確保に失敗しました\n");
            goto failed;
        }
        if (alphaPath && folder && alphaRelative && alphaRelativeWide &&
            MV1MakeRelativePaths(alphaPath, folder, alphaRelative, alphaRelativeWide) != 0) {
            kit_log_printf("Load Texture Error : テクスチャ用のアルファ画像ファイルパスを保存するメモリ領域の確保に失敗しました\n");
            goto failed;
        }

        if (!colorPath && !alphaPath) {
            // Nothing is named: the texture draws white, like one whose file is missing.
            *colorData = MV1CopyBytes(MV1WhiteTgaImage, (int)sizeof(MV1WhiteTgaImage));
            if (!*colorData) {
                kit_log_printf("Load Texture Error : エラー回避用テクスチャを格納する領域の確保に失敗しました");
                goto failed;
            }
            *colorSize = (int)sizeof(MV1WhiteTgaImage);
            *builtinColorUsed = 1;
        }
        if (colorPath &&
            MV1ReadNamedImage(colorPath, fileFuncs, "Load Texture Error : Color Channel Image File : Memory Alloc Error : %s\n",
                              "Load Texture Error : Color Channel Image File : Read Error : %s\n", colorData, colorSize,
                              builtinColorUsed) != 0) {
            goto failed;
        }
        if (alphaPath) {
            if (MV1ReadNamedImage(alphaPath, fileFuncs, "Load Texture Error : Alpha Channel Image : Memory Alloc Error : %s\n",
                                  "Load Texture Error : Alpha Channel Image : Read Error : %s\n", alphaData, alphaSize,
                                  nullptr) != 0) {
                goto failed;
            }
        } else if (colorPath) {
            // An image named like the colour image with "_a" is its alpha channel when it exists.
            KitWChar* derived = MV1DeriveAlphaPath(colorPath);
            if (derived) {
                if (MV1ReadImageFile(derived, fileFuncs, alphaData, alphaSize) == -2) {
                    kit_log_printf("Load Texture Error : Alpha Channel Image File : Memory Alloc Error : %s\n", derived);
                }
                kit_free(derived);
            }
        }
    }

    {
        kit_set_bmp32_zero_alpha_as_xrgb(option2);
        const int built = MV1CreateTextureColorBaseImage(&color, &alpha, *colorData, *colorSize, *alphaData, *alphaSize,
                                                         bumpMap, bumpScale, option1);
        kit_set_bmp32_zero_alpha_as_xrgb(0);
        if (built != 0) {
            kit_log_printf("Load Texture Error : テクスチャ用の BASEIMAGE の作成に失敗しました\n");
            goto failed;
        }
        // The kit turns plain pixels only: a block-compressed image keeps its blocks as stored.
        if (option1 && (color.colorData.blockFormat != KIT_IMAGE_BLOCK_NONE ||
                        (*alphaData && alpha.colorData.blockFormat != KIT_IMAGE_BLOCK_NONE))) {
            kit_log_printf("Load Texture : a block-compressed image is loaded without its half turn : %s\n",
                           colorPath ? colorPath : alphaPath ? alphaPath : u"");
        }
    }

    {
        GraphLoadParams params;
        kit_init_graph_load_params(&params);
        params.transparentKeying = 0;
        params.mipLevels = color.colorData.blockFormat != KIT_IMAGE_BLOCK_NONE ? color.mipLevels : -1;
        params.setup.word[KIT_GRAPH_SETUP_CALLER_VALUE] = setupValue;
        params.closingFlags[0] = 0;
        *graphHandle =
            kit_create_graph_from_base_image(&params, 0, -1, &color, *alphaData ? &alpha : nullptr, 1, async);
        if (*graphHandle < 0) {
            *graphHandle = -1;
            goto failed;
        }
    }

    if (*alphaData) {
        *semiTransparent = 1;
    } else if (color.colorData.hasAlpha) {
        const int block = color.colorData.blockFormat;
        if (block == KIT_IMAGE_BLOCK_NONE) {
            const int code = kit_check_base_image_alpha(&color);
            *semiTransparent = code == 2 || code == 3;
        } else {
            *semiTransparent = block >= KIT_IMAGE_BLOCK_DXT2 && block <= KIT_IMAGE_BLOCK_DXT5;
        }
    }
    kit_release_base_image(&color);
    kit_release_base_image(&alpha);
    return 0;

failed:
    kit_release_base_image(&color);
    kit_release_base_image(&alpha);
    if (!dataGiven) {
        MV1FreeString(colorRelative, colorRelativeWide);
        MV1FreeString(alphaRelative, alphaRelativeWide);
        kit_free(*colorData);
        kit_free(*alphaData);
        *colorData = nullptr;
        *alphaData = nullptr;
        *colorSize = 0;
        *alphaSize = 0;
    }
    if (*graphHandle > 0) kit_delete_graph(*graphHandle);
    *graphHandle = -1;
    return -1;
}

// The reader's texture step: the texture's own fields in and out.
int MV1LoadBaseTextureImages(MV1TextureBase* texture, const KitWChar* colorPath, const KitWChar* alphaPath,
                             const MV1LoadRequest* request, int async)
{
    void* colorData = nullptr;
    void* alphaData = nullptr;
    int colorSize = 0, alphaSize = 0, graph = -1, semi = 0, builtin = 0;
    if (MV1LoadTextureImages(&colorData, &colorSize, &alphaData, &alphaSize, &graph, &semi, &builtin, nullptr, nullptr,
                             nullptr, nullptr, colorPath, alphaPath, request ? request->folder : nullptr,
                             texture->bumpMap, texture->bumpScale, texture->imageOption1, texture->imageOption2,
                             request ? request->textureFileFuncs : nullptr, 0, 1, async) != 0) {
        texture->graphHandle = -1;
        return -1;
    }
    texture->colorFileData = colorData;
    texture->colorFileSize = colorSize;
    texture->alphaFileData = alphaData;
    texture->alphaFileSize = alphaSize;
    texture->graphHandle = graph;
    texture->semiTransparent = semi;
    texture->builtinColorUsed = builtin;
    texture->width = 0;
    texture->height = 0;
    kit_get_graph_size(graph, &texture->width, &texture->height);
    return 0;
}

// ---- building the texture image --------------------------------------------------------------------

int MV1CreateTextureColorBaseImage(BaseImage* color, BaseImage* alpha, const void* colorData, int colorSize,
                                   const void* alphaData, int alphaSize, int bumpMap, float bumpScale, int option1)
{
    *color = BaseImage{};
    *alpha = BaseImage{};
    if (colorData && kit_load_base_image(colorData, (size_t)(colorSize > 0 ? colorSize : 0), color) != 0)
        return MV1ColorImageFail(color, alpha, 1);
    if (alphaData && kit_load_base_image(alphaData, (size_t)(alphaSize > 0 ? alphaSize : 0), alpha) != 0)
        return MV1ColorImageFail(color, alpha, 2);
    if (!colorData) {
        if (kit_create_xrgb_base_image(alpha->width, alpha->height, color) != 0) return MV1ColorImageFail(color, alpha, 3);
        kit_memory_fill(color->pixels, 0xff, color->dataSize);
    }
    if (bumpMap && MV1MakeNormalMap(color, bumpScale) != 0) return MV1ColorImageFail(color, alpha, 4);

    if (colorData) {
        if (MV1MakePowerOfTwo(color) != 0) return MV1ColorImageFail(color, alpha, 5);
        if (option1) kit_rotate_base_image_180(color);
    }
    if (!alphaData) return 0;
    if (MV1MakePowerOfTwo(alpha) != 0) return MV1ColorImageFail(color, alpha, 6);
    if (option1) kit_rotate_base_image_180(alpha);
    if (!colorData) {
        // The flat stand-in follows the alpha image to its new size; the graph needs both alike.
        if ((color->width != alpha->width || color->height != alpha->height) &&
            MV1ScaleImageTo(color, alpha->width, alpha->height) != 0)
            return MV1ColorImageFail(color, alpha, 3);
        return 0;
    }

    if (alpha->width < color->width || alpha->height < color->height) {
        if (MV1ScaleImageTo(alpha, color->width, color->height) != 0) return MV1ColorImageFail(color, alpha, 7);
    } else if (alpha->width != color->width || alpha->height != color->height) {
        if (MV1ScaleImageTo(color, alpha->width, alpha->height) != 0) return MV1ColorImageFail(color, alpha, 8);
    }
    return 0;
}

// ---- the built-in textures -------------------------------------------------------------------------

int MV1CreateSmoothRampTexture(void)
{
    BaseImage image;
    if (MV1MakeSmoothRampImage(&image) != 0) return -1;
    const GraphLoadParams params = MV1BuiltInParams(0);
    const int graph = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 0);
    kit_release_base_image(&image);
    return graph;
}

int MV1RestoreSmoothRampTexture(int handle)
{
    BaseImage image;
    if (MV1MakeSmoothRampImage(&image) != 0) return handle;
    const GraphLoadParams params = MV1BuiltInParams(0);
    kit_create_graph_from_base_image(&params, 1, handle, &image, nullptr, 1, 0);
    kit_release_base_image(&image);
    return handle;
}

int MV1GetBuiltInRampTexture(int number)
{
    if (number == -2) {
        if (MV1ToonRampSmoothGraph >= 0) return MV1ToonRampSmoothGraph;
        MV1ToonRampSmoothGraph = MV1CreateSmoothRampTexture();
        MV1RegisterBuiltIn(&MV1ToonRampSmoothGraph);
        return MV1ToonRampSmoothGraph;
    }
    if (number == -1) {
        if (MV1ToonRampStepGraph >= 0) return MV1ToonRampStepGraph;
        const GraphLoadParams params = MV1BuiltInParams(0);
        MV1ToonRampStepGraph = kit_create_graph_from_file_image(&params, 0, -1, MV1StepRampTgaImage,
                                                                sizeof(MV1StepRampTgaImage), nullptr, 0, 1);
        MV1RegisterBuiltIn(&MV1ToonRampStepGraph);
        return MV1ToonRampStepGraph;
    }
    return -1;
}

void MV1CreateFallbackTextures(void)
{
    const GraphLoadParams params = MV1BuiltInParams(1);
    // Each is made only when missing, so that a surviving one is not replaced (and lost).
    if (MV1WhiteTextureGraph < 0) {
        MV1WhiteTextureGraph =
            kit_create_graph_from_file_image(&params, 0, -1, MV1WhiteTgaImage, sizeof(MV1WhiteTgaImage), nullptr, 0, 1);
        MV1RegisterBuiltIn(&MV1WhiteTextureGraph);
    }
    if (MV1BlackTextureGraph < 0) {
        MV1BlackTextureGraph =
            kit_create_graph_from_file_image(&params, 0, -1, MV1BlackTgaImage, sizeof(MV1BlackTgaImage), nullptr, 0, 1);
        MV1RegisterBuiltIn(&MV1BlackTextureGraph);
    }
}

// ---- restoring after a device re-creation ------------------------------------------------------------

int MV1RestoreTextures(void)
{
    const KitHandleTable* bases = kit_handle_table(KIT_HANDLE_TYPE_MODEL_BASE);
    if (!bases || !bases->isSetUp) return -1;
    const GraphLoadParams params = MV1BuiltInParams(0);

    // Built-ins the kit discarded read -1 by now; re-making into -1 does nothing.
    if (MV1WhiteTextureGraph > 0)
        kit_create_graph_from_file_image(&params, 1, MV1WhiteTextureGraph, MV1WhiteTgaImage, sizeof(MV1WhiteTgaImage),
                                         nullptr, 0, 1);
    if (MV1BlackTextureGraph > 0)
        kit_create_graph_from_file_image(&params, 1, MV1BlackTextureGraph, MV1BlackTgaImage, sizeof(MV1BlackTgaImage),
                                         nullptr, 0, 1);
    if (MV1ToonRampStepGraph > 0)
        kit_create_graph_from_file_image(&params, 1, MV1ToonRampStepGraph, MV1StepRampTgaImage,
                                         sizeof(MV1StepRampTgaImage), nullptr, 0, 1);
    if (MV1ToonRampSmoothGraph > 0) MV1RestoreSmoothRampTexture(MV1ToonRampSmoothGraph);

    // Records still loading are skipped: a loader thread is filling them, and the kit has already
    // given their finished graphs textures again from the pixels it keeps. The stored image options
    // are applied as at loading, so turned and zero-alpha images come back the way they loaded.
    for (int slot = bases->lowestUsed; slot >= 0 && slot <= bases->highestUsed && slot < bases->maxCount; ++slot) {
        HandleHeader* record = bases->records[slot];
        if (!record || kit_handle_async_load_count(record) > 0) continue;
        ModelBase* mb = reinterpret_cast<ModelBase*>(record);
        for (int i = 0; i < mb->textureCount && mb->textures; ++i) {
            const MV1TextureBase* t = &mb->textures[i];
            MV1RebuildTextureGraph(&params, t->graphHandle, t->colorFileData, t->colorFileSize, t->alphaFileData,
                                   t->alphaFileSize, t->bumpMap, t->bumpScale, t->imageOption1, t->imageOption2);
        }
    }
    const KitHandleTable* models = kit_handle_table(KIT_HANDLE_TYPE_MODEL);
    if (models && models->isSetUp) {
        for (int slot = models->lowestUsed; slot >= 0 && slot <= models->highestUsed && slot < models->maxCount; ++slot) {
            HandleHeader* record = models->records[slot];
            if (!record || kit_handle_async_load_count(record) > 0) continue;
            Model* model = reinterpret_cast<Model*>(record);
            if (!model->base || !model->textures) continue;
            for (int i = 0; i < model->base->textureCount; ++i) {
                const MV1Texture* t = &model->textures[i];
                if (!t->ownImages) continue;
                MV1RebuildTextureGraph(&params, t->ownGraph, t->colorFileData, t->colorFileSize, t->alphaFileData,
                                       t->alphaFileSize, t->bumpMap, t->bumpScale, t->imageOption1, t->imageOption2);
            }
        }
    }
    return 0;
}
