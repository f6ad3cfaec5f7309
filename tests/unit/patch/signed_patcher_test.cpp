// A patcher signed after it was built: the signing tool appends a certificate
// table (after zero bytes that align it to eight) and names it in the PE
// header. The check data before it is still found; a directory that does not
// describe a table at the very end is not taken for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "patch/bps_format.hpp"
#include "patch/bps_payload.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"
#include "patch/signed_image.hpp"
#include "platform/files.hpp"
#include "signed_fixture.hpp"
#include "temp_files.hpp"

namespace {

using testfiles::TempDir;

using signed_fixture::pe_image;
using signed_fixture::put32;
using signed_fixture::SAMPLE;

const std::string PATCH = signed_fixture::IPS_PATCH;

std::string block() { return signed_fixture::check_block(); }

// The image with its patch, check data, `padding` zero bytes and a
// certificate table named in the security directory (entry 4) as `named`.
std::string signed_patcher(std::size_t padding, bool named_right = true) {
  std::string file = pe_image() + PATCH + block() + std::string(padding, '\0');
  const std::size_t table_at = file.size();
  const std::string table(1480, '\x30');
  file += table;
  const std::size_t entry_at = 0x40 + 4 + 20 + 112 + 4 * 8;
  put32(file, entry_at, static_cast<std::uint32_t>(table_at));
  put32(file, entry_at + 4, static_cast<std::uint32_t>(table.size() - (named_right ? 0 : 8)));
  return file;
}

std::optional<patch::CheckData> check_data_of(const std::string& bytes) {
  TempDir dir;
  platform::File file = platform::File::open_existing(dir.file("fix.exe", bytes), platform::File::Access::read_only);
  patch::find_patch(file);
  platform::File target = platform::File::open_existing(dir.file("target", "0123"));
  patch::walk_records(patch::WalkMode::check, file, target);
  return patch::read_check_block(file);
}

TEST(SignedPatcher, CheckDataIsFoundBeforeTheCertificateTable) {
  for (std::size_t padding : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE(padding);
    EXPECT_EQ(check_data_of(signed_patcher(padding)), SAMPLE);
  }
  // Unsigned, as before.
  EXPECT_EQ(check_data_of(pe_image() + PATCH + block()), SAMPLE);
}

TEST(SignedPatcher, OnlyATableAtTheVeryEndCounts) {
  // A directory whose table does not end at the file's end: not a signature
  // the program knows, so the file's last bytes are read, which hold no block.
  EXPECT_EQ(check_data_of(signed_patcher(0, false)), std::nullopt);
  // More zero bytes than a signing tool adds: not alignment padding.
  EXPECT_EQ(check_data_of(signed_patcher(8)), std::nullopt);
}

TEST(SignedPatcher, CertificateTableOfHeadersThatAreNoPeImage) {
  std::string good = signed_patcher(0);
  auto table_of = [](const std::string& bytes) {
    return patch::certificate_table(
        [&](std::uint64_t at, void* to, std::size_t n) {
          if (at >= bytes.size()) return std::size_t{0};
          n = std::min<std::size_t>(n, bytes.size() - at);
          std::memcpy(to, bytes.data() + at, n);
          return n;
        },
        bytes.size());
  };
  ASSERT_TRUE(table_of(good).has_value());
  EXPECT_EQ(table_of(good)->size, 1480u);
  struct Case {
    const char* what;
    std::size_t at;
    char value;
  };
  const Case cases[] = {
      {"no PE signature", 0x40, 'X'},
      {"another optional-header magic", 0x40 + 24, '\x0C'},
      {"fewer than five data directories", 0x40 + 24 + 108, '\x04'},
      {"e_lfanew past the end", 0x3F, '\x7F'},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(table_of(bad).has_value()) << c.what;
  }
  EXPECT_FALSE(table_of("MZ").has_value());
}

using signed_fixture::bps_patch;

// The image, the BPS patch, `padding` zero bytes and a certificate table.
std::string signed_bps_patcher(const std::string& bps, std::size_t padding) {
  std::string file = pe_image() + bps + std::string(padding, '\0');
  const std::size_t table_at = file.size();
  file += std::string(1480, '\x30');
  const std::size_t entry_at = 0x40 + 4 + 20 + 112 + 4 * 8;
  put32(file, entry_at, static_cast<std::uint32_t>(table_at));
  put32(file, entry_at + 4, 1480);
  return file;
}

std::uint64_t bps_size_in(const std::string& bytes) {
  TempDir dir;
  platform::File file = platform::File::open_existing(dir.file("fix.exe", bytes), platform::File::Access::read_only);
  const patch::Payload found = patch::find_payload(file);
  EXPECT_EQ(found.kind, patch::PayloadKind::bps);
  EXPECT_EQ(found.header_at, pe_image().size());
  return patch::bps_payload_size(file, found.header_at);
}

// The patch ends where the table begins, less the signing tool's zero
// bytes; one that itself ends in a zero byte keeps it.
TEST(SignedPatcher, ABpsPatchEndsBeforeTheTableAndItsPadding) {
  std::string ends_in_zero;
  for (int k = 0; ends_in_zero.empty() || ends_in_zero.back() != '\0'; ++k) ends_in_zero = bps_patch(std::to_string(k));
  for (const std::string& bps : {bps_patch(""), ends_in_zero}) {
    for (std::size_t padding = 0; padding <= 7; ++padding) {
      SCOPED_TRACE(padding);
      EXPECT_EQ(bps_size_in(signed_bps_patcher(bps, padding)), bps.size());
    }
  }
  // Unsigned: to the end of the file.
  EXPECT_EQ(bps_size_in(pe_image() + ends_in_zero), ends_in_zero.size());
  // A damaged patch is taken up to the table, where its check refuses it.
  std::string damaged = bps_patch("");
  damaged[damaged.size() - 2] ^= 1;
  EXPECT_EQ(bps_size_in(signed_bps_patcher(damaged, 3)), damaged.size() + 3);
}

}  // namespace
