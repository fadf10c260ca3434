// Graphs on Windows (see kit_graph.h): kit_load_graph and the device-texture calls.
#include "platform/win32/kit_graph.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/kit_file.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_text.h"
#include "platform/d3d11/kit_d3d11_texture.h"
#include "platform/d3d9/kit_d3d9_texture.h"
#include "platform/win32/kit_draw2d.h"

namespace {

// The whole file, or an empty vector when it cannot be read.
std::vector<unsigned char> read_file(const KitWChar* path) {
    // The read position is moved back to the start only after the size is known; a failed seek
    // leaves size at -1, so nothing is read.
    std::vector<unsigned char> bytes;
    KitFile file = kit_file_open(path, 0, 1, 0);
    if (!file) return bytes;
    int64_t size = -1;
    if (kit_file_seek(file, 0, SEEK_END) == 0) size = kit_file_tell(file);
    // Empty files and files of 0x7fffffff bytes or more give an empty vector, the same result as a
    // file that cannot be opened.
    if (size > 0 && size < 0x7fffffff && kit_file_seek(file, 0, SEEK_SET) == 0) {
        bytes.resize((size_t)size);
        // A short read clears the buffer, so the caller never receives a partial file.
        if (kit_file_read(bytes.data(), bytes.size(), file) != bytes.size()) bytes.clear();
    }
    kit_file_close(file);
    return bytes;
}

// A static table, so the pointer handed over in kit_graph_device_attach stays valid until the
// detach replaces it with null.
const KitGraphDeviceCalls kDeviceCalls = {kit_graph_device_create, kit_graph_device_release};

}  // namespace

HandleValue kit_load_graph(const char* path, int arg) {
    (void)arg;
    if (!path) return -1;
    // One UTF-16 unit per input byte plus the terminator is room enough for code page 932 text;
    // the size is passed to the converter in bytes, not in units.
    std::vector<KitWChar> wide(strlen(path) + 1);
    if (kit_convert_string_char_code(path, KIT_CHARCODE_SHIFTJIS, wide.data(), (int)(wide.size() * sizeof(KitWChar)),
                                     KIT_CHARCODE_UTF16LE) < 0) {
        kit_log_printf("kit_load_graph Error : the path is not code page 932 text");
        return -1;
    }
    const std::vector<unsigned char> bytes = read_file(wide.data());
    if (bytes.empty()) {
        kit_log_printf("kit_load_graph Error : %s cannot be read", wide.data());
        return -1;
    }
    // The defaults key out the kit's transparent colour.
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    // The load parameters come from kit_init_graph_load_params unchanged; -1 from this call is the
    // only failure checked.
    HandleValue graph = kit_create_graph_from_file_image(&params, 0, -1, bytes.data(), bytes.size(), nullptr, 0, 0);
    if (graph == -1) kit_log_printf("kit_load_graph Error : %s is no image the kit reads", wide.data());
    return graph;
}

int kit_graph_device_create(const KitTexturePixels* pixels, KitDeviceTexture* out) {
    switch (kit_graphics_api) {
        case KIT_GRAPHICS_API_D3D11: return kit_d3d11_create_texture(pixels, out);
        case KIT_GRAPHICS_API_D3D9: return kit_d3d9_create_texture(pixels, out);
        default: return -1;
    }
}

void kit_graph_device_release(KitDeviceTexture* texture) {
    // A record with no texture of either back-end returns at once, without flushing the pending 2D
    // drawing.
    if (!texture->d3d11Texture && !texture->d3d11View && !texture->d3d9Texture) return;
    kit_draw2d_flush();
    // Both back-ends' releases run whatever kit_graphics_api is now. Clearing the record
    // afterwards makes a second release of the same record a no-op at the check above.
    kit_d3d11_release_texture(texture);
    kit_d3d9_release_texture(texture);
    *texture = KitDeviceTexture{};
}

void kit_graph_device_attach(void) {
    // The graph layer is started before the back-end calls are installed in it.
    kit_graph_start();
    kit_set_graph_device_calls(&kDeviceCalls);
}

void kit_graph_device_detach(void) {
    kit_set_graph_device_calls(nullptr);
}
