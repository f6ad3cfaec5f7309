// The security directory of a patcher is outside its signature's hash, so a
// directory over the patch or its check data is a damaged patcher, not a
// table to read around: a forged one used to make the check block vanish and
// the checked patcher patch any file. Each payload kind, unsigned, signed as
// signing tools sign, and with its directory moved where no tool puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "patch/bps_check.hpp"
#include "patch/bps_payload.hpp"
#include "patch/check_block.hpp"
#include "patch/signed_image.hpp"
#include "platform/files.hpp"
#include "signed_fixture.hpp"
#include "temp_files.hpp"

namespace {

using namespace signed_fixture;
using patch::CertificateOverlap;
using testfiles::TempDir;

constexpr std::size_t TABLE_SIZE = 1480;
constexpr std::size_t SIGNING_ALIGNMENT = 3;
constexpr std::size_t FOLDER_PAYLOAD_SIZE = 200;

enum class Kind { ips, bps, folder };

// A folder payload as the patcher measures it: "PFD1", then its size field.
std::string folder_payload() {
  std::string p(FOLDER_PAYLOAD_SIZE, '\x41');
  p.replace(0, 4, "PFD1");
  for (int k = 0; k < 8; ++k) p[8 + k] = static_cast<char>(std::uint64_t{FOLDER_PAYLOAD_SIZE} >> (8 * k));
  return p;
}

// A patcher and the places the cases move its directory to.
struct Patcher {
  std::string bytes;
  std::uint32_t payload_at = 0;  // the payload's first byte
  std::uint32_t tail_at = 0;     // the check block (IPS), or the payload's last eight bytes
  std::uint32_t table_at = 0;    // where the signing tool put its table (0: unsigned)
  std::uint32_t end() const { return static_cast<std::uint32_t>(bytes.size()); }
};

Patcher patcher_of(Kind kind, bool signed_by_tool) {
  Patcher p;
  p.bytes = pe_image();
  p.payload_at = p.end();
  switch (kind) {
    case Kind::ips:
      p.bytes += IPS_PATCH;
      p.tail_at = p.end();
      p.bytes += check_block();
      break;
    case Kind::bps: p.bytes += bps_patch(""); p.tail_at = p.end() - 8; break;
    case Kind::folder: p.bytes += folder_payload(); p.tail_at = p.end() - 8; break;
  }
  if (signed_by_tool) {
    p.bytes += std::string(SIGNING_ALIGNMENT, '\0');
    p.table_at = p.end();
    p.bytes += std::string(TABLE_SIZE, '\x30');
    declare_directory(p.bytes, p.table_at, TABLE_SIZE);
  }
  return p;
}

// What the patcher's commands make of it: whether the patch is refused as
// damaged (by the directory, or for BPS by its own check over the range the
// directory leaves it), and the check data an IPS patcher then reads.
struct Outcome {
  bool refused = false;
  std::optional<patch::CheckData> check_data;
};

Outcome outcome_of(Kind kind, const std::string& bytes, std::uint64_t payload_at) {
  TempDir dir;
  platform::File file = platform::File::open_existing(dir.file("fix.exe", bytes), platform::File::Access::read_only);
  Outcome o;
  switch (kind) {
    case Kind::ips: {
      const std::uint64_t payload_end = payload_at + IPS_PATCH.size();  // where walk_records leaves the file
      o.refused = patch::certificate_over_payload(file, payload_at, payload_end);
      file.seek(payload_end);
      o.check_data = patch::read_check_block(file);
      break;
    }
    case Kind::bps: {
      const std::uint64_t size = patch::bps_payload_size(file, payload_at);
      o.refused = patch::certificate_over_payload(file, payload_at, payload_at + size) ||
                  !patch::check_bps(patch::BpsPatchBytes(file, payload_at, size)).ok();
      break;
    }
    case Kind::folder:
      o.refused = patch::certificate_over_payload(file, payload_at, payload_at + FOLDER_PAYLOAD_SIZE);
      break;
  }
  return o;
}

struct Case {
  const char* what;
  bool signed_by_tool;
  // Sets the directory; none leaves it as built.
  std::function<void(Patcher&)> forge;
  bool refused_ips, refused_bps, refused_folder;
};

void directory(Patcher& p, std::uint32_t offset, std::uint32_t size) { declare_directory(p.bytes, offset, size); }

const Case CASES[] = {
    {"unsigned", false, nullptr, false, false, false},
    {"signed as signing tools sign", true, nullptr, false, false, false},
    {"moved over the check block (or the payload's tail), to the end", true,
     [](Patcher& p) { directory(p, p.tail_at, p.end() - p.tail_at); }, true, true, true},
    {"starting inside the patch, to the end", true,
     [](Patcher& p) { directory(p, p.payload_at + 5, p.end() - p.payload_at - 5); }, true, true, true},
    {"pointing into the check block (or the payload's tail), short of the end", true,
     [](Patcher& p) { directory(p, p.tail_at + 4, 16); }, true, true, true},
    {"over the whole file from offset 0", true, [](Patcher& p) { directory(p, 0, p.end()); }, true, true, true},
    {"moved into the table, past the alignment", true,
     [](Patcher& p) { directory(p, p.table_at + 8, TABLE_SIZE - 8); }, true, true, false},
    {"of size 0 at the check block, the table left behind", true, [](Patcher& p) { directory(p, p.tail_at, 0); },
     true, true, false},
    {"cleared, the table left behind", true, [](Patcher& p) { directory(p, 0, 0); }, true, true, false},
    {"of size 0 at the check block of an unsigned patcher", false, [](Patcher& p) { directory(p, p.tail_at, 0); },
     false, false, false},
    {"beyond the end of an unsigned patcher", false, [](Patcher& p) { directory(p, p.end() + 100, 8); }, false,
     false, false},
    {"over the program only, the table left behind", true, [](Patcher& p) { directory(p, 0x100, 0x20); }, true, true,
     false},
    {"over the program only, in an unsigned patcher", false, [](Patcher& p) { directory(p, 0x100, 0x20); }, false,
     false, false},
};

TEST(CertificateOverPayload, ADirectoryOverThePatchOrItsCheckDataIsRefused) {
  for (Kind kind : {Kind::ips, Kind::bps, Kind::folder}) {
    for (const Case& c : CASES) {
      SCOPED_TRACE(std::string(kind == Kind::ips ? "IPS with check data" : kind == Kind::bps ? "BPS" : "folder") +
                   ", directory " + c.what);
      Patcher p = patcher_of(kind, c.signed_by_tool);
      if (c.forge) c.forge(p);
      const Outcome o = outcome_of(kind, p.bytes, p.payload_at);
      const bool refused = kind == Kind::ips ? c.refused_ips : kind == Kind::bps ? c.refused_bps : c.refused_folder;
      EXPECT_EQ(o.refused, refused);
      // What is accepted is checked as the author made it.
      if (kind == Kind::ips && !refused) {
        EXPECT_EQ(o.check_data, SAMPLE);
      }
    }
  }
}

// Reads of a patcher held in a string; a read that reaches outside it fails
// the test.
patch::ReadAt bounded_reader(const std::string& bytes) {
  return [&bytes](std::uint64_t at, void* to, std::size_t n) {
    EXPECT_LE(at, bytes.size());
    EXPECT_LE(n, bytes.size() - std::min<std::uint64_t>(at, bytes.size()));
    if (at >= bytes.size()) return std::size_t{0};
    n = std::min<std::size_t>(n, bytes.size() - at);
    std::memcpy(to, bytes.data() + at, n);
    return n;
  };
}

patch::CertificateVerdict verdict_of(const std::string& bytes, std::uint64_t payload_at, std::uint64_t payload_end) {
  return patch::certificate_verdict(bounded_reader(bytes), bytes.size(), payload_at, payload_end);
}

TEST(CertificateOverPayload, TheVerdictSaysWhatTheDirectoryLiesOver) {
  Patcher p = patcher_of(Kind::ips, true);
  const std::uint64_t payload_end = p.payload_at + IPS_PATCH.size();
  struct Expected {
    const char* what;
    std::uint32_t offset, size;
    CertificateOverlap overlap;
    std::uint64_t check_block_at;
  };
  const Expected cases[] = {
      {"as signed", p.table_at, TABLE_SIZE, CertificateOverlap::none, 0},
      {"over the end marker", static_cast<std::uint32_t>(payload_end - 1), 8, CertificateOverlap::patch, 0},
      {"on the block's last byte", p.tail_at + std::uint32_t(patch::CHECK_BLOCK_SIZE) - 1, 1,
       CertificateOverlap::check_data, p.tail_at},
      {"just past the block, in the alignment", p.tail_at + std::uint32_t(patch::CHECK_BLOCK_SIZE), 8,
       CertificateOverlap::check_data_hidden, p.tail_at},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.what);
    std::string bytes = p.bytes;
    declare_directory(bytes, e.offset, e.size);
    const patch::CertificateVerdict v = verdict_of(bytes, p.payload_at, payload_end);
    EXPECT_EQ(v.overlap, e.overlap);
    EXPECT_EQ(v.check_block_at, e.check_block_at);
    if (e.overlap != CertificateOverlap::none) {
      EXPECT_EQ(v.directory, (patch::CertificateTable{e.offset, e.size}));
    }
  }
}

