// Wine's shader compiler and devices for the shader-oracle tests, and the corpus reader.
#include "tests/shaderoracle/oracle_env.h"

#include <gtest/gtest.h>

#include "tools/shaderasm/ShaderAsm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// mingw's d3dcompiler.h does not declare D3DAssemble.
using AssembleFn = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* filename, const D3D_SHADER_MACRO* defines,
                                    ID3DInclude* include, UINT flags, ID3DBlob** shader, ID3DBlob** errors);
using DisassembleFn = HRESULT(WINAPI*)(const void* data, SIZE_T size, UINT flags, const char* comments, ID3DBlob** text);
using CompileFn = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* filename, const D3D_SHADER_MACRO* defines,
                                   ID3DInclude* include, const char* entry, const char* target, UINT flags1, UINT flags2,
                                   ID3DBlob** shader, ID3DBlob** errors);
using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT sdkVersion);

// Entry points of d3dcompiler_47.dll; each stays null when the library or that export is missing.
struct Compiler {
    AssembleFn assemble = nullptr;
    DisassembleFn disassemble = nullptr;
    CompileFn compile = nullptr;
};

const Compiler& GetCompiler() {
    // The lambda runs once on the first call, since the static is initialised once; the module is
    // never freed here, so the pointers stay usable for the whole run.
    static const Compiler compiler = [] {
        Compiler c;
        HMODULE dll = LoadLibraryA("d3dcompiler_47.dll");
        if (dll != nullptr) {
            // Casting through void* converts GetProcAddress's generic function pointer to each
            // typed signature.
            c.assemble = reinterpret_cast<AssembleFn>(reinterpret_cast<void*>(GetProcAddress(dll, "D3DAssemble")));
            c.disassemble = reinterpret_cast<DisassembleFn>(reinterpret_cast<void*>(GetProcAddress(dll, "D3DDisassemble")));
            c.compile = reinterpret_cast<CompileFn>(reinterpret_cast<void*>(GetProcAddress(dll, "D3DCompile")));
        }
        return c;
    }();
    return compiler;
}

// Moves a blob's bytes out and releases it.
std::vector<uint8_t> TakeBlob(ID3DBlob* blob) {
    // A null blob yields no bytes, which is what callers get when a call produced no output or no
    // messages.
    std::vector<uint8_t> bytes;
    if (blob == nullptr) return bytes;
    const uint8_t* data = static_cast<const uint8_t*>(blob->GetBufferPointer());
    bytes.assign(data, data + blob->GetBufferSize());
    blob->Release();
    return bytes;
}

// Copies both blobs and releases them; the message text loses its trailing NULs and newlines, so
// "error X\n\0" becomes "error X".
OracleOutput Finish(HRESULT hr, ID3DBlob* out, ID3DBlob* errors) {
    OracleOutput result;
    result.hr = hr;
    result.bytes = TakeBlob(out);
    const std::vector<uint8_t> text = TakeBlob(errors);
    result.messages.assign(text.begin(), text.end());
    while (!result.messages.empty() && (result.messages.back() == 0 || result.messages.back() == '\n')) result.messages.pop_back();
    return result;
}

// Returned when an entry point is null; the message says why, and hr stays as OracleOutput's
// default.
OracleOutput Missing() {
    OracleOutput result;
    result.messages = "d3dcompiler_47.dll or the function is missing";
    return result;
}

}  // namespace

bool OracleCompilerLoaded() {
    const Compiler& c = GetCompiler();
    // True only when all three exports were found; the tests assert this before calling any of
    // them.
    return c.assemble != nullptr && c.disassemble != nullptr && c.compile != nullptr;
}

OracleOutput OracleAssemble(const std::string& text) {
    if (GetCompiler().assemble == nullptr) return Missing();
    ID3DBlob* out = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = GetCompiler().assemble(text.data(), text.size(), "corpus", nullptr, nullptr, 0, &out, &errors);
    return Finish(hr, out, errors);
}

OracleOutput OracleDisassemble(const std::vector<uint8_t>& code) {
    if (GetCompiler().disassemble == nullptr) return Missing();
    ID3DBlob* out = nullptr;
    // D3DDisassemble gives no error blob, so Finish gets null for the messages.
    const HRESULT hr = GetCompiler().disassemble(code.data(), code.size(), 0, nullptr, &out);
    OracleOutput result = Finish(hr, out, nullptr);
    // The text blob ends with its terminating NUL.
    while (!result.bytes.empty() && result.bytes.back() == 0) result.bytes.pop_back();
    return result;
}

OracleOutput OracleCompile(const std::string& hlsl, const char* profile) {
    if (GetCompiler().compile == nullptr) return Missing();
    ID3DBlob* out = nullptr;
    ID3DBlob* errors = nullptr;
    // Every HLSL source is compiled with its entry point named main and with no defines, include
    // handler or flags.
    const HRESULT hr = GetCompiler().compile(hlsl.data(), hlsl.size(), "oracle.hlsl", nullptr, nullptr, "main", profile, 0, 0, &out, &errors);
    return Finish(hr, out, errors);
}

