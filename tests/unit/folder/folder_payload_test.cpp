// The folder payload's reader: the layout pinned by a payload written byte by
// byte, hostile paths, damaged fields and a damaged CRC-32, each refused with
// the entry, the field's offset and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_fixtures.hpp"
#include "patch/folder_payload.hpp"

namespace {

using namespace folderfix;
using patch::FolderError;
namespace f = patch::folder_field;

// The offset of entry 0 is the fixed header followed by the anchor's bytes. sizeof counts the
// array's closing NUL, which the payload does not hold, hence the -1. With the 24-byte header
// spelled out below, this is 32.
constexpr std::size_t FIRST_ENTRY = patch::FOLDER_HEADER_SIZE + sizeof ANCHOR - 1;

// The entries are copied out only when asked for. They are copied on a refusal too, so
// folder_outcome_text can quote the entry the refusal names.
patch::FolderOutcome read(const Bytes& payload, std::vector<patch::FolderEntry>* out = nullptr) {
  std::vector<patch::FolderEntry> entries;
  patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
  if (out) *out = entries;
  return outcome;
}

// All multi-byte fields are little-endian: magic, version, flags, total size, entry count, anchor
// size, anchor, then 44 bytes of entry fields followed by the path, and last the CRC-32 of every
// byte before it.
TEST(FolderPayload, LayoutIsTheDocumentedOne) {
  // One removed file "ab" of 3 bytes "xyz", the anchor "game.exe", written field by field.
  Bytes expected = {'P', 'F', 'D', '1', 1, 0, 0, 0};
  // The total is 24 header bytes, 8 of anchor, 44 of entry fields, 2 of path and 4 of CRC-32: 82
  // bytes, which the size field must equal.
  const std::uint64_t size = 24 + 8 + 44 + 2 + 4;
  for (int k = 0; k < 8; ++k) expected.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
  for (std::uint8_t b : {1, 0, 0, 0, 8, 0, 0, 0}) expected.push_back(b);           // count 1, anchor size 8
  for (char c : std::string("game.exe")) expected.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t b : {3, 0, 2, 0}) expected.push_back(b);                       // remove, 0, path size 2
  const std::uint32_t crc = patch::crc32(0, "xyz", 3);
  for (std::uint8_t b : {3, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);           // before size
  for (int k = 0; k < 4; ++k) expected.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  for (int k = 0; k < 12; ++k) expected.push_back(0);                               // after size, CRC-32
  for (std::uint8_t b : {78, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);          // data offset: 24 + 8 + 44 + 2
  // Size 0: a removed file carries no data, yet its offset still points at the end of the table,
  // 78, where the data would begin.
  for (int k = 0; k < 8; ++k) expected.push_back(0);                                // data size
  expected.push_back('a');
  expected.push_back('b');
  // These four zero bytes make room for the payload's CRC-32, which refresh_crc then computes over
  // everything before them.
  expected.resize(expected.size() + 4);
  refresh_crc(expected);

  // The writer must produce exactly these bytes and the reader must accept them, so both are held
  // to one layout.
  EXPECT_EQ(authoring::encode_folder_payload({removed("ab", "xyz")}, ANCHOR), expected);
  std::vector<patch::FolderEntry> entries;
  std::string anchor;
  ASSERT_TRUE(patch::read_folder_payload(expected, entries, &anchor).ok());
  EXPECT_EQ(anchor, "game.exe");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "ab");
  EXPECT_EQ(entries[0].action, patch::FolderAction::remove);
  EXPECT_EQ(entries[0].before, (patch::FileCheck{3, crc}));
  EXPECT_EQ(entries[0].data_offset, 78u);
}

// The entries are given in the byte order of their paths, which the reader requires, and they come
// back in that order, so index 1 is "b/new.txt".
TEST(FolderPayload, ReadsEveryActionAndItsData) {
  Bytes payload = authoring::encode_folder_payload(
      {changed("a/changed.bin", "original text here", "modified text here!"), added("b/new.txt", "new"),
       added("empty", ""), removed("gone", "old")}, ANCHOR);
  payload.push_back(0xEE);  // what follows the payload is not its own
  std::vector<patch::FolderEntry> entries;
  // The payload's own size field, not the buffer's length, bounds the read, so the appended byte
  // is ignored; a buffer one byte short is refused further down.
  const patch::FolderOutcome outcome = read(payload, &entries);
  ASSERT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].path, "b/new.txt");
  // For an added file the data span is the contents themselves; a changed file's data is the BPS
  // patch that the fixture made.
  const std::span<const std::uint8_t> data = patch::folder_entry_data(payload, entries[1]);
  EXPECT_EQ(Bytes(data.begin(), data.end()), bytes("new"));
  EXPECT_EQ(entries[0].after, check_of(bytes("modified text here!")));
  EXPECT_EQ(entries[2].data_size, 0u);
}

