// Model textures: a writer-made model whose texture files of every format lie beside it reads back
// as texture graphs with the expected pixels (power-of-two sizes, half turn, alpha images, bump
// maps, zero-alpha BMPs); missing files give white with their log line; the built-in images byte
// for byte and decoded; the file-reading functions and the given-data path; restoring after a
// device re-creation gives back the same pixels.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model/ModelTexture.h"
#include "platform/core/kit_graph.h"
#include "tests/model/model_test_fixture.h"
#include "tests/model/texture_test_images.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

namespace fs = std::filesystem;
using teximg::Image;

// Level-0 pixel of a graph as 0xAARRGGBB.
uint32_t GraphPixel(int graph, int x, int y) {
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    if (!r || r->pixels.format != KIT_TEXTURE_BGRA8 || x >= r->pixels.width || y >= r->pixels.height) return 0xDEADBEEF;
    const uint8_t* p = r->pixels.data + (size_t)y * r->pixels.levelPitch[0] + (size_t)x * 4;
    return ((uint32_t)p[3] << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

std::vector<uint8_t> GraphLevel0(int graph) {
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    if (!r || !r->pixels.data) return {};
    const size_t size = r->pixels.levels > 1 ? r->pixels.levelOffset[1] : r->pixels.size;
    return std::vector<uint8_t>(r->pixels.data, r->pixels.data + size);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class ModelTextureTest : public ModelSystemTest {
protected:
    void SetUp() override {
        ModelSystemTest::SetUp();
        folder_ = fs::temp_directory_path() /
                  ("tovaluna_textures_" + std::to_string((long long)std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_ / "tex");
        kit_max_texture_size = 4096;
    }
    void TearDown() override {
        for (HandleValue h : models_) kit_delete_handle(h);
        // The built-ins outlive the model system; the kit deletes them with the graphics.
        for (int graph : {MV1WhiteTextureGraph, MV1BlackTextureGraph, MV1ToonRampStepGraph, MV1ToonRampSmoothGraph})
            kit_delete_graph(graph);
        kit_max_texture_size = 4096;
        ModelSystemTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(teximg::WriteFile((folder_ / name).string(), bytes)) << name;
    }

    // Writes a minimal model with these textures and loads it; the base, or null.
    const ModelBase* LoadWith(const std::vector<Mv1WriterTexture>& textures) {
        Mv1WriterModel doc = Mv1MakeMinimalFixture();
        doc.textures = textures;
        const std::string path = (folder_ / ("model" + std::to_string(models_.size()) + ".mv1")).string();
        EXPECT_EQ(0, Mv1WriteModelFile(doc, path.c_str(), Mv1WriteOptions()));
        const HandleValue h = MV1CreateModelFromFile(path.c_str());
        const Model* model = MV1GetModelRecord(h);
        EXPECT_NE(nullptr, model) << (log.empty() ? std::string("no log line") : log.back());
        if (!model) return nullptr;
        models_.push_back(h);
        return model->base;
    }

    static Mv1WriterTexture Named(const std::string& colour, const std::string& alpha = "", int options = 0) {
        Mv1WriterTexture t;
        t.name = colour.empty() ? "none" : colour;
        t.colourFile = colour;
        t.alphaFile = alpha;
        t.imageOptions = (uint8_t)options;
        return t;
    }

    fs::path folder_;
    std::vector<HandleValue> models_;
};

// ---- loading from files ---------------------------------------------------------------------------

struct FormatCase {
    const char* what;
    const char* file;
    std::function<std::vector<uint8_t>(const Image&)> encode;
    Image image;
    int options;
    int width, height;     // of the graph
    int semiTransparent;
    bool halfTurn;
};

// Each file of an odd size becomes a power-of-two graph whose corners are the source's corners
// (bilinear scaling maps the outermost pixel centres onto them), in the right orientation and
// channel order; the alpha channel decides semi-transparency.
TEST_F(ModelTextureTest, EveryFormatOfOddSizeBecomesAPowerOfTwoGraph) {
    const Image opaque = teximg::Pattern(300, 200);
    const Image half = teximg::Pattern(5, 3, 128);
    const Image zeroAlpha = teximg::Pattern(7, 9, 0);
    const std::vector<FormatCase> cases = {
        {"png 300x200 grows to 512x256", "a.png", [](const Image& i) { return teximg::Png(i); }, opaque, 0, 512, 256, 0, false},
        {"png with partial alpha", "b.png", [](const Image& i) { return teximg::Png(i); }, half, 0, 8, 4, 1, false},
        {"png turned by half a turn", "c.png", [](const Image& i) { return teximg::Png(i, false); }, teximg::Pattern(4, 4), 1, 4, 4, 0, true},
        {"24-bit bmp", "d.bmp", [](const Image& i) { return teximg::Bmp(i, 24); }, teximg::Pattern(5, 3), 0, 8, 4, 0, false},
        {"32-bit bmp with zero alpha, option 2: opaque", "e.bmp", [](const Image& i) { return teximg::Bmp(i, 32); }, zeroAlpha, 2, 8, 16, 0, false},
        {"32-bit bmp with zero alpha, no option: transparent", "f.bmp", [](const Image& i) { return teximg::Bmp(i, 32); }, zeroAlpha, 0, 8, 16, 1, false},
        {"32-bit bmp with alpha, option 2 keeps it", "g.bmp", [](const Image& i) { return teximg::Bmp(i, 32); }, half, 2, 8, 4, 1, false},
        {"run-length tga, 32 bits", "h.tga", [](const Image& i) { return teximg::Tga(i, 32, true); }, teximg::Pattern(7, 9), 0, 8, 16, 0, false},
        {"plain tga, 24 bits", "i.tga", [](const Image& i) { return teximg::Tga(i, 24, false); }, teximg::Pattern(9, 2), 0, 16, 2, 0, false},
        {"dds 32 bits", "j.dds", [](const Image& i) { return teximg::Dds32(i); }, teximg::Pattern(6, 10), 0, 8, 16, 0, false},
        {"dds 32 bits, turned", "k.dds", [](const Image& i) { return teximg::Dds32(i); }, teximg::Pattern(6, 10), 1, 8, 16, 0, true},
    };
    std::vector<Mv1WriterTexture> textures;
    for (const FormatCase& c : cases) {
        Write(std::string("tex/") + c.file, c.encode(c.image));
        textures.push_back(Named(std::string("tex/") + c.file, "", c.options));
    }
    const ModelBase* base = LoadWith(textures);
    ASSERT_NE(nullptr, base);
    EXPECT_TRUE(log.empty()) << log.front();
    for (size_t i = 0; i < cases.size(); ++i) {
        const FormatCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const MV1TextureBase* t = &base->textures[i];
        ASSERT_GT(t->graphHandle, 0);
        EXPECT_EQ(c.width, t->width);
        EXPECT_EQ(c.height, t->height);
        EXPECT_EQ(c.semiTransparent, t->semiTransparent);
        EXPECT_EQ(0, t->builtinColorUsed);
        EXPECT_EQ(nullptr, t->alphaFileData) << "no _a file lies beside it";
        const Image& s = c.image;
        const bool opaque2 = c.options & 2 && s.argb[0] >> 24 == 0;
        auto expected = [&](int x, int y) {
            uint32_t p = c.halfTurn ? s.at(s.width - 1 - x, s.height - 1 - y) : s.at(x, y);
            if (opaque2) p |= 0xFF000000u;
            return p;
        };
        EXPECT_EQ(expected(0, 0), GraphPixel(t->graphHandle, 0, 0));
        EXPECT_EQ(expected(s.width - 1, s.height - 1), GraphPixel(t->graphHandle, c.width - 1, c.height - 1));
        EXPECT_EQ(expected(s.width - 1, 0), GraphPixel(t->graphHandle, c.width - 1, 0));
    }
}

// The device limit: sides never grow beyond half of it.
TEST_F(ModelTextureTest, PowerOfTwoStopsAtHalfTheDeviceLimit) {
    kit_max_texture_size = 512;
    Write("tex/big.png", teximg::Png(teximg::Solid(300, 200, 0xFF336699)));
    const ModelBase* base = LoadWith({Named("tex/big.png")});
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(256, base->textures[0].width);
    EXPECT_EQ(256, base->textures[0].height);
    EXPECT_EQ(0xFF336699u, GraphPixel(base->textures[0].graphHandle, 255, 255));
}

// Block-compressed images keep their blocks and mip levels; DXT1 counts as opaque, DXT2 to DXT5 as
// semi-transparent.
TEST_F(ModelTextureTest, BlockCompressedImagesKeepTheirBlocks) {
    Write("tex/dxt1.dds", teximg::DdsDxt1Solid(8, 8, 0xF800, 4));
    std::vector<uint8_t> dxt5 = teximg::DdsDxt1Solid(4, 4, 0x001F);
    dxt5[87] = '5';
    dxt5.resize(128);
    dxt5.insert(dxt5.end(), 16, 0x11);
    Write("tex/dxt5.dds", dxt5);
    const ModelBase* base = LoadWith({Named("tex/dxt1.dds"), Named("tex/dxt5.dds")});
    ASSERT_NE(nullptr, base);
    EXPECT_TRUE(log.empty()) << log.front();
    const GraphRecord* r1 = kit_get_graph_record(base->textures[0].graphHandle, 0);
    ASSERT_NE(nullptr, r1);
    EXPECT_EQ(KIT_TEXTURE_DXT1, r1->pixels.format);
    EXPECT_EQ(4, r1->pixels.levels) << "the file's own mip levels";
    EXPECT_EQ(0, base->textures[0].semiTransparent);
    EXPECT_EQ(1, base->textures[1].semiTransparent);
    EXPECT_EQ(KIT_TEXTURE_DXT5, kit_get_graph_record(base->textures[1].graphHandle, 0)->pixels.format);
}

// The kit turns plain pixels only: a block-compressed image that asks for the half turn keeps its
// blocks as the file has them, and the load says so in one line.
TEST_F(ModelTextureTest, ABlockCompressedImageAskingForTheHalfTurnLoadsUnturnedWithOneLine) {
    std::vector<uint8_t> dds = teximg::DdsDxt1Solid(8, 8, 0x001F);
    dds[128] = dds[130] = 0x00, dds[129] = dds[131] = 0xF8;  // the top left block red, the others blue
    Write("tex/turned.dds", dds);
    const ModelBase* base = LoadWith({Named("tex/turned.dds", "", 1)});
    ASSERT_NE(nullptr, base);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Load Texture : a block-compressed image is loaded without its half turn : " + (folder_ / "tex" / "turned.dds").string(),
              FirstLine(log[0]));
    EXPECT_EQ(std::vector<uint8_t>(dds.begin() + 128, dds.end()), GraphLevel0(base->textures[0].graphHandle));
}

// Alpha images: named, derived ("_a" beside the colour image) and of other sizes than the colour
// image. The alpha image's red channel becomes the alpha; the smaller image is scaled to the other.
TEST_F(ModelTextureTest, AlphaImagesMergeAndTheSmallerImageIsScaled) {
    Write("tex/skin.png", teximg::Png(teximg::Solid(16, 16, 0xFF102030)));
    Write("tex/skin_a.png", teximg::Png(teximg::Solid(8, 8, 0xFF400000)));
    Write("tex/big_a.bmp", teximg::Bmp(teximg::Solid(32, 32, 0xFF800000), 24));
    Write("tex/mask.tga", teximg::Tga(teximg::Solid(3, 3, 0xFFC00000), 24, true));
    Write("tex/noext", teximg::Png(teximg::Solid(2, 2, 0xFF010203)));
    Write("tex/noext_a", teximg::Png(teximg::Solid(2, 2, 0xFF200000)));
    const ModelBase* base = LoadWith({
        Named("tex/skin.png"),                  // derives tex/skin_a.png (8x8 grows to 16x16)
        Named("tex/skin.png", "tex/big_a.bmp"), // 32x32 alpha: the colour image grows instead
        Named("", "tex/mask.tga"),              // alpha only (3x3 grows to 4x4): the colour is white
        Named("tex/noext"),                     // no extension: "_a" is appended
    });
    ASSERT_NE(nullptr, base);
    EXPECT_TRUE(log.empty()) << log.front();
    struct Expect {
        int width;
        uint32_t pixel;
    } expect[] = {{16, 0x40102030}, {32, 0x80102030}, {4, 0xC0FFFFFF}, {2, 0x20010203}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const MV1TextureBase* t = &base->textures[i];
        EXPECT_EQ(1, t->semiTransparent);
        EXPECT_NE(nullptr, t->alphaFileData) << "the alpha bytes are kept for restoring";
        EXPECT_EQ(expect[i].width, t->width);
        EXPECT_EQ(expect[i].width, t->height);
        EXPECT_EQ(expect[i].pixel, GraphPixel(t->graphHandle, 0, 0));
        EXPECT_EQ(expect[i].pixel, GraphPixel(t->graphHandle, expect[i].width - 1, expect[i].width - 1));
    }
}

// Bump maps from a known height field: heights 0, 255, 0, 255 along a row (neighbours wrap), a
// flat field, and a scale so small that the normal degenerates to (0, 0, 0).
TEST_F(ModelTextureTest, BumpHeightsBecomeNormalMapsWithTheirScale) {
    Image ridges{4, 1, {0xFF000000, 0xFFFF0000, 0xFF000000, 0xFFFF0000}};
    Write("tex/ridges.png", teximg::Png(ridges));
    Write("tex/flat.png", teximg::Png(teximg::Solid(4, 4, 0xFF808080)));
    std::vector<Mv1WriterTexture> textures;
    struct Case {
        const char* file;
        float scale;
        uint32_t x0, x1;  // normal-map pixels at x = 0 and x = 1 (0xRRGGBB; alpha forced opaque)
    } cases[] = {
        // dx = +1 at x = 0: n = (-s, 0, s^2) normalised; dx = -1 at x = 1.
        {"tex/ridges.png", 1.0f, 0x257FD9, 0xD97FD9},
        {"tex/ridges.png", 2.0f, 0x467FF1, 0xB87FF1},
        {"tex/flat.png", 1.0f, 0x7F7FFF, 0x7F7FFF},
        {"tex/flat.png", 1e-9f, 0x000000, 0x000000},
    };
    for (const Case& c : cases) {
        Mv1WriterTexture t = Named(c.file);
        t.bumpMap = 1;
        t.bumpScale = c.scale;
        textures.push_back(t);
    }
    const ModelBase* base = LoadWith(textures);
    ASSERT_NE(nullptr, base);
    for (size_t i = 0; i < textures.size(); ++i) {
        SCOPED_TRACE(i);
        const int g = base->textures[i].graphHandle;
        EXPECT_EQ(0xFF000000u | cases[i].x0, GraphPixel(g, 0, 0));
        EXPECT_EQ(0xFF000000u | cases[i].x1, GraphPixel(g, 1, 0));
        EXPECT_EQ(0, base->textures[i].semiTransparent);
    }
}

// Missing files never fail the model: white stands in, with one log line per missing file; a
// missing derived "_a" file is silent; a texture that names nothing is white without a line.
TEST_F(ModelTextureTest, MissingFilesGiveWhiteAndTheirLogLine) {
    Write("tex/ok.png", teximg::Png(teximg::Solid(2, 2, 0xFF0000FF)));
    const ModelBase* base = LoadWith({Named("tex/gone.png"), Named("tex/ok.png", "tex/gone_a.png"), Named("")});
    ASSERT_NE(nullptr, base);
    const std::string gone = (folder_ / "tex" / "gone.png").string();
    const std::string goneAlpha = (folder_ / "tex" / "gone_a.png").string();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("Load Texture Error : Color Channel Image File : Read Error : " + gone, FirstLine(log[0]));
    EXPECT_EQ("Load Texture Error : Alpha Channel Image : Read Error : " + goneAlpha, FirstLine(log[1]));

    const MV1TextureBase* missing = &base->textures[0];
    EXPECT_EQ(1, missing->builtinColorUsed);
    EXPECT_EQ(8, missing->width);
    EXPECT_EQ(0xFFFFFFFFu, GraphPixel(missing->graphHandle, 7, 7));
    EXPECT_EQ(0, missing->semiTransparent);
    ASSERT_EQ((int)sizeof(MV1WhiteTgaImage), missing->colorFileSize);
    EXPECT_EQ(0, memcmp(MV1WhiteTgaImage, missing->colorFileData, sizeof(MV1WhiteTgaImage)));

    const MV1TextureBase* whiteAlpha = &base->textures[1];
    EXPECT_EQ(0, whiteAlpha->builtinColorUsed);
    EXPECT_EQ(1, whiteAlpha->semiTransparent) << "alpha bytes exist, even the stand-in's";
    EXPECT_EQ(0xFF0000FFu, GraphPixel(whiteAlpha->graphHandle, 1, 1));

    const MV1TextureBase* none = &base->textures[2];
    EXPECT_EQ(1, none->builtinColorUsed);
    EXPECT_EQ(0xFFFFFFFFu, GraphPixel(none->graphHandle, 0, 0));
}

// A file that is there but no image the kit reads fails the model, with the texture's lines.
TEST_F(ModelTextureTest, AFileThatIsNoImageFailsTheModel) {
    Write("tex/junk.png", std::vector<uint8_t>(40, 0x5A));
    Mv1WriterModel doc = Mv1MakeMinimalFixture();
    doc.textures = {Named("tex/junk.png")};
    const std::string path = (folder_ / "junk.mv1").string();
    ASSERT_EQ(0, Mv1WriteModelFile(doc, path.c_str(), Mv1WriteOptions()));
    EXPECT_EQ(nullptr, MV1GetModelRecord(MV1CreateModelFromFile(path.c_str())));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("MV1CreateTextureColorBaseImage : Error 1", FirstLine(log[0]));
    EXPECT_EQ("Load Texture Error : テクスチャ用の BASEIMAGE の作成に失敗しました", FirstLine(log[1]));
    EXPECT_EQ("MV1 LoadModel Error : Txture Load Error : tex/junk.png", FirstLine(log[2]));
    EXPECT_EQ(0, LiveBases());
}

// ---- the reading seams ----------------------------------------------------------------------------

// The caller's file-reading functions get the narrow path and release every buffer they gave; the
// given-data path reads nothing and leaves the caller's bytes alone; relative paths come out in
// both forms.
TEST_F(ModelTextureTest, FileFunctionsAndGivenDataReplaceTheFiles) {
    struct Store {
        std::map<std::string, std::vector<uint8_t>> files;
        std::vector<std::string> asked;
        int released = 0;
    } store;
    store.files["/models/tex/skin.png"] = teximg::Png(teximg::Solid(4, 2, 0xFF112233));
    store.files["/models/tex/skin_a.png"] = teximg::Png(teximg::Solid(4, 2, 0xFF550000));
    MV1TextureFileFuncs funcs;
    funcs.user = &store;
    funcs.read = [](const char* path, void** buffer, int* size, void* user) {
        Store* s = static_cast<Store*>(user);
        s->asked.push_back(path);
        auto it = s->files.find(path);
        if (it == s->files.end()) return -1;
        *buffer = it->second.data();
        *size = (int)it->second.size();
        return 0;
    };
    funcs.release = [](void*, void* user) {
        static_cast<Store*>(user)->released++;
        return 0;
    };
    void *color = nullptr, *alpha = nullptr;
    int colorSize = 0, alphaSize = 0, graph = -1, semi = -1, builtin = -1;
    char *colorRel = nullptr, *alphaRel = nullptr;
    KitWChar *colorRelW = nullptr, *alphaRelW = nullptr;
    ASSERT_EQ(0, MV1LoadTextureImages(&color, &colorSize, &alpha, &alphaSize, &graph, &semi, &builtin, &colorRel,
                                      &colorRelW, &alphaRel, &alphaRelW, u"/models/tex/skin.png", nullptr, u"/models",
                                      0, 1.0f, 0, 0, &funcs, 0, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"/models/tex/skin.png", "/models/tex/skin_a.png"}), store.asked);
    EXPECT_EQ(2, store.released);
    EXPECT_EQ(1, semi);
    EXPECT_EQ(0x55112233u, GraphPixel(graph, 3, 1));
    ASSERT_NE(nullptr, colorRel);
    EXPECT_STREQ("tex/skin.png", colorRel);
    EXPECT_EQ(std::u16string(u"tex/skin.png"), std::u16string(colorRelW));
    EXPECT_EQ(nullptr, alphaRel) << "no alpha path was named";
    ASSERT_EQ((int)store.files["/models/tex/skin.png"].size(), colorSize);
    EXPECT_NE(store.files["/models/tex/skin.png"].data(), color) << "the bytes are the texture's own copy";
    kit_delete_graph(graph);
    kit_free(colorRel);
    kit_free(colorRelW);

    // Given data: the same bytes again, nothing asked, the bytes stay the caller's.
    store.asked.clear();
    int graph2 = -1;
    ASSERT_EQ(0, MV1LoadTextureImages(&color, &colorSize, &alpha, &alphaSize, &graph2, &semi, &builtin, nullptr,
                                      nullptr, nullptr, nullptr, u"/elsewhere/x.png", nullptr, nullptr, 0, 1.0f, 1, 0,
                                      &funcs, 1, 1, 0));
    EXPECT_TRUE(store.asked.empty());
    EXPECT_EQ(0x55112233u, GraphPixel(graph2, 0, 0)) << "turned by half a turn, a solid image looks the same";
    kit_delete_graph(graph2);
    kit_free(color);
    kit_free(alpha);

    // A function that fails counts as a missing file.
    int graph3 = -1;
    ASSERT_EQ(0, MV1LoadTextureImages(&color, &colorSize, &alpha, &alphaSize, &graph3, &semi, &builtin, nullptr,
                                      nullptr, nullptr, nullptr, u"/models/none.png", nullptr, nullptr, 0, 1.0f, 0, 0,
                                      &funcs, 0, 1, 0));
    EXPECT_EQ(1, builtin);
    EXPECT_EQ(0xFFFFFFFFu, GraphPixel(graph3, 0, 0));
    kit_delete_graph(graph3);
    kit_free(color);
    kit_free(alpha);
}

// The default reader falls back to the bare file name in the current folder.
TEST_F(ModelTextureTest, TheFileReaderFallsBackToTheBareName) {
    Write("here.bin", {1, 2, 3});
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(folder_.c_str()));
    void* data = nullptr;
    void* none = nullptr;
    int size = 0, noSize = -1;
    const int found = MV1LoadFileToMemory(u"/no/such/folder/here.bin", &data, &size);
    const int missing = MV1LoadFileToMemory(u"/no/such/folder/gone.bin", &none, &noSize);
    ASSERT_EQ(0, chdir(saved));
    EXPECT_EQ(-1, missing);
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0, noSize);
    ASSERT_EQ(0, found);
    ASSERT_EQ(3, size);
    EXPECT_EQ(0, memcmp("\1\2\3", data, 3));
    kit_free(data);
}

