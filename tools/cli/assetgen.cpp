// assetgen: writes the mascot's media/ folder (characters, props, textures, loading-screen images)
// under the given folder. The same code always writes the same bytes.
//   assetgen <output-folder>
#include <cstdio>

#include "tools/assets/AssetGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: assetgen <output-folder>\n");
        return 2;
    }
    return AssetWriteMedia(argv[1]) == 0 ? 0 : 1;
}