class HostilePath : public testing::TestWithParam<std::string> {};

TEST_P(HostilePath, IsRefusedNamingTheEntry) {
  const Bytes payload = authoring::encode_folder_payload({added("a.txt", "x"), added(GetParam(), "evil")}, ANCHOR);
  std::vector<patch::FolderEntry> entries;
  const patch::FolderOutcome outcome = read(payload, &entries);
  EXPECT_EQ(outcome.error, FolderError::path);
  EXPECT_EQ(outcome.entry, 1u);
  // Entry 0's path "a.txt" is 5 bytes, so entry 1 starts at FIRST_ENTRY + PATH + 5. The refusal
  // points a further PATH bytes on, at entry 1's path.
  EXPECT_EQ(outcome.offset, FIRST_ENTRY + f::PATH + 5 + f::PATH);
  EXPECT_NE(outcome.path_problem, patch::PathProblem::none);
  const std::string text = patch::folder_outcome_text(outcome, entries);
  // The text counts entries from 1 while outcome.entry counts from 0, and it quotes the path, so
  // entry 1 reads as entry 2 with its path in quotes.
  EXPECT_NE(text.find("entry 2 (\"" + GetParam() + "\")"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePath,
                         testing::Values("..\\..\\x", "../x", "C:\\x", "C:x", "/abs", "a/../b", "file:stream", "CON",
                                         "a/./b", "b//c", "b/", "c:/windows/x"));

// Each pair is refused at its second entry. Identical names count as out of order, not as case
// twins. "B.txt" before "b.txt" is not out of order, so it is refused only as twins. Clashes hold
// across actions, as the removed Ё and the changed ё show.
TEST(FolderPayload, NamesThatClashOrComeOutOfOrderAreRefused) {
  struct Case {
    std::vector<authoring::FolderPayloadEntry> entries;
    FolderError error;
  };
  const std::vector<Case> cases = {
      {{added("B.txt", "1"), added("b.txt", "2")}, FolderError::case_twins},
      {{added("\xD2\x90\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat", "1"),                 // Ґрунт.dat
        added("\xD2\x91\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat", "2")}, FolderError::case_twins},  // ґрунт.dat
      {{added("\xC4\x80", "1"), added("\xC4\x81", "2")}, FolderError::case_twins},            // Ā ā
      {{added("\xCE\x86", "1"), added("\xCE\xAC", "2")}, FolderError::case_twins},            // Ά ά
      {{added("\xEF\xBC\xA1", "1"), added("\xEF\xBD\x81", "2")}, FolderError::case_twins},  // Ａ ａ
      {{added("\xC3\xBF", "1"), added("\xC5\xB8", "2")}, FolderError::case_twins},            // ÿ Ÿ
      {{removed("d/\xD0\x81", "1"), changed("d/\xD1\x91", "2", "3")}, FolderError::case_twins},  // Ё ё
      {{added("\xD2\x90/a", "1"), added("\xD2\x91", "2")}, FolderError::file_and_folder},     // Ґ/a and ґ
      {{added("a", "1"), added("a/b", "2")}, FolderError::file_and_folder},
      {{added("A/b", "1"), added("a", "2")}, FolderError::file_and_folder},
      {{added("b", "1"), added("a", "2")}, FolderError::order},
      {{added("a", "1"), added("a", "2")}, FolderError::order},
  };
  for (const Case& c : cases) {
    const patch::FolderOutcome outcome = read(authoring::encode_folder_payload(c.entries, ANCHOR));
    EXPECT_EQ(outcome.error, c.error) << c.entries[1].entry.path;
    EXPECT_EQ(outcome.entry, 1u);
  }
}

// Names Windows keeps apart are two files to the reader as well.
TEST(FolderPayload, NamesWindowsKeepsApartAreTwoFiles) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"K", "\xE2\x84\xAA"},                          // K and the Kelvin sign
      {"ss", "\xC3\x9F"},                              // ss and ß
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret capital and small: beyond the BMP
  };
  // Each pair is already in byte order, so only the clash rule is tried: their case keys differ
  // and both entries must be read.
  for (const auto& [first, second] : cases) {
    std::vector<patch::FolderEntry> entries;
    const patch::FolderOutcome outcome =
        read(authoring::encode_folder_payload({added(first, "1"), added(second, "2")}, ANCHOR), &entries);
    EXPECT_TRUE(outcome.ok()) << patch::folder_outcome_text(outcome, entries);
    EXPECT_EQ(entries.size(), 2u);
  }
}

