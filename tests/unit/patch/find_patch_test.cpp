// The scan for the patch signature in the program's file, and the program's
// own handle on that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patch/embedded_patch.hpp"
#include "temp_files.hpp"

using namespace testfiles;
using platform::File;

namespace {

// Four zero bytes then "PATCH", nine bytes in all; a successful scan leaves the file just past
// them, so a signature at offset 0 gives position 9.
const Bytes SIGNATURE = {0, 0, 0, 0, 'P', 'A', 'T', 'C', 'H'};

// Where find_patch leaves the file, or -error code.
long long scan(const Bytes& program) {
  // Each call gets a fresh TempDir, so no case sees another's file; the file is opened read-only.
  TempDir dir;
  File f = File::open_existing(dir.file("fix.exe", program), File::Access::read_only);
  try {
    patch::find_patch(f);
  } catch (const platform::IoError& e) {
    // Negating the code lets one long long carry both outcomes: positions are never negative, so
    // -100 can only mean an error.
    return -e.code();
  }
  // After a successful scan this is the first byte after the signature, where the first record
  // starts.
  return static_cast<long long>(f.position());
}

Bytes with_signature_at(std::size_t size, std::size_t at) {
  // The filler 0x5A is non-zero, so it can never complete the four zero bytes; `at` must leave
  // nine bytes before `size`.
  Bytes b(size, 0x5A);
  std::copy(SIGNATURE.begin(), SIGNATURE.end(), b.begin() + static_cast<long>(at));
  return b;
}

}  // namespace

TEST(FindPatch, FirstRecordFollowsTheFirstSignature) {
  struct Case {
    const char* what;
    Bytes program;
    long long expected;  // position of the first record, or -error
  };
  // Cases put signatures at and across multiples of CHUNK: at CHUNK - 5, four bytes lie before the
  // border and five after, and the expected position is CHUNK - 5 + 9 = CHUNK + 4.
  const std::size_t CHUNK = 64 * 1024;
  // Signatures at 100 and 200; the expected 109 shows the scan stops at the first.
  Bytes twice = with_signature_at(300, 100);
  std::copy(SIGNATURE.begin(), SIGNATURE.end(), twice.begin() + 200);
  // "image then patch" expects 1005, so the signature starts at 996 and the image's last four
  // bytes are its zeros. A BPS or folder signature ahead of an IPS one gives -100: the first
  // signature of any kind decides.
  const Case cases[] = {
      {"signature at offset 0", with_signature_at(20, 0), 9},
      {"image then patch", concat(fake_image(1000), bytes("PATCHEOF")), 1005},
      {"signature twice: the first wins", twice, 109},
      {"signature ends the file", with_signature_at(50, 41), 50},
      {"just before a chunk border", with_signature_at(CHUNK + 100, CHUNK - 9), CHUNK},
      {"across a chunk border", with_signature_at(CHUNK + 100, CHUNK - 5), CHUNK + 4},
      {"across the second border", with_signature_at(3 * CHUNK, 2 * CHUNK - 9 - 3), 2 * CHUNK - 3},
      {"just after a chunk border", with_signature_at(CHUNK + 100, CHUNK), CHUNK + 9},
      {"three zeros only", concat(Bytes(3, 0), bytes("PATCH")), -100},
      {"image without four zero bytes", concat(Bytes(100, 1), bytes("PATCHEOF")), -100},
      {"PATCH with a non-zero byte among the four", concat(Bytes{0, 0, 1, 0}, bytes("PATCHEOF")), -100},
      {"lower-case header", concat(Bytes(4, 0), bytes("patchEOF")), -100},
      {"bytes above 127 are not confused", concat(Bytes{0x80, 0, 0, 0}, bytes("PATCH")), -100},
      {"empty file", Bytes{}, -100},
      {"eight bytes", Bytes(8, 0), -100},
      {"large file without signature", Bytes(200000, 0), -100},
      {"a BPS payload first", concat(concat(Bytes(4, 0), bytes("BPS1")), with_signature_at(20, 0)), -100},
      {"a folder payload first", concat(concat(Bytes(4, 0), bytes("PFD1")), with_signature_at(20, 0)), -100},
      {"an IPS patch before a folder payload", concat(with_signature_at(20, 0), concat(Bytes(4, 0), bytes("PFD1"))), 9},
  };
  // Each failure is labelled with the case's text.
  for (const Case& c : cases) EXPECT_EQ(scan(c.program), c.expected) << c.what;
}