// ---- the built-in textures ------------------------------------------------------------------------

// The stored images are run-length TGA files with the 2.0 footer, and decode to what they claim.
TEST_F(ModelTextureTest, BuiltInImagesAreTheStoredTgaFiles) {
    struct Case {
        const unsigned char* bytes;
        size_t size;
        int width, bits, hasAlpha;
        std::function<uint32_t(int x)> pixel;
    } cases[] = {
        {MV1WhiteTgaImage, sizeof MV1WhiteTgaImage, 8, 32, 1, [](int) { return 0xFFFFFFFFu; }},
        {MV1BlackTgaImage, sizeof MV1BlackTgaImage, 8, 24, 0, [](int) { return 0xFF000000u; }},
        {MV1StepRampTgaImage, sizeof MV1StepRampTgaImage, 256, 24, 0,
         [](int x) { return 0xFF000000u | (uint32_t)(x / 64) * 0x555555u; }},
    };
    EXPECT_EQ(84u, cases[0].size);
    EXPECT_EQ(76u, cases[1].size);
    EXPECT_EQ(172u, cases[2].size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 100 + c.bits);
        EXPECT_EQ(10, c.bytes[2]) << "run-length true colour";
        EXPECT_EQ(c.width, c.bytes[12] | c.bytes[13] << 8);
        EXPECT_EQ(8, c.bytes[14] | c.bytes[15] << 8);
        EXPECT_EQ(c.bits, c.bytes[16]);
        EXPECT_EQ(0, memcmp(c.bytes + c.size - 18, "TRUEVISION-XFILE.\0", 18));
        EXPECT_EQ(0, memcmp(c.bytes + c.size - 26, "\0\0\0\0\0\0\0\0", 8));
        BaseImage image;
        ASSERT_EQ(0, kit_load_base_image(c.bytes, c.size, &image));
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(8, image.height);
        EXPECT_EQ(c.hasAlpha, image.colorData.hasAlpha);
        int wrong = 0;
        for (int y = 0; y < 8; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch);
            for (int x = 0; x < c.width; ++x) wrong += row[x] != c.pixel(x);
        }
        EXPECT_EQ(0, wrong);
        kit_release_base_image(&image);
    }
}

