// Pictures through the Windows Imaging Component, for the Windows
// make-patcher: the system's own PNG, JPEG and GIF decoders, reached through
// COM (ole32, a known DLL; COM loads windowscodecs.dll from the system
// folder), their pixels converted to 32-bit BGRA (sixteen-bit ones taken as
// they are and cut to eight bits by make-patcher's own rounding) and handed
// on as red, green, blue and alpha, eight bits each.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/picture.hpp"

namespace authoring {
namespace {

// A COM interface, released when it goes.
template <typename Interface>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_) p_->Release();
  }
  Interface** out() { return &p_; }
  Interface* operator->() const { return p_; }
  Interface* get() const { return p_; }

 private:
  Interface* p_ = nullptr;
};

// COM for this thread, for as long as the decoding lasts.
class ComThread {
 public:
  ComThread() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;
  ~ComThread() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // Already set up in another way (RPC_E_CHANGED_MODE) serves as well.
  bool ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The samples a pixel has in a format of sixteen-bit samples in red, green,
// blue (and alpha) order or gray (what the PNG decoder gives for a PNG of
// sixteen bits); 0 for any other format.
std::size_t sixteen_bit_samples(const WICPixelFormatGUID& format) {
  if (IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat48bppRGB)) return 3;
  if (IsEqualGUID(format, GUID_WICPixelFormat16bppGray)) return 1;
  return 0;
}

}  // namespace

RgbaPixels decode_with_system(const std::string& name, ByteSpan file) {
  const std::string picture = "the picture \"" + name + "\": ";
  auto failed = [&](const char* step, HRESULT hr) {
    return ToolError(picture + step + " (Windows Imaging Component, error " + hresult_text(hr) + ")");
  };
  ComThread com;
  if (!com.ready()) throw failed("COM could not be started", com.result());
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) throw failed("the system's imaging component is not there", hr);
  Com<IWICStream> stream;
  if (FAILED(hr = factory->CreateStream(stream.out())) ||
      FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size())))) {
    throw failed("it cannot be read from memory", hr);
  }
  Com<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(hr)) throw failed("not a picture the system can read", hr);
  Com<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = decoder->GetFrame(0, frame.out()))) throw failed("its first frame cannot be read", hr);
  UINT width = 0, height = 0;
  if (FAILED(hr = frame->GetSize(&width, &height))) throw failed("its size cannot be read", hr);
  check_picture_size(width, height, name, "in its header");
  RgbaPixels p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // Sixteen-bit samples are cut to eight bits here, as the Linux build cuts
  // them: the component's own conversion rounds its own way.
  WICPixelFormatGUID format{};
  if (FAILED(hr = frame->GetPixelFormat(&format))) throw failed("its pixel format cannot be read", hr);
  if (const std::size_t samples = sixteen_bit_samples(format)) {
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * samples);
    for (UINT y = 0; y < height; ++y) {
      const WICRect line{0, static_cast<INT>(y), static_cast<INT>(width), 1};
      hr = frame->CopyPixels(&line, static_cast<UINT>(row.size() * 2), static_cast<UINT>(row.size() * 2),
                             reinterpret_cast<BYTE*>(row.data()));
      if (FAILED(hr)) throw failed("its pixels are damaged or cut short", hr);
      std::uint8_t* out = &p.rgba[static_cast<std::size_t>(y) * width * 4];
      for (UINT x = 0; x < width; ++x, out += 4) {
        const std::uint16_t* in = &row[static_cast<std::size_t>(x) * samples];
        out[0] = eight_bits_of(in[0]);
        out[1] = eight_bits_of(samples >= 3 ? in[1] : in[0]);
        out[2] = eight_bits_of(samples >= 3 ? in[2] : in[0]);
        out[3] = samples == 4 ? eight_bits_of(in[3]) : 255;
      }
    }
    return p;
  }
  Com<IWICFormatConverter> converter;
  if (FAILED(hr = factory->CreateFormatConverter(converter.out())) ||
      FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeCustom))) {
    throw failed("its pixels cannot be converted to 32-bit colour", hr);
  }
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(p.rgba.size()), p.rgba.data());
  if (FAILED(hr)) throw failed("its pixels are damaged or cut short", hr);
  // Blue, green, red, alpha to red, green, blue, alpha.
  for (std::size_t k = 0; k < p.rgba.size(); k += 4) std::swap(p.rgba[k], p.rgba[k + 2]);
  return p;
}

}  // namespace authoring
