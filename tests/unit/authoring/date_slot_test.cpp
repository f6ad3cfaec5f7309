// The creation-date slot: the stub alone shows the documented date; make-patcher
// finds the slot by its marker and fills it; the filled program shows the new
// date (the compiler did not fold the text away); the image check still holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "core/make_patcher.hpp"
#include "patch/creation_date.hpp"
#include "temp_files.hpp"

using testfiles::Bytes;
using testfiles::TempDir;

namespace {

TEST(DateSlot, UnfilledProgramShowsTheDocumentedDate) {
  EXPECT_EQ(patch::patch_creation_date(), "11/7/2015 6:33:44");
  // The slot stands once in a program built with it, with that date.
  Bytes probe = testfiles::read_file(DATE_PROBE_EXE);
  EXPECT_EQ(authoring::read_date_slot(probe), "11/7/2015 6:33:44");
}

TEST(DateSlot, NormalizesDates) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"11/7/2015 6:33:44", "11/7/2015 6:33:44"},   {"01/02/2020 03:04:05", "1/2/2020 3:04:05"},
      {"12/31/2099 23:59:59", "12/31/2099 23:59:59"}, {"2/29/2024 0:00:00", "2/29/2024 0:00:00"},
      {"2/29/2023 0:00:00", nullptr},                {"2/29/1900 0:00:00", nullptr},
      {"13/1/2020 0:00:00", nullptr},                {"0/1/2020 0:00:00", nullptr},
      {"1/1/2020 24:00:00", nullptr},                {"1/1/2020 1:60:00", nullptr},
      {"1/1/2020 1:5:00", nullptr},                  {"1/1/20 1:05:00", nullptr},
      {"1/1/2020 1:05:00 ", nullptr},                {"2020-01-01 01:05:00", "1/1/2020 1:05:00"},
      {"2020-01-01", "1/1/2020 0:00:00"},            {"2020-12-31T23:59", "12/31/2020 23:59:00"},
      {"2020-02-30", nullptr},                       {"2020-1-01", nullptr},
      {"2020-01-01T1:05", nullptr},                  {"2020-01-01T01", nullptr},
      {"2020-01-01T01:05:", nullptr},                {"2020-01-01X01:05", nullptr},
      {"", nullptr},                                 {"1/1/2020", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out) {
      EXPECT_EQ(authoring::normalize_date(c.in), c.out);
    } else {
      EXPECT_THROW(authoring::normalize_date(c.in), authoring::ToolError);
    }
  }
  std::string now = authoring::date_now();
  EXPECT_EQ(authoring::normalize_date(now), now);
}

Bytes image_with_slots(int slots, char end = patch::DATE_SLOT_END) {
  Bytes image = testfiles::fake_image(400);
  std::string slot = std::string(patch::DATE_SLOT_MARKER) + "11/7/2015 6:33:44  " + end;
  for (int k = 0; k < slots; ++k) std::copy(slot.begin(), slot.end(), image.begin() + 50 + 100 * k);
  return image;
}

TEST(DateSlot, FillFindsTheSlotOnce) {
  Bytes one = image_with_slots(1);
  EXPECT_EQ(authoring::fill_date_slot(one, "1/1/2000 0:00:00"), authoring::DateSlotFill::filled);
  EXPECT_EQ(authoring::read_date_slot(one), "1/1/2000 0:00:00");
  Bytes before = image_with_slots(1);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < one.size(); ++i) changed += one[i] != before[i];
  EXPECT_LE(changed, patch::DATE_TEXT_WIDTH);

  Bytes none = testfiles::fake_image(400);
  EXPECT_EQ(authoring::fill_date_slot(none, "1/1/2000 0:00:00"), authoring::DateSlotFill::no_slot);
  EXPECT_EQ(none, testfiles::fake_image(400));

  Bytes two = image_with_slots(2);
  EXPECT_THROW(authoring::fill_date_slot(two, "1/1/2000 0:00:00"), authoring::ToolError);
  Bytes damaged = image_with_slots(1, '\0');
  EXPECT_THROW(authoring::fill_date_slot(damaged, "1/1/2000 0:00:00"), authoring::ToolError);
}

// The slot has no zero byte and no 'P': even right before "PATCH" and after
// zero bytes, no date written into it can make a patch signature.
TEST(DateSlot, FilledSlotKeepsTheImageCheck) {
  Bytes image(200, 0);
  std::string slot = std::string(patch::DATE_SLOT_MARKER) + "11/7/2015 6:33:44  #";
  std::copy(slot.begin(), slot.end(), image.begin() + 100);
  const char header[] = "PATCH";
  std::copy(header, header + 5, image.begin() + 100 + slot.size());
  ASSERT_FALSE(authoring::stub_defect(image).has_value());
  for (const char* date : {"1/1/2000 0:00:00", "12/31/2099 23:59:59"}) {
    Bytes filled = image;
    authoring::fill_date_slot(filled, date);
    EXPECT_FALSE(authoring::stub_defect(filled).has_value()) << date;
  }
  for (char c : slot) {
    EXPECT_NE(c, '\0');
    EXPECT_NE(c, 'P');
  }
}

// A real program: the probe prints its creation date. Its slot filled with a
// date the way make-patcher fills it, it prints that date. (make-patcher
// itself takes only Windows programs as stubs; the e2e tests run it on the
// Windows build of this probe.)
TEST(DateSlot, FilledProgramShowsTheNewDate) {
  TempDir dir;
  Bytes probe = testfiles::read_file(DATE_PROBE_EXE);
  ASSERT_EQ(authoring::read_date_slot(probe), "11/7/2015 6:33:44");
  dir.file("stub", probe);
  Bytes filled = probe;
  ASSERT_EQ(authoring::fill_date_slot(filled, authoring::normalize_date("2/3/2024 4:05:06")),
            authoring::DateSlotFill::filled);
  dir.file("fix", filled);
  chmod(dir.at("fix").c_str(), 0755);
  chmod(dir.at("stub").c_str(), 0755);
  auto output_of = [&](const std::string& program) {
    std::string out;
    FILE* p = popen(program.c_str(), "r");
    char buf[128];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
  };
  EXPECT_EQ(output_of(dir.at("stub")), "11/7/2015 6:33:44\n");
  EXPECT_EQ(output_of(dir.at("fix")), "2/3/2024 4:05:06\n");
}

}  // namespace