// Every seventh byte is flipped and the CRC-32 is not refreshed. A flip in the four magic bytes
// gives not_folder_payload, and a flip in the eight size bytes gives payload_size. A flip anywhere
// else, in the version, the flags, the entries or the CRC-32 itself, gives payload_crc, so the CRC
// is checked before any other field.
TEST(FolderPayload, DamagedCrcOrSizeIsRefusedFirst) {
  const Bytes good = authoring::encode_folder_payload({added("a", "abc"), removed("b", "q")}, ANCHOR);
  for (std::size_t at = 0; at < good.size(); at += 7) {
    Bytes damaged = good;
    damaged[at] ^= 0x10;
    const FolderError error = read(damaged).error;
    if (at < 4) {
      EXPECT_EQ(error, FolderError::not_folder_payload);
    } else if (at >= f::PAYLOAD_SIZE && at < f::PAYLOAD_SIZE + 8) {
      EXPECT_EQ(error, FolderError::payload_size) << at;
    } else {
      EXPECT_EQ(error, FolderError::payload_crc) << at;
    }
  }
  // One byte short, the buffer no longer holds the size the header states; a 27-byte buffer is
  // refused as too_short instead.
  EXPECT_EQ(read(Bytes(good.begin(), good.end() - 1)).error, FolderError::payload_size);
  EXPECT_EQ(read(Bytes(good.begin(), good.begin() + 27)).error, FolderError::too_short);
}

// A field of a good payload set to another value, the CRC-32 made to match.
struct FieldCase {
  const char* what;
  std::size_t at;      // the field's offset
  int size;            // its bytes
  std::uint64_t value;
  FolderError error;
  std::size_t offset;  // where the refusal points
};