TEST(FindPatch, MissingProgramFileIsFileNotFound) {
  TempDir dir;
  try {
    File::open_existing(dir.at("nothing.exe"));
    FAIL() << "opened a missing file";
  } catch (const platform::IoError& e) {
    // A path that does not exist makes open_existing throw with code 2.
    EXPECT_EQ(e.code(), 2);
  }
}

TEST(FindPatch, SignatureComparedByValue) {
  Bytes sig = SIGNATURE;
  EXPECT_TRUE(patch::is_signature_at(sig.data()));
  for (std::size_t i = 0; i < sig.size(); ++i) {
    Bytes other = sig;
    // Flipping the top bit of one byte at a time must break the match, so all nine bytes are
    // compared, including those above 127.
    other[i] ^= 0x80;
    EXPECT_FALSE(patch::is_signature_at(other.data())) << "byte " << i;
  }
  // The decimal texts of the nine bytes, which is how the program keeps them.
  std::string text;
  // Each byte adds its decimal text, so the four zero bytes give "0000" before the letters' codes.
  for (unsigned char b : sig) text += std::to_string(b);
  EXPECT_EQ(text, patch::SIGNATURE_TEXT);
}

TEST(ProgramFile, PathsAndNames) {
  struct Case { const char* path; const char* name; };
  const Case cases[] = {
      {"C:\\Tools\\fix.exe", "fix.exe"}, {"/home/u/fix.exe", "fix.exe"},
      {"D:fix.exe", "fix.exe"},          {"fix.exe", "fix.exe"},
      {"C:\\a/b\\my.patch.exe", "my.patch.exe"},
  };
  // The name is what follows the last '\\', '/' or drive colon, with both separators mixed in one
  // path.
  for (const Case& c : cases) EXPECT_EQ(patch::file_name_of(c.path), c.name) << c.path;
}

// The program reads its patch through handles of its own on its own file:
// a read-only file in a read-only folder is read as any other, each handle
// keeps its own place, and nothing is made beside the program.
TEST(ProgramFile, ReadThroughHandlesOfItsOwnWithNothingMadeBesideIt) {
  TempDir dir;
  const std::string folder = dir.folder("prog");
  const std::string program = folder + "/fix.exe";
  write_file(program, concat(fake_image(64), bytes("PATCHEOF")));
  patch::override_program_path(program);
  EXPECT_EQ(patch::program_file_name(), "fix.exe");
  namespace fs = std::filesystem;
  // The program is made read-only and its folder unwritable, so nothing can be created beside it
  // while the handles are open.
  fs::permissions(program, fs::perms::owner_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    File first = patch::open_program_file();
    File second = patch::open_program_file();
    ASSERT_TRUE(first.is_open());
    ASSERT_TRUE(second.is_open());
    patch::find_patch(first);
    // 64 image bytes plus "PATCH": the first record starts at 69.
    EXPECT_EQ(first.position(), 64u + 5u);
    const patch::Payload payload = patch::find_payload(second);
    EXPECT_EQ(payload.kind, patch::PayloadKind::ips);
    // header_at is the offset just past the four zero bytes, where the letters begin.
    EXPECT_EQ(payload.header_at, 64u);
    // The second handle's scan must not move the first: each keeps its own position.
    EXPECT_EQ(first.position(), 64u + 5u) << "the handles share a place";
  }
  // Write permission comes back before listing; only fix.exe may be found, so no backup or other
  // file was left.
  fs::permissions(folder, fs::perms::owner_all);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"fix.exe"});

  // No program file: no handle, not an exception, and nothing made.
  patch::override_program_path(dir.at("gone.exe"));
  // A missing program gives a File that is not open rather than an exception, and creates neither
  // the file nor a "_backup" beside it.
  EXPECT_FALSE(patch::open_program_file().is_open());
  EXPECT_FALSE(fs::exists(dir.at("gone.exe")));
  EXPECT_FALSE(fs::exists(dir.at("gone.exe_backup")));
  patch::override_program_path("");
}