// The built-in graphs: made on first use and kept, flagged discard-on-reset, their variables reset
// by the kit when the graph goes; the smooth ramp runs through every grey.
TEST_F(ModelTextureTest, BuiltInGraphsAreMadeOnFirstUseAndForgottenWhenDeleted) {
    EXPECT_EQ(-1, MV1GetBuiltInRampTexture(0));
    EXPECT_EQ(-1, MV1GetBuiltInRampTexture(-3));
    EXPECT_EQ(-1, MV1GetBuiltInRampTexture(1));
    const int step = MV1GetBuiltInRampTexture(-1);
    const int smooth = MV1GetBuiltInRampTexture(-2);
    MV1CreateFallbackTextures();
    ASSERT_GT(step, 0);
    ASSERT_GT(smooth, 0);
    EXPECT_EQ(step, MV1GetBuiltInRampTexture(-1));
    EXPECT_EQ(smooth, MV1GetBuiltInRampTexture(-2));
    for (int graph : {step, smooth, MV1WhiteTextureGraph, MV1BlackTextureGraph}) {
        const GraphRecord* r = kit_get_graph_record(graph, 0);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(1, r->discardOnReset);
        EXPECT_EQ(1, r->asTexture);
    }
    for (int x : {0, 1, 127, 255}) EXPECT_EQ(0xFF000000u | (uint32_t)x * 0x010101u, GraphPixel(smooth, x, 7));
    EXPECT_EQ(0xFF555555u, GraphPixel(step, 64, 0));
    EXPECT_EQ(0xFFFFFFFFu, GraphPixel(MV1WhiteTextureGraph, 3, 3));
    EXPECT_EQ(0xFF000000u, GraphPixel(MV1BlackTextureGraph, 3, 3));

    kit_delete_graph(step);
    kit_delete_graph(MV1WhiteTextureGraph);
    EXPECT_EQ(-1, MV1ToonRampStepGraph);
    EXPECT_EQ(-1, MV1WhiteTextureGraph);
    const int black = MV1BlackTextureGraph;
    MV1CreateFallbackTextures();
    EXPECT_GT(MV1WhiteTextureGraph, 0);
    EXPECT_EQ(black, MV1BlackTextureGraph) << "a surviving fallback is kept";
    EXPECT_GT(MV1GetBuiltInRampTexture(-1), 0);
}