TEST(FolderPayload, DamagedFieldsAreRefusedAtTheirOffset) {
  // Entry 0 "a" (added "abc"), entry 1 "b" (removed "q"): entries at 32 and 77.
  const Bytes good = authoring::encode_folder_payload({added("a", "abc"), removed("b", "q")}, ANCHOR);
  // Worked offsets: entry 0 at 32 has the 1-byte path "a", so entry 1 starts at 32 + 44 + 1 = 77.
  // After entry 1's 1-byte path "b", the data "abc" starts at data_at = 77 + 44 + 1 = 122.
  const std::size_t e0 = FIRST_ENTRY, e1 = FIRST_ENTRY + f::PATH + 1;
  const std::uint64_t data_at = e1 + f::PATH + 1;
  // An anchor one byte longer takes in entry 0's first byte and is refused as a path, not as a
  // size. Too many entries make the table run into the data, which is refused at data_at, where a
  // third entry would begin. An offset plus size past 64 bits is laid on the offset field. A bad
  // CRC-32 of added data points at the data itself.
  const std::vector<FieldCase> cases = {
      {"version", f::VERSION, 2, 2, FolderError::version, f::VERSION},
      {"flags", f::FLAGS, 2, 1, FolderError::flags, f::FLAGS},
      {"anchor size 0", f::ANCHOR_SIZE, 4, 0, FolderError::anchor_size, f::ANCHOR_SIZE},
      {"anchor size too long", f::ANCHOR_SIZE, 4, 4097, FolderError::anchor_size, f::ANCHOR_SIZE},
      {"anchor past the payload", f::ANCHOR_SIZE, 4, good.size(), FolderError::anchor_size, f::ANCHOR_SIZE},
      {"anchor of 4 GiB", f::ANCHOR_SIZE, 4, 0xFFFFFFFF, FolderError::anchor_size, f::ANCHOR_SIZE},
      {"anchor one byte longer", f::ANCHOR_SIZE, 4, 9, FolderError::anchor_path, f::ANCHOR},
      {"anchor with a NUL", f::ANCHOR + 4, 1, 0, FolderError::anchor_path, f::ANCHOR},
      {"no entries", f::ENTRY_COUNT, 4, 0, FolderError::no_entries, f::ENTRY_COUNT},
      {"more entries than room", f::ENTRY_COUNT, 4, 0xFFFFFFFF, FolderError::entry_cut, data_at},
      {"action 0", e0 + f::ACTION, 1, 0, FolderError::action, e0 + f::ACTION},
      {"action 4", e1 + f::ACTION, 1, 4, FolderError::action, e1 + f::ACTION},
      {"entry reserved", e0 + f::ENTRY_RESERVED, 1, 9, FolderError::flags, e0 + f::ENTRY_RESERVED},
      {"path size 0", e0 + f::PATH_SIZE, 2, 0, FolderError::path_size, e0 + f::PATH_SIZE},
      {"path size too long", e0 + f::PATH_SIZE, 2, 4097, FolderError::path_size, e0 + f::PATH_SIZE},
      {"path past the table", e1 + f::PATH_SIZE, 2, 4000, FolderError::entry_cut, e1 + f::PATH_SIZE},
      {"data one byte late", e0 + f::DATA_OFFSET, 8, data_at + 1, FolderError::data_place, e0 + f::DATA_OFFSET},
      {"data at the end of 64 bits", e0 + f::DATA_OFFSET, 8, ~0ull, FolderError::data_place, e0 + f::DATA_OFFSET},
      {"data size beyond 64 bits' end", e0 + f::DATA_SIZE, 8, ~0ull, FolderError::data_place, e0 + f::DATA_OFFSET},
      {"added size not its data's", e0 + f::AFTER_SIZE, 8, 2, FolderError::data_size, e0 + f::DATA_SIZE},
      {"added CRC-32 not its data's", e0 + f::AFTER_CRC, 4, 1234, FolderError::data_crc, data_at},
      {"added with a file before", e0 + f::BEFORE_SIZE, 8, 1, FolderError::sizes, e0 + f::BEFORE_SIZE},
      {"removed with a file after", e1 + f::AFTER_CRC, 4, 1, FolderError::sizes, e1 + f::BEFORE_SIZE},
      {"removed with data past the CRC", e1 + f::DATA_SIZE, 8, 1, FolderError::data_place, e1 + f::DATA_OFFSET},
      {"a path of one NUL", e1 + f::PATH, 1, 0, FolderError::path, e1 + f::PATH},
  };
  // Each case damages one field of a fresh copy and refreshes the CRC-32, so the field check, not
  // the payload CRC, must be what refuses it.
  for (const FieldCase& c : cases) {
    Bytes damaged = good;
    set_le(damaged, c.at, c.value, c.size);
    refresh_crc(damaged);
    const patch::FolderOutcome outcome = read(damaged);
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(outcome.offset, c.offset) << c.what;
  }
}

