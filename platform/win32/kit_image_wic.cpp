// The system's image decoders (Windows Imaging Component) for the formats the kit does not read
// itself: JPEG and TIFF. Each call initialises COM on its own thread (loader threads included) for
// the time it runs.
#include <windows.h>
#include <wincodec.h>

#include "platform/win32/kit_graph.h"

namespace {

template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

int decode(const void* fileData, size_t fileSize, BaseImage* out) {
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    int result = -1;
    UINT width = 0, height = 0;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr)) {
        hr = stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(fileData)), (DWORD)fileSize);
    }
    if (SUCCEEDED(hr)) hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(hr)) hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &converted);
    if (SUCCEEDED(hr)) hr = converted->GetSize(&width, &height);
    if (SUCCEEDED(hr) && width >= 1 && height >= 1 && width <= (UINT)KIT_IMAGE_MAX_SIDE &&
        height <= (UINT)KIT_IMAGE_MAX_SIDE && kit_create_argb_base_image((int)width, (int)height, out) == 0) {
        hr = converted->CopyPixels(nullptr, (UINT)out->pitch, (UINT)out->dataSize, static_cast<BYTE*>(out->pixels));
        if (SUCCEEDED(hr)) {
            // Only images with a pixel that is not opaque count as having an alpha channel.
            const unsigned char* p = static_cast<const unsigned char*>(out->pixels);
            int transparent = 0;
            for (size_t i = 3; i < out->dataSize && !transparent; i += 4) transparent = p[i] != 255;
            out->colorData.hasAlpha = transparent;
            if (!transparent) {
                out->colorData.alphaMask = 0;
                out->colorData.alphaLoc = 0;
            }
            result = 0;
        } else {
            kit_release_base_image(out);
        }
    }
    release(converted);
    release(frame);
    release(decoder);
    release(stream);
    release(factory);
    return result;
}

}  // namespace

int kit_wic_decode_image(const void* fileData, size_t fileSize, BaseImage* out) {
    if (!out) return -1;
    *out = BaseImage{};
    if (!fileData || fileSize == 0 || fileSize > 0x7fffffff) return -1;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = decode(fileData, fileSize, out);
    // S_FALSE (already initialised in this mode) needs its own uninitialise too.
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}
