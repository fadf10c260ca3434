// shaderasm: assembles one shader source into its byte code (a Direct3D 9 token stream for
// vs/ps 2.0 and 3.0, a DXBC container for vs/ps 4.0). Usage:
//     shaderasm INPUT OUTPUT      write the byte code to OUTPUT
//     shaderasm --hex INPUT       print the byte code as 32-bit words
//     shaderasm --verify FILE     check a DXBC container's header and checksum
// A refused source prints "INPUT: line N: message" and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/shaderasm/ShaderAsm.h"

static bool ReadWholeFile(const char* path, std::vector<uint8_t>& data) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    const bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

static bool WriteWholeFile(const char* path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

static int Usage() {
    fprintf(stderr, "usage: shaderasm INPUT OUTPUT | shaderasm --hex INPUT | shaderasm --verify FILE\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const bool hex = strcmp(argv[1], "--hex") == 0;
    const bool verify = strcmp(argv[1], "--verify") == 0;
    const char* input = hex || verify ? argv[2] : argv[1];
    std::vector<uint8_t> data;
    if (!ReadWholeFile(input, data)) {
        fprintf(stderr, "%s: cannot read the file\n", input);
        return 1;
    }
    if (verify) {
        std::string why;
        if (DxbcVerify(data.data(), data.size(), &why) != 0) {
            fprintf(stderr, "%s: %s\n", input, why.c_str());
            return 1;
        }
        printf("%s: container and checksum are sound\n", input);
        return 0;
    }
    ShaderAsmResult result;
    if (ShaderAsmAssemble(reinterpret_cast<const char*>(data.data()), data.size(), &result) != 0) {
        fprintf(stderr, "%s: %s\n", input, result.error.c_str());
        return 1;
    }
    if (hex) {
        for (size_t i = 0; i + 4 <= result.code.size(); i += 4) {
            const uint32_t w = uint32_t(result.code[i]) | uint32_t(result.code[i + 1]) << 8 | uint32_t(result.code[i + 2]) << 16 |
                               uint32_t(result.code[i + 3]) << 24;
            printf("%08X%c", w, (i / 4) % 8 == 7 || i + 4 == result.code.size() ? '\n' : ' ');
        }
        return 0;
    }
    if (!WriteWholeFile(argv[2], result.code)) {
        fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