// The anchor obeys the path rules, and names a file both the original and the
// patched folder hold: one the patch changes or does not carry.
TEST(FolderPayload, AnchorIsReadAndRefusedWhenItCannotNameTheFolder) {
  struct Case {
    std::string anchor;
    std::vector<authoring::FolderPayloadEntry> entries;
    FolderError error;
  };
  // The anchor is compared by case key and must stand in both folders. A changed file named in
  // another case is accepted. An added or a removed file, a folder that holds added files, or a
  // path under a file is refused.
  const std::vector<Case> cases = {
      {"bin/Game.exe", {changed("bin/game.exe", "old", "new"), added("data.pak", "x")}, FolderError::none},
      {"game.exe", {added("data/x", "1")}, FolderError::none},
      {"..\\..\\x", {added("a", "1")}, FolderError::anchor_path},
      {"../x", {added("a", "1")}, FolderError::anchor_path},
      {"C:/x", {added("a", "1")}, FolderError::anchor_path},
      {"/game.exe", {added("a", "1")}, FolderError::anchor_path},
      {"NUL.exe", {added("a", "1")}, FolderError::anchor_path},
      {"A", {added("a", "1")}, FolderError::anchor_clash},
      {"gone.exe", {removed("gone.exe", "1")}, FolderError::anchor_clash},
      {"data", {added("data/x", "1")}, FolderError::anchor_clash},
      {"data/x/game.exe", {changed("data/x", "1", "2")}, FolderError::anchor_clash},
  };
  for (const Case& c : cases) {
    std::vector<patch::FolderEntry> entries;
    std::string anchor = "left alone";
    const patch::FolderOutcome outcome =
        patch::read_folder_payload(authoring::encode_folder_payload(c.entries, c.anchor), entries, &anchor);
    EXPECT_EQ(outcome.error, c.error) << c.anchor;
    // The anchor out-parameter is written only when the read succeeds; on any refusal it keeps the
    // sentinel.
    EXPECT_EQ(anchor, c.error == FolderError::none ? c.anchor : "left alone") << c.anchor;
    if (c.error != FolderError::none) {
      EXPECT_EQ(outcome.offset, f::ANCHOR) << c.anchor;
      EXPECT_FALSE(outcome.names_entry) << c.anchor;
      EXPECT_NE(patch::folder_outcome_text(outcome, entries).find("anchor"), std::string::npos) << c.anchor;
    }
  }
}

// When the removed entry really carries a data byte, the refusal is data_size at its size field.
// In the data_place row above, only the size was set and no data followed.
TEST(FolderPayload, RemovedFileWithDataIsRefused) {
  authoring::FolderPayloadEntry gone = removed("gone", "old");
  gone.data = bytes("x");
  const patch::FolderOutcome outcome = read(authoring::encode_folder_payload({gone}, ANCHOR));
  EXPECT_EQ(outcome.error, FolderError::data_size);
  EXPECT_EQ(outcome.offset, FIRST_ENTRY + f::DATA_SIZE);
}

// The changed entry's data is a BPS patch. The entry's before size and after CRC-32 must agree
// with the patch's source and target, and the patch bytes must be intact. With the payload CRC-32
// refreshed, each damage is refused as patch, pointing at the data's start.
TEST(FolderPayload, ChangedFilesPatchMustBeWholeAndForItsFiles) {
  const Bytes good = authoring::encode_folder_payload({changed("c", "before contents", "after contents")}, ANCHOR);
  std::vector<patch::FolderEntry> entries;
  ASSERT_TRUE(read(good, &entries).ok());
  const std::size_t e0 = FIRST_ENTRY;
  struct Case {
    const char* what;
    std::size_t at;
    int size;
    std::uint64_t value;
  };
  const std::vector<Case> cases = {
      {"before size not the patch's source", e0 + f::BEFORE_SIZE, 8, 3},
      {"after CRC-32 not the patch's target", e0 + f::AFTER_CRC, 4, 7},
      {"a byte of the patch", entries[0].data_offset + 5, 1, 0x7F},
      {"the patch's magic", entries[0].data_offset, 1, 'X'},
  };
  for (const Case& c : cases) {
    Bytes damaged = good;
    set_le(damaged, c.at, c.value, c.size);
    refresh_crc(damaged);
    const patch::FolderOutcome outcome = read(damaged);
    EXPECT_EQ(outcome.error, FolderError::patch) << c.what;
    EXPECT_EQ(outcome.offset, entries[0].data_offset) << c.what;
  }
}

// A zero byte is put before the CRC-32, and the size field and CRC-32 are made to match, so the
// only fault is a byte that no entry's data covers. The refusal points at it, five bytes from the
// end, and the text gives that offset in decimal.
TEST(FolderPayload, BytesBetweenTheDataAndTheCrcAreRefused) {
  Bytes payload = authoring::encode_folder_payload({added("a", "abc")}, ANCHOR);
  payload.insert(payload.end() - 4, 0);
  set_le(payload, f::PAYLOAD_SIZE, payload.size(), 8);
  refresh_crc(payload);
  const patch::FolderOutcome outcome = read(payload);
  EXPECT_EQ(outcome.error, FolderError::data_left);
  EXPECT_EQ(outcome.offset, payload.size() - 5);
  EXPECT_NE(patch::folder_outcome_text(outcome, {}).find("offset " + std::to_string(payload.size() - 5)),
            std::string::npos);
}

}  // namespace