// The bytes after the payload are searched in pieces: a block across the
// seam between two of them is found all the same.
TEST(CertificateOverPayload, ABlockAcrossTheSearchPiecesIsFound) {
  for (std::size_t junk : {65536u - 105u, 65536u - 104u, 65536u, 65536u + 50u, 2 * 65536u - 60u}) {
    SCOPED_TRACE(junk);
    std::string bytes = pe_image() + IPS_PATCH;
    const std::uint64_t payload_end = bytes.size();
    bytes += std::string(junk, '\x77');
    const std::uint32_t block_at = static_cast<std::uint32_t>(bytes.size());
    bytes += check_block();
    declare_directory(bytes, block_at + 50, 10);
    const patch::CertificateVerdict v = verdict_of(bytes, pe_image().size(), payload_end);
    EXPECT_EQ(v.overlap, CertificateOverlap::check_data);
    EXPECT_EQ(v.check_block_at, block_at);
  }
}

// Headers and directories of any value, files cut anywhere: no read outside
// the file (the reader fails the test on one), and the verdict of a good
// patcher is never refused by the cut of bytes after its table.
TEST(CertificateOverPayload, NothingIsReadOutsideTheFile) {
  const Patcher good = patcher_of(Kind::ips, true);
  const std::uint64_t payload_end = good.payload_at + IPS_PATCH.size();
  std::mt19937 rng(17);
  const std::uint32_t values[] = {0, 1, 0x3C, good.payload_at, good.tail_at, good.table_at, good.end() - 1, good.end(),
                                  0x7FFFFFFF, 0xFFFFFFF8, 0xFFFFFFFF};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = good.bytes;
    auto pick = [&] { return rng() % 2 ? values[rng() % std::size(values)] : static_cast<std::uint32_t>(rng()); };
    declare_directory(bytes, pick(), pick());
    if (rng() % 4 == 0) put32(bytes, 0x3C, pick());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    verdict_of(bytes, good.payload_at, std::min<std::uint64_t>(payload_end, bytes.size()));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

}  // namespace
