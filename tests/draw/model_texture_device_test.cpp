// Model textures on the Direct3D 11 device: the device textures hold exactly the pixels the texture
// images were built into, and after a forced device re-creation every model texture is there again
// with the same pixels, while the built-in textures are discarded and made again on their next use.
#include <d3d11.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/ModelInstance.h"
#include "model/ModelTexture.h"
#include "platform/core/kit_graph.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/win32/kit_graphics.h"
#include "tests/draw/draw_fixture.h"
#include "tests/model/texture_test_images.h"

namespace {

// Level 0 of a graph's device texture, as the kit keeps its pixels (BGRA rows, or rows of blocks).
std::vector<uint8_t> DeviceLevel0(int graph) {
    // Returns an empty vector when the graph has no record or no device texture, or when the
    // staging texture cannot be made, so callers treat empty as "nothing on the device".
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    if (!r || !r->device.d3d11Texture) return {};
    D3D11_TEXTURE2D_DESC desc;
    r->device.d3d11Texture->GetDesc(&desc);
    const DXGI_FORMAT format = desc.Format;
    // The staging copy keeps the texture's size and format but has a single level, readable by the
    // CPU and bound to nothing, since only subresource 0 is copied into it.
    desc.MipLevels = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(kit_d3d11.device->CreateTexture2D(&desc, nullptr, &staging))) return {};
    kit_d3d11.context->CopySubresourceRegion(staging, 0, 0, 0, 0, r->device.d3d11Texture, 0, nullptr);
    std::vector<uint8_t> out;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(kit_d3d11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        const bool blocks = r->pixels.format != KIT_TEXTURE_BGRA8;
        // Block formats pack four pixel rows into one row of blocks, so a height of 10 gives (10 +
        // 3) / 4 = 3 rows to read.
        const int rows = blocks ? (r->pixels.height + 3) / 4 : r->pixels.height;
        // Only the kit's packed row length is copied from each mapped row, leaving out any padding
        // in RowPitch, so the result lines up byte for byte with the kit's own pixels.
        const size_t rowBytes = (size_t)r->pixels.levelPitch[0];
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + (size_t)y * mapped.RowPitch;
            out.insert(out.end(), row, row + rowBytes);
        }
        kit_d3d11.context->Unmap(staging, 0);
        // An RGBA device texture is turned back into BGRA order by swapping bytes 0 and 2 of each
        // pixel, so it compares equal to the kit's BGRA copy.
        if (format == DXGI_FORMAT_R8G8B8A8_UNORM)
            for (size_t i = 0; i + 3 < out.size(); i += 4) std::swap(out[i], out[i + 2]);
    }
    staging->Release();
    return out;
}

// The kit's own copy of level 0: the bytes up to where level 1 starts, or the whole buffer when
// there is only one level.
std::vector<uint8_t> KeptLevel0(int graph) {
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    if (!r || !r->pixels.data) return {};
    const size_t size = r->pixels.levels > 1 ? r->pixels.levelOffset[1] : r->pixels.size;
    return std::vector<uint8_t>(r->pixels.data, r->pixels.data + size);
}

class ModelTextureDeviceTest : public ModelDrawTest {
protected:
    void WriteImage(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(teximg::WriteFile(folder_ + "\\" + name, bytes)) << name;
    }
};

