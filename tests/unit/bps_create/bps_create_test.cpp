// Creating BPS patches: every created patch, applied by the program's own
// reader, makes the target (random pairs of every shape, with the source
// indexed at several steps); each action appears where it is the cheap way to
// make the bytes; patches stay small where the change is small; progress
// moves forwards and ends at the whole, and stops the creation when asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "bps_create/pairs.hpp"

using namespace authoring;
using namespace bps_create_test;

namespace {

// The edits an update makes: bytes changed, inserted, deleted, blocks moved
// or repeated.
Bytes edited(std::mt19937_64& rng, const Bytes& source, int edits) {
  Bytes t = source;
  for (int i = 0; i < edits; ++i) {
    std::size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
    std::size_t n = 1 + rng() % 300;
    switch (rng() % 5) {
      case 0:  // bytes changed
        for (std::size_t k = at; k < std::min(t.size(), at + n % 8); ++k) t[k] = static_cast<std::uint8_t>(rng());
        break;
      case 1: {  // bytes inserted
        Bytes ins = rng() % 2 ? random_bytes(rng, n) : words(rng, n);
        t.insert(t.begin() + at, ins.begin(), ins.end());
        break;
      }
      case 2:  // bytes deleted
        t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + n));
        break;
      case 3: {  // a block moved
        if (t.empty()) break;
        std::size_t from = rng() % t.size(), len = std::min(n, t.size() - from);
        Bytes block(t.begin() + from, t.begin() + from + len);
        t.erase(t.begin() + from, t.begin() + from + len);
        at = t.empty() ? 0 : rng() % (t.size() + 1);
        t.insert(t.begin() + at, block.begin(), block.end());
        break;
      }
      case 4: {  // a block repeated, or a run
        if (!t.empty() && rng() % 2) {
          std::size_t from = rng() % t.size(), len = std::min(n, t.size() - from);
          Bytes block(t.begin() + from, t.begin() + from + len);
          t.insert(t.begin() + at, block.begin(), block.end());
        } else {
          t.insert(t.begin() + at, n, static_cast<std::uint8_t>(rng()));
        }
        break;
      }
    }
  }
  return t;
}

TEST(BpsCreate, RandomPairsRoundTrip) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    std::size_t size = round % 10 == 0 ? rng() % 20 : rng() % 20000;
    Bytes source = round % 3 ? random_bytes(rng, size) : words(rng, size);
    Bytes target = round % 17 == 0 ? Bytes{} : edited(rng, source, 1 + round % 40);
    if (round % 23 == 0) source.clear();
    BpsOptions options;
    options.match.source_step = std::uint64_t{1} << (round % 5);
    Bytes patch = create_bps(source, target, options);
    ASSERT_EQ(applied(patch, source), target) << "round " << round;
  }
}

TEST(BpsCreate, EmptyFilesInEveryCombination) {
  std::mt19937_64 rng(7);
  Bytes some = random_bytes(rng, 100);
  for (const auto& [source, target] : {std::pair{Bytes{}, Bytes{}}, std::pair{some, Bytes{}},
                                       std::pair{Bytes{}, some}}) {
    Bytes patch = create_bps(source, target);
    EXPECT_EQ(applied(patch, source), target);
  }
  // Nothing to make: the header, no action, the checksums.
  EXPECT_EQ(create_bps(some, {}).size(), 4u + 3u + 12u);
}

// Which action makes the bytes where it pays; the patch stays near the size
// of what changed.
struct ActionCase {
  const char* what;
  Bytes source, target;
  BpsAction expected;      // an action the patch must use
  std::uint64_t at_least;  // for that many target bytes
  std::size_t max_patch;   // bytes
};

std::vector<ActionCase> action_cases() {
  std::mt19937_64 rng(99);
  Bytes base = random_bytes(rng, 8000);
  std::vector<ActionCase> cases;

  cases.push_back({"unchanged file: one source read", base, base, BpsAction::source_read, 8000, 4 + 6 + 3 + 12});

  Bytes changed = base;
  changed[4000] ^= 0xFF;
  cases.push_back({"one byte changed: source reads around it", base, changed, BpsAction::source_read, 7999, 40});

  Bytes inserted = base;
  inserted.insert(inserted.begin() + 100, 10, 0x77);
  cases.push_back({"bytes inserted: the rest comes by a source copy", base, inserted, BpsAction::source_copy, 7890, 50});

  Bytes swapped(base.begin() + 4000, base.end());
  swapped.insert(swapped.end(), base.begin(), base.begin() + 4000);
  cases.push_back({"halves swapped: source copies", base, swapped, BpsAction::source_copy, 8000, 40});

  Bytes fresh = random_bytes(rng, 3000);
  cases.push_back({"new bytes: a target read", base, fresh, BpsAction::target_read, 3000, 3000 + 40});

  Bytes repeated = fresh;
  repeated.insert(repeated.end(), fresh.begin(), fresh.end());
  cases.push_back({"new bytes twice: a target copy", base, repeated, BpsAction::target_copy, 3000, 3000 + 40});

  // Code rebuilt: pieces of 6 bytes, each from a few bytes before or after
  // where the last one was, between changed bytes. Too short for the hash
  // of 16 bytes; the search around the last alignment finds them, and each
  // costs an action, a one- or two-byte offset and the changed byte.
  Bytes jittered;
  for (std::size_t at = 48; at + 48 < base.size(); at += 7) {
    std::size_t from = at + 40 - rng() % 81;
    jittered.insert(jittered.end(), base.begin() + from, base.begin() + from + 6);
    jittered.push_back(static_cast<std::uint8_t>(rng()));
  }
  cases.push_back({"pieces moved a little: source copies near the last", base, jittered, BpsAction::source_copy, 4000, 6000});

  Bytes run(5000, 0xEE);
  cases.push_back({"a run: one byte and a target copy over itself", {}, run, BpsAction::target_copy, 4999, 30});

  Bytes text = words(rng, 4000);
  cases.push_back({"text of repeated words: short target copies", {}, text, BpsAction::target_copy, 2000, 2600});
  return cases;
}