// ---- restoring ------------------------------------------------------------------------------------

// After a re-creation the kit discards the built-ins (they come back on their next use) and the
// model textures are made again from their kept bytes with their own image options: a texture
// whose graph lost its pixels gets the very same pixels back, turned and zero-alpha ones included.
TEST_F(ModelTextureTest, RestoreMakesEveryTextureAgainWithTheSamePixels) {
    EXPECT_EQ(-1, [] {
        MV1StopModelSystem();
        const int r = MV1RestoreTextures();
        MV1StartModelSystem();
        return r;
    }());
    Write("tex/turned.png", teximg::Png(teximg::Pattern(5, 7)));
    Write("tex/zero.bmp", teximg::Bmp(teximg::Pattern(3, 3, 0), 32));
    Write("tex/skin.tga", teximg::Tga(teximg::Pattern(6, 6), 24, true));
    Write("tex/skin_a.tga", teximg::Tga(teximg::Pattern(3, 3), 24, false));
    Mv1WriterTexture bump = Named("tex/skin.tga");
    bump.bumpMap = 1;
    bump.bumpScale = 3.0f;
    const ModelBase* base =
        LoadWith({Named("tex/turned.png", "", 1), Named("tex/zero.bmp", "", 2), Named("tex/skin.tga"), bump,
                  Named("tex/missing.png")});
    ASSERT_NE(nullptr, base);
    log.clear();
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < base->textureCount; ++i) before.push_back(GraphLevel0(base->textures[i].graphHandle));
    MV1CreateFallbackTextures();
    MV1GetBuiltInRampTexture(-1);
    MV1GetBuiltInRampTexture(-2);

    // What a lost device leaves: every model graph holds other pixels.
    BaseImage junk;
    ASSERT_EQ(0, kit_create_argb_base_image(2, 2, &junk));
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    for (int i = 0; i < base->textureCount; ++i)
        ASSERT_EQ(base->textures[i].graphHandle,
                  kit_create_graph_from_base_image(&params, 1, base->textures[i].graphHandle, &junk, nullptr, 1, 0));
    kit_release_base_image(&junk);
    EXPECT_EQ(0, kit_graph_restore_textures());
    EXPECT_EQ(-1, MV1WhiteTextureGraph);
    EXPECT_EQ(-1, MV1BlackTextureGraph);
    EXPECT_EQ(-1, MV1ToonRampStepGraph);
    EXPECT_EQ(-1, MV1ToonRampSmoothGraph);

    EXPECT_EQ(0, MV1RestoreTextures());
    for (int i = 0; i < base->textureCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(before[i] == GraphLevel0(base->textures[i].graphHandle));
        const GraphRecord* r = kit_get_graph_record(base->textures[i].graphHandle, 0);
        EXPECT_EQ(base->textures[i].width, r->width);
    }
    EXPECT_EQ(-1, MV1WhiteTextureGraph) << "discarded built-ins wait for their next use";
    EXPECT_TRUE(log.empty()) << log.front();
}

// Restoring re-makes the built-ins that survived into their own handles.
TEST_F(ModelTextureTest, RestoreRemakesSurvivingBuiltInsInPlace) {
    MV1CreateFallbackTextures();
    const int smooth = MV1GetBuiltInRampTexture(-2);
    const int white = MV1WhiteTextureGraph;
    BaseImage junk;
    ASSERT_EQ(0, kit_create_argb_base_image(1, 1, &junk));
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    kit_create_graph_from_base_image(&params, 1, smooth, &junk, nullptr, 1, 0);
    kit_create_graph_from_base_image(&params, 1, white, &junk, nullptr, 1, 0);
    kit_release_base_image(&junk);
    EXPECT_EQ(0, MV1RestoreTextures());
    EXPECT_EQ(smooth, MV1ToonRampSmoothGraph);
    EXPECT_EQ(white, MV1WhiteTextureGraph);
    EXPECT_EQ(0xFF808080u, GraphPixel(smooth, 128, 4));
    EXPECT_EQ(0xFFFFFFFFu, GraphPixel(white, 7, 0));
}

}  // namespace
