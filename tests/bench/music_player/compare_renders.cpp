// Compares two renders of the same module (48000 Hz stereo 16-bit WAV files):
// ours and a peer's. Both are mixed to mono and cut into 50 ms windows.
//
//   music-compare OURS.wav PEER.wav
//
// Prints one line of figures:
//   seconds  the length compared (the shorter of the two)
//   gain_db  our overall level minus the peer's (RMS over the whole file)
//   p95_db   95th percentile of the difference of the windows' loudness in
//            dB, after taking gain_db away; windows where both are quieter
//            than 50 dB below the louder file's loudest window are left out
//   chroma   mean cosine similarity of the windows' chroma vectors (the
//            spectrum folded onto the 12 pitch classes, 55 Hz to 5 kHz):
//            1 when every window has the same notes in the same proportions
//   centroid Pearson correlation of the windows' spectral centroids
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr int WINDOW = RATE / 20;  // 50 ms
constexpr int FFT_SIZE = 4096;

// The mono samples of a 16-bit PCM WAV file, scaled to -1..1.
bool read_wav(const char* path, std::vector<float>& mono) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  std::size_t at = 12;
  int channels = 0, bits = 0;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
      std::uint16_t format, ch, b;
      std::memcpy(&format, &bytes[at + 8], 2);
      std::memcpy(&ch, &bytes[at + 10], 2);
      std::memcpy(&b, &bytes[at + 22], 2);
      channels = ch;
      bits = b;
      if (format != 1 && format != 0xFFFE) return false;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      if (channels < 1 || bits != 16) return false;
      const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + size);
      const std::size_t frames = (end - at - 8) / (2 * channels);
      mono.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
          std::int16_t v;
          std::memcpy(&v, &bytes[at + 8 + (f * channels + c) * 2], 2);
          sum += v;
        }
        mono[f] = sum / channels / 32768.0f;
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const std::complex<double> wlen(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wlen;
      }
    }
  }
}

struct Window {
  double rms;
  double chroma[12];
  double centroid;
};

std::vector<Window> analyse(const std::vector<float>& mono, std::size_t windows) {
  std::vector<Window> out(windows);
  std::vector<std::complex<double>> buffer(FFT_SIZE);
  std::vector<int> pitch_class(FFT_SIZE / 2, -1);
  for (int bin = 1; bin < FFT_SIZE / 2; ++bin) {
    const double hz = static_cast<double>(bin) * RATE / FFT_SIZE;
    if (hz < 55 || hz > 5000) continue;
    const int semitone = static_cast<int>(std::lround(12 * std::log2(hz / 440.0)));
    pitch_class[bin] = ((semitone % 12) + 12) % 12;
  }
  for (std::size_t w = 0; w < windows; ++w) {
    const float* x = mono.data() + w * WINDOW;
    double energy = 0;
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int i = 0; i < WINDOW; ++i) {
      energy += static_cast<double>(x[i]) * x[i];
      const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (WINDOW - 1));
      buffer[i] = x[i] * hann;
    }
    Window& result = out[w];
    result.rms = std::sqrt(energy / WINDOW);
    fft(buffer);
    std::fill(std::begin(result.chroma), std::end(result.chroma), 0.0);
    double weighted = 0, total = 0;
    for (int bin = 1; bin < FFT_SIZE / 2; ++bin) {
      const double magnitude = std::abs(buffer[bin]);
      weighted += magnitude * bin * RATE / FFT_SIZE;
      total += magnitude;
      if (pitch_class[bin] >= 0) result.chroma[pitch_class[bin]] += magnitude * magnitude;
    }
    result.centroid = total > 0 ? weighted / total : 0;
  }
  return out;
}

double db(double rms) { return 20 * std::log10(std::max(rms, 1e-9)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: music-compare OURS.wav PEER.wav\n");
    return 2;
  }
  std::vector<float> ours, peer;
  if (!read_wav(argv[1], ours) || !read_wav(argv[2], peer)) {
    std::fprintf(stderr, "music-compare: cannot read a 16-bit PCM WAV file\n");
    return 1;
  }
  const std::size_t windows = std::min(ours.size(), peer.size()) / WINDOW;
  if (windows < 4) {
    std::fprintf(stderr, "music-compare: too short\n");
    return 1;
  }
  const std::vector<Window> a = analyse(ours, windows), b = analyse(peer, windows);
  double energy_a = 0, energy_b = 0;
  for (std::size_t w = 0; w < windows; ++w) {
    energy_a += a[w].rms * a[w].rms;
    energy_b += b[w].rms * b[w].rms;
  }
  const double gain_db = 10 * std::log10(std::max(energy_a, 1e-18) / std::max(energy_b, 1e-18));
  double loudest = 0;
  for (std::size_t w = 0; w < windows; ++w) loudest = std::max({loudest, db(a[w].rms) - gain_db, db(b[w].rms)});
  const double floor_db = loudest - 50;

  std::vector<double> differences;
  double chroma_sum = 0;
  std::size_t chroma_windows = 0;
  std::vector<double> ca, cb;
  for (std::size_t w = 0; w < windows; ++w) {
    const double la = db(a[w].rms) - gain_db, lb = db(b[w].rms);
    if (la < floor_db && lb < floor_db) continue;
    differences.push_back(std::fabs(std::max(la, floor_db) - std::max(lb, floor_db)));
    double dot = 0, na = 0, nb = 0;
    for (int k = 0; k < 12; ++k) {
      dot += a[w].chroma[k] * b[w].chroma[k];
      na += a[w].chroma[k] * a[w].chroma[k];
      nb += b[w].chroma[k] * b[w].chroma[k];
    }
    if (na > 0 && nb > 0) {
      chroma_sum += dot / std::sqrt(na * nb);
      ++chroma_windows;
    }
    ca.push_back(a[w].centroid);
    cb.push_back(b[w].centroid);
  }
  double p95 = 0;
  if (!differences.empty()) {
    std::sort(differences.begin(), differences.end());
    p95 = differences[std::min(differences.size() - 1, differences.size() * 95 / 100)];
  }
  double correlation = 0;
  if (ca.size() > 2) {
    const double ma = std::accumulate(ca.begin(), ca.end(), 0.0) / ca.size();
    const double mb = std::accumulate(cb.begin(), cb.end(), 0.0) / cb.size();
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < ca.size(); ++i) {
      sab += (ca[i] - ma) * (cb[i] - mb);
      saa += (ca[i] - ma) * (ca[i] - ma);
      sbb += (cb[i] - mb) * (cb[i] - mb);
    }
    correlation = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
  }
  std::printf("seconds %.1f gain_db %+.2f p95_db %.2f chroma %.3f centroid %.3f\n", windows / 20.0, gain_db, p95,
              chroma_windows ? chroma_sum / chroma_windows : 0.0, correlation);
  return 0;
}