TEST(BpsCreate, EachActionWhereItPays) {
  for (const ActionCase& c : action_cases()) {
    Bytes patch;
    BpsCreated made = create_bps(c.source, c.target,
                                 [&](std::span<const std::uint8_t> b) { patch.insert(patch.end(), b.begin(), b.end()); });
    EXPECT_EQ(applied(patch, c.source), c.target) << c.what;
    EXPECT_GE(made.counts.length(c.expected), c.at_least) << c.what;
    EXPECT_LE(patch.size(), c.max_patch) << c.what;
    EXPECT_EQ(made.patch_size, patch.size()) << c.what;
  }
}

TEST(BpsCreate, ScatteredChangesCostAFewBytesEach) {
  // 200 changed pointers in 1 MiB: each costs its 4 bytes and a few for the
  // actions around it, not a fresh copy address.
  std::mt19937_64 rng(3);
  Bytes source = random_bytes(rng, 1 << 20);
  Bytes target = source;
  target.insert(target.begin() + 1000, 7, 0);  // and everything after shifted
  for (int i = 0; i < 200; ++i) {
    std::size_t at = 2000 + rng() % (target.size() - 2004);
    for (int k = 0; k < 4; ++k) target[at + k] = static_cast<std::uint8_t>(rng());
  }
  Bytes patch = create_bps(source, target);
  EXPECT_EQ(applied(patch, source), target);
  EXPECT_LE(patch.size(), 200u * 9 + 100);
}

TEST(BpsCreate, ProgressMovesForwardsToTheWhole) {
  std::mt19937_64 rng(5);
  Bytes source = random_bytes(rng, 9u << 20);
  Bytes target = edited(rng, source, 30);
  std::vector<std::uint64_t> seen;
  std::uint64_t whole = 0;
  create_bps(source, target, {}, [&](std::uint64_t done, std::uint64_t total) {
    seen.push_back(done);
    whole = total;
    return true;
  });
  EXPECT_EQ(whole, source.size() + target.size());
  ASSERT_GE(seen.size(), 4u);  // every few MiB, not only at the end
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), whole);
}

TEST(BpsCreate, ProgressStopsTheCreationWhenAsked) {
  // Stopped at the first report (while the source is indexed), in the
  // middle of the target, and at the very last one: the callback is not
  // called again and the sink never gets the checksums that end a patch.
  std::mt19937_64 rng(11);
  Bytes source = random_bytes(rng, 9u << 20);
  Bytes target = edited(rng, source, 30);
  std::size_t reports = 0;
  create_bps(source, target, {}, [&](std::uint64_t, std::uint64_t) {
    ++reports;
    return true;
  });
  ASSERT_GE(reports, 4u);
  for (std::size_t stop_at : {std::size_t{1}, reports / 2 + 1, reports}) {
    Bytes partial;
    std::size_t calls = 0;
    std::uint64_t stopped_at = 0;
    EXPECT_THROW(create_bps(source, target,
                            [&](std::span<const std::uint8_t> b) { partial.insert(partial.end(), b.begin(), b.end()); },
                            {},
                            [&](std::uint64_t done, std::uint64_t) {
                              stopped_at = done;
                              return ++calls < stop_at;
                            }),
                 BpsCreateCancelled)
        << "stopped at report " << stop_at;
    EXPECT_EQ(calls, stop_at);
    if (stop_at < reports) {
      EXPECT_LT(stopped_at, source.size() + target.size());
    }
    Bytes out;
    EXPECT_FALSE(patch::apply_bps(partial, source, out).ok()) << "stopped at report " << stop_at;
  }
}

TEST(BpsCreate, MetadataIsStoredAsGiven) {
  BpsOptions options;
  options.metadata = "<title>Перевод</title>";
  Bytes patch = create_bps(Bytes{1, 2, 3}, Bytes{3, 2, 1}, options);
  patch::BpsHeader header;
  ASSERT_TRUE(patch::read_bps_header(patch::BpsPatchBytes(patch), header).ok());
  EXPECT_EQ(std::string(patch.begin() + header.metadata_offset,
                        patch.begin() + header.metadata_offset + header.metadata_size),
            options.metadata);
  EXPECT_EQ(applied(patch, Bytes{1, 2, 3}), (Bytes{3, 2, 1}));
}

}  // namespace