TEST_F(ModelTextureDeviceTest, TexturesComeBackWithTheSamePixelsAfterADeviceRecreation) {
    WriteImage("odd.png", teximg::Png(teximg::Pattern(300, 200)));
    WriteImage("zero.bmp", teximg::Bmp(teximg::Pattern(5, 3, 0), 32));
    WriteImage("turned.tga", teximg::Tga(teximg::Pattern(7, 9), 32, true));
    WriteImage("turned_a.tga", teximg::Tga(teximg::Solid(3, 3, 0xFF600000), 24, false));
    WriteImage("masks.dds", teximg::Dds32(teximg::Pattern(6, 10)));
    WriteImage("blocks.dds", teximg::DdsDxt1Solid(8, 8, 0x07E0, 4));
    const float diffuse[4] = {1, 1, 1, 1};
    Mv1WriterModel doc = BoxModel(40, diffuse);
    // The order of these entries is the order of base->textures, which the checks below index with
    // files[i]. missing.png is never written, and odd.png appears a second time as a bump map.
    const struct {
        const char* file;
        int options;
        int bump;
    } files[] = {{"odd.png", 0, 0},   {"zero.bmp", 2, 0},   {"turned.tga", 1, 0}, {"masks.dds", 0, 0},
                 {"blocks.dds", 0, 0}, {"missing.png", 0, 0}, {"odd.png", 0, 1}};
    for (const auto& f : files) {
        Mv1WriterTexture t;
        t.name = f.file;
        t.colourFile = f.file;
        t.imageOptions = (uint8_t)f.options;
        t.bumpMap = f.bump;
        t.bumpScale = 2.0f;
        doc.textures.push_back(t);
    }
    const HandleValue h = Load(doc, "textured.mv1");
    const Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    const ModelBase* base = model->base;
    ASSERT_EQ(7, base->textureCount);
    ASSERT_EQ(1u, log_.size()) << "only the missing file is reported";
    EXPECT_NE(std::string::npos, log_[0].find("Read Error")) << log_[0];
    // The built-in textures are made before the device is removed, so the test can see them
    // discarded afterwards.
    MV1CreateFallbackTextures();
    const int step = MV1GetBuiltInRampTexture(-1);
    ASSERT_GT(step, 0);

    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < base->textureCount; ++i) {
        SCOPED_TRACE(files[i].file);
        const int g = base->textures[i].graphHandle;
        before.push_back(DeviceLevel0(g));
        // Every entry, the missing file included, must have pixels on the device.
        ASSERT_FALSE(before.back().empty());
        EXPECT_TRUE(before.back() == KeptLevel0(g)) << "the device holds the built image";
    }
    // odd.png is 300 pixels wide in its image, yet the texture is expected to report a width of
    // 512.
    EXPECT_EQ(512, base->textures[0].width);
    EXPECT_EQ(1, base->textures[2].semiTransparent) << "turned_a.tga is its alpha image";

    kit_d3d11_remove_device_for_tests();
    log_.clear();
    // Drawing no models is still enough for the kit to notice the removed device and make it
    // again.
    Draw({});
    EXPECT_EQ(1, kit_graphics_device_valid());
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(std::string::npos, log_[0].find("removed"));
    for (const std::string& line : log_) EXPECT_EQ(std::string::npos, line.find("Error")) << line;

    for (int i = 0; i < base->textureCount; ++i) {
        SCOPED_TRACE(files[i].file);
        EXPECT_TRUE(before[i] == DeviceLevel0(base->textures[i].graphHandle));
    }
    EXPECT_EQ(-1, MV1WhiteTextureGraph) << "the built-ins were discarded";
    EXPECT_EQ(-1, MV1ToonRampStepGraph);
    const int again = MV1GetBuiltInRampTexture(-1);
    ASSERT_GT(again, 0);
    const std::vector<uint8_t> ramp = DeviceLevel0(again);
    // The ramp is 256 pixels wide and 8 rows high, with 4 bytes per pixel.
    ASSERT_EQ(256u * 8 * 4, ramp.size());
    // Byte 1 is green in both BGRA and RGBA order. In the last row, x = 63 gives 0, 64 gives 0x55,
    // 191 gives 0xAA and 255 gives 0xFF.
    for (int x : {0, 63, 64, 191, 255}) EXPECT_EQ((x / 64) * 0x55, ramp[(size_t)(7 * 256 + x) * 4 + 1]) << x;
    // The white built-in texture is made again only when it is asked for.
    MV1CreateFallbackTextures();
    EXPECT_GT(MV1WhiteTextureGraph, 0);
    // Deleting the model handle is expected to return 0.
    EXPECT_EQ(0, kit_delete_handle(h));
}

}  // namespace
