// The BPS encoder: number sizes agree with the format's encoding at every
// edge, copies are written relative to their cursors in both directions, the
// sink gets bounded pieces whose CRC-32 is the patch's own, and an
// incomplete output is refused. Also the position tables' units, which keep
// positions past 4 GiB in 32-bit slots.
#include <gtest/gtest.h>

#include <stdexcept>

#include "authoring/bps_index.hpp"
#include "authoring/bps_writer.hpp"
#include "bps_create/pairs.hpp"
#include "patch/crc32.hpp"

using namespace authoring;
using bps_create_test::Bytes;

namespace {

TEST(BpsWriter, NumberSizesMatchTheEncodingAtEachEdge) {
  // Values around the edges of one to ten bytes: 128, 128 + 2^14, ...
  std::vector<std::uint64_t> values = {0, 1, 127, ~std::uint64_t{0}};
  std::uint64_t edge = 0;
  for (int bytes = 1; bytes < 10; ++bytes) {
    edge += std::uint64_t{1} << (7 * bytes);
    values.insert(values.end(), {edge - 1, edge, edge + 1});
  }
  for (std::uint64_t v : values) {
    Bytes encoded;
    patch::append_bps_number(encoded, v);
    EXPECT_EQ(bps_number_size(v), encoded.size()) << v;
  }
  EXPECT_EQ(bps_number_size(127), 1u);
  EXPECT_EQ(bps_number_size(128), 2u);
  EXPECT_EQ(bps_number_size(16511), 2u);
  EXPECT_EQ(bps_number_size(16512), 3u);
}

struct Written {
  Bytes bytes;
  std::vector<std::size_t> pieces;
};

BpsSink collect(Written& w) {
  return [&w](std::span<const std::uint8_t> piece) {
    w.pieces.push_back(piece.size());
    w.bytes.insert(w.bytes.end(), piece.begin(), piece.end());
  };
}

TEST(BpsWriter, CopiesAreRelativeToTheirCursors) {
  Bytes source = {10, 11, 12, 13, 14, 15, 16, 17};
  Bytes target = {14, 15, 10, 11, 9, 14, 15, 14, 15, 16, 12};
  Written w;
  BpsWriter out(collect(w), source.size(), target.size(), "");
  out.source_copy(4, 2);   // cursor 0 -> 4: forwards 4
  out.source_copy(0, 2);   // cursor 6 -> 0: backwards 6
  out.target_read(std::span(target).subspan(4, 1));
  out.target_copy(0, 2);   // cursor 0 -> 0
  out.target_copy(5, 2);   // cursor 2 -> 5: forwards 3
  out.source_copy(6, 1);   // cursor 2 -> 6
  out.source_copy(2, 1);   // cursor 7 -> 2: backwards 5
  EXPECT_EQ(out.source_cursor(), 3u);
  EXPECT_EQ(out.target_cursor(), 7u);
  out.finish(patch::crc32(0, source.data(), source.size()), patch::crc32(0, target.data(), target.size()));

  Bytes expected = {'B', 'P', 'S', '1', 0x88, 0x8B, 0x80,
                    0x86, 0x88,          // source copy 2, +4
                    0x86, 0x8D,          // source copy 2, -6
                    0x81, 9,             // target read 1
                    0x87, 0x80,          // target copy 2, +0
                    0x87, 0x86,          // target copy 2, +3
                    0x82, 0x88,          // source copy 1, +4
                    0x82, 0x8B};         // source copy 1, -5
  ASSERT_EQ(w.bytes.size(), expected.size() + 12);
  EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + expected.size()), expected);
  EXPECT_EQ(bps_create_test::applied(w.bytes, source), target);
  EXPECT_EQ(out.patch_size(), w.bytes.size());
  EXPECT_EQ(out.patch_crc(), patch::crc32(0, w.bytes.data(), w.bytes.size() - 4));
  EXPECT_EQ(out.counts().count(BpsAction::source_copy), 4u);
  EXPECT_EQ(out.counts().length(BpsAction::target_copy), 4u);
}

TEST(BpsWriter, HandsOverBoundedPiecesAndTheMetadata) {
  Bytes target(3 * BpsWriter::WRITE_BUFFER + 17, 0x5A);
  Written w;
  BpsWriter out(collect(w), 0, target.size(), "title: ü");
  out.target_read(target);
  out.finish(0, patch::crc32(0, target.data(), target.size()));
  for (std::size_t n : w.pieces) EXPECT_LE(n, BpsWriter::WRITE_BUFFER);
  EXPECT_GE(w.pieces.size(), 4u);
  patch::BpsHeader header;
  ASSERT_TRUE(patch::read_bps_header(patch::BpsPatchBytes(w.bytes), header).ok());
  EXPECT_EQ(std::string(w.bytes.begin() + header.metadata_offset,
                        w.bytes.begin() + header.metadata_offset + header.metadata_size),
            "title: ü");
  EXPECT_EQ(bps_create_test::applied(w.bytes, {}), target);
}

TEST(BpsWriter, RefusesToFinishAnIncompleteTarget) {
  Written w;
  BpsWriter out(collect(w), 4, 4, "");
  out.source_read(3);
  EXPECT_THROW(out.finish(0, 0), std::logic_error);
}

TEST(PositionTable, PositionsPast4GiBKeepTheirPlaceInCoarserUnits) {
  struct Case {
    std::uint64_t limit, unit, expected_unit;
  };
  const Case cases[] = {
      {1000, 1, 1},
      {0xFFFFFFFEull, 1, 1},           // the last slot value 0xFFFFFFFF still fits
      {0xFFFFFFFFull + 1, 1, 2},
      {std::uint64_t{1} << 33, 1, 4},  // 8 GiB
      {std::uint64_t{1} << 33, 8, 8},
  };
  for (const Case& c : cases) {
    PositionTable t(64, c.limit, c.unit);
    EXPECT_EQ(t.unit(), c.expected_unit) << c.limit;
    std::uint64_t last = (c.limit - 1) / c.expected_unit * c.expected_unit;
    t.file(12345, last);
    EXPECT_EQ(t.find(12345), last) << c.limit;
  }
  PositionTable empty(8, 100, 1);
  EXPECT_EQ(empty.find(99), PositionTable::NONE);
}

TEST(RecentTable, KeepsTheNewestPositionsFirst) {
  RecentTable t(4, 1000);
  for (std::uint64_t p = 1; p <= RecentTable::WAYS + 3; ++p) t.file(777, p);
  std::uint64_t found[RecentTable::WAYS];
  ASSERT_EQ(t.find(777, found), RecentTable::WAYS);
  for (unsigned i = 0; i < RecentTable::WAYS; ++i) EXPECT_EQ(found[i], RecentTable::WAYS + 3 - i);
}

}  // namespace