ID3D11Device* OracleDevice11(std::string* why) {
    // failure is written only while the device is being made, so every later call reports the same
    // reason.
    static std::string failure;
    static ID3D11Device* const device = [] {
        ID3D11Device* made = nullptr;
        HMODULE dll = LoadLibraryA("d3d11.dll");
        auto create = dll ? reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(reinterpret_cast<void*>(GetProcAddress(dll, "D3D11CreateDevice")))
                          : nullptr;
        if (create == nullptr) {
            failure = "d3d11.dll has no D3D11CreateDevice";
            return made;
        }
        // Default adapter, hardware driver, no flags, default feature levels, and no feature level
        // or immediate context returned.
        const HRESULT hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &made, nullptr, nullptr);
        if (FAILED(hr)) {
            char text[64];
            // The HRESULT is printed as eight hex digits, which fits the 64-byte buffer with the
            // prefix.
            snprintf(text, sizeof text, "D3D11CreateDevice failed: 0x%08lX", static_cast<unsigned long>(hr));
            failure = text;
            made = nullptr;
        }
        return made;
    }();
    if (why != nullptr) *why = failure;
    return device;
}

IDirect3DDevice9* OracleDevice9(std::string* why) {
    static std::string failure;
    // Made once like the Direct3D 11 device; a null result with failure set stays for the whole
    // run.
    static IDirect3DDevice9* const device = [] {
        IDirect3DDevice9* made = nullptr;
        HMODULE dll = LoadLibraryA("d3d9.dll");
        auto create = dll ? reinterpret_cast<Direct3DCreate9Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "Direct3DCreate9"))) : nullptr;
        IDirect3D9* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
        if (d3d == nullptr) {
            failure = "Direct3DCreate9 failed";
            return made;
        }
        // A device needs a window; it is never shown.
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ShaderOracle";
        RegisterClassA(&windowClass);
        HWND window = CreateWindowA("ShaderOracle", "ShaderOracle", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
        D3DPRESENT_PARAMETERS present = {};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.hDeviceWindow = window;
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        // The device is made windowed with a 64 by 64 back buffer on the default adapter with
        // hardware vertex processing.
        HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &made);
        if (FAILED(hr)) {
            char text[64];
            snprintf(text, sizeof text, "IDirect3D9::CreateDevice failed: 0x%08lX", static_cast<unsigned long>(hr));
            failure = text;
            made = nullptr;
        }
        // The Direct3D 9 object is released whether or not a device was made.
        d3d->Release();
        return made;
    }();
    if (why != nullptr) *why = failure;
    return device;
}

std::vector<CorpusFile> LoadCorpus(std::string* folderOut) {
    // Under Wine the source tree's Linux path is reached through drive Z:, which maps /.
    std::string folder = TOVALUNA_SOURCE_DIR;
    // "/home/src" becomes "Z:/home/src", a path that Windows file functions accept.
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
    folder += "/tests/shaderoracle/corpus";
    if (folderOut != nullptr) *folderOut = folder;

    std::vector<CorpusFile> files;
    WIN32_FIND_DATAA found;
    // Only files directly in the corpus folder that end in .asm are found; subfolders are not
    // searched.
    HANDLE search = FindFirstFileA((folder + "/*.asm").c_str(), &found);
    // No match, or a missing folder, gives an empty list, which AssembleCorpus reports.
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        CorpusFile file;
        file.name = found.cFileName;
        FILE* f = fopen((folder + "/" + file.name).c_str(), "rb");
        if (f == nullptr) {
            files.push_back(std::move(file));  // fails the tests that read it
            continue;
        }
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) file.text.append(buffer, n);
        fclose(f);
        files.push_back(std::move(file));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Sorting by name makes the order of the corpus, and of every test's failures, the same on
    // each run.
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

std::vector<uint32_t> OracleWords(const std::vector<uint8_t>& bytes) {
    // Any 1 to 3 trailing bytes are dropped: 10 bytes give 2 words, copied in host byte order.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<AssembledSource> AssembleCorpus(bool (*keep)(int profile), const char* what) {
    std::string folder;
    const std::vector<CorpusFile> corpus = LoadCorpus(&folder);
    EXPECT_FALSE(corpus.empty()) << "no *.asm files in " << folder;
    std::vector<AssembledSource> out;
    for (const CorpusFile& file : corpus) {
        ShaderAsmResult result;
        const int status = ShaderAsmAssemble(file.text, &result);
        // The filter runs before the status is checked, so a test reports only failures of files
        // whose profile it keeps.
        if (!keep(result.profile)) continue;
        EXPECT_EQ(status, 0) << file.name << ": " << result.error;
        if (status != 0) continue;
        out.push_back({file.name, file.text, result.profile, result.code});
    }
    EXPECT_FALSE(out.empty()) << "no " << what << " sources in " << folder;
    return out;
}
