// The whole media/ folder: every file built in memory first, then written.
#include <cstdio>
#include <filesystem>

#include "tools/assets/AssetGen.h"

// Nothing is written until all three characters and the props have built, so a build failure
// leaves the output folder untouched. Characters are reported 1-based. Writing stops at the first
// file that cannot be written, and files already written stay. Returns 0 when every file was
// written.
int AssetWriteMedia(const std::string& outDir) {
    std::vector<AssetFile> files;
    for (int c = 0; c < 3; ++c)
        if (AssetBuildCharacter(c, &files) != 0) {
            std::fprintf(stderr, "assetgen: character %d could not be built\n", c + 1);
            return -1;
        }
    if (AssetBuildProps(&files) != 0) {
        std::fprintf(stderr, "assetgen: the props could not be built\n");
        return -1;
    }
    files.push_back({"media/load/title.bmp", AssetEncodeBmp24(AssetMakeTitleImage())});
    for (int i = 1; i <= 3; ++i)
        files.push_back({"media/load/sd" + std::to_string(i) + ".png", AssetEncodePng(AssetMakeLoadingIcon(i))});
    for (const AssetFile& f : files) {
        const std::filesystem::path path = std::filesystem::path(outDir) / f.path;
        std::error_code ec;
        // Errors from creating directories are not checked here. Such a failure shows up when
        // fopen fails just after.
        std::filesystem::create_directories(path.parent_path(), ec);
        FILE* out = std::fopen(path.string().c_str(), "wb");
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) {
            std::fprintf(stderr, "assetgen: cannot write %s\n", path.string().c_str());
            if (out) std::fclose(out);
            return -1;
        }
        std::fclose(out);
    }
    return 0;
}
