// Slicing by eight: eight table lookups for eight bytes. The tables are
// computed on first use into zero-filled storage, which costs the program's
// file nothing (8 KiB of constants would). On x86-64 processors with
// carry-less multiplication, longer pieces are folded 64 bytes a step.
#include "patch/crc32.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace patch {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;  // 0x04C11DB7 reflected
// From this many bytes on, processors with carry-less multiplication fold.
constexpr std::size_t FOLD_MIN = 256;

std::uint32_t tables[8][256];

void fill_tables() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (POLYNOMIAL & (0u - (c & 1u)));
    tables[0][n] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (std::uint32_t n = 0; n < 256; ++n) tables[s][n] = (tables[s - 1][n] >> 8) ^ tables[0][tables[s - 1][n] & 0xFF];
}

std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes at a time into four 128-bit
// remainders, then those into one, which a Barrett reduction brings down to
// the 32-bit CRC (the folding method published for PCLMULQDQ). The constants
// are powers of x modulo the polynomial, bit-reflected: x^(4*128+32) and
// x^(4*128-32) for the 64-byte fold, x^(128+32) and x^(128-32) for the
// 16-byte fold, x^64 for the last 64 bits, and the polynomial with its
// Barrett quotient floor(x^64 / P).
//
// Works on the inverted register; takes at least 64 bytes and folds a
// multiple of 16, which it reports in `done`.
#define FOLDING __attribute__((target("pclmul,sse4.1")))

FOLDING inline __m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x times both halves of k, plus the next 16 bytes.
FOLDING inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

FOLDING std::uint32_t fold_crc(std::uint32_t c, const unsigned char* p, std::size_t size, std::size_t& done) {
  const __m128i fold64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i fold16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i last64 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  std::size_t at = 64;
  for (; size - at >= 64; at += 64) {
    x1 = fold(x1, fold64, load(p + at));
    x2 = fold(x2, fold64, load(p + at + 16));
    x3 = fold(x3, fold64, load(p + at + 32));
    x4 = fold(x4, fold64, load(p + at + 48));
  }
  x1 = fold(x1, fold16, x2);
  x1 = fold(x1, fold16, x3);
  x1 = fold(x1, fold16, x4);
  for (; size - at >= 16; at += 16) x1 = fold(x1, fold16, load(p + at));
  done = at;

  // 128 bits to 64, then to 32 with 32 zero bits appended.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold16, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), last64, 0x00), _mm_srli_si128(x1, 4));
  // Barrett: the quotient's low 32 bits times the polynomial, taken off.
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(q, barrett, 0x00));
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

#undef FOLDING

// Asked of the processor itself (a few instructions; the compiler's feature
// table would bring its start-up code into the program).
bool can_fold() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
  }();
  return yes;
}
#endif

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
  static const bool filled = (fill_tables(), true);  // once, also with several threads
  (void)filled;
  const auto& t = tables;
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  if (size >= FOLD_MIN && can_fold()) {
    std::size_t done = 0;
    crc = fold_crc(crc, p, size, done);
    p += done;
    size -= done;
  }
#endif
  for (; size >= 8; size -= 8, p += 8) {
    std::uint32_t lo = load_le32(p) ^ crc;
    std::uint32_t hi = load_le32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; size > 0; --size, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

}  // namespace patch