// Any kind of payload: the first signature wins and says its kind.
TEST(FindPayload, TheFirstSignatureOfAnyKindIsThePayload) {
  const Bytes BPS_SIGNATURE = {0, 0, 0, 0, 'B', 'P', 'S', '1'};
  const Bytes FOLDER_SIGNATURE = {0, 0, 0, 0, 'P', 'F', 'D', '1'};
  struct Case {
    const char* what;
    // Zero can mean none because no case places a signature at offset 0.
    std::size_t ips_at, bps_at, folder_at;  // 0: none
    patch::PayloadKind kind;
    std::uint64_t header_at;
  };
  const std::size_t CHUNK = 64 * 1024;
  // header_at is four past the signature's start: 300 gives 304, and CHUNK - 6 gives CHUNK - 2
  // across the border.
  const Case cases[] = {
      {"BPS alone", 0, 300, 0, patch::PayloadKind::bps, 304},
      {"BPS before IPS", 5000, 300, 0, patch::PayloadKind::bps, 304},
      {"IPS before BPS", 300, 5000, 0, patch::PayloadKind::ips, 304},
      {"BPS across a chunk border", 0, CHUNK - 6, 0, patch::PayloadKind::bps, CHUNK - 2},
      {"folder alone", 0, 0, 300, patch::PayloadKind::folder, 304},
      {"folder before IPS and BPS", 6000, 5000, 300, patch::PayloadKind::folder, 304},
      {"IPS before folder", 300, 0, 5000, patch::PayloadKind::ips, 304},
      {"folder across a chunk border", 0, 0, CHUNK - 5, patch::PayloadKind::folder, CHUNK - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the signatures copied in below exist in this filler of 0x5A.
    Bytes program(2 * CHUNK, 0x5A);
    if (c.ips_at) std::copy(SIGNATURE.begin(), SIGNATURE.end(), program.begin() + static_cast<long>(c.ips_at));
    if (c.bps_at) std::copy(BPS_SIGNATURE.begin(), BPS_SIGNATURE.end(), program.begin() + static_cast<long>(c.bps_at));
    if (c.folder_at) {
      std::copy(FOLDER_SIGNATURE.begin(), FOLDER_SIGNATURE.end(), program.begin() + static_cast<long>(c.folder_at));
    }
    TempDir dir;
    File f = File::open_existing(dir.file("fix.exe", program), File::Access::read_only);
    const patch::Payload found = patch::find_payload(f);
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.header_at, c.header_at);
  }
  // "BPS1" or "PFD1" after fewer than four zero bytes is no signature.
  Bytes almost = {0, 0, 0, 'B', 'P', 'S', '1', 0, 0};
  EXPECT_FALSE(patch::is_bps_signature_at(almost.data()));
  Bytes almost_folder = {0, 0, 0, 'P', 'F', 'D', '1', 0, 0};
  EXPECT_FALSE(patch::is_folder_signature_at(almost_folder.data()));
  for (std::size_t i = 0; i < FOLDER_SIGNATURE.size(); ++i) {
    Bytes changed = FOLDER_SIGNATURE;
    // Flipping the low bit of any of the eight bytes must break the match.
    changed[i] ^= 1;
    EXPECT_FALSE(patch::is_folder_signature_at(changed.data())) << "byte " << i;
  }
  EXPECT_TRUE(patch::is_folder_signature_at(FOLDER_SIGNATURE.data()));
  Bytes other = BPS_SIGNATURE;
  for (std::size_t i = 0; i < other.size(); ++i) {
    Bytes changed = BPS_SIGNATURE;
    changed[i] ^= 1;
    EXPECT_FALSE(patch::is_bps_signature_at(changed.data())) << "byte " << i;
  }
  EXPECT_TRUE(patch::is_bps_signature_at(other.data()));
}

