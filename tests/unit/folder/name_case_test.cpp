// The upper case under which Windows compares names: pairs of letters known
// by heart for every script a player's folder may hold, the characters that
// stay as they are, and, where Debian's unicode-data package is installed,
// every BMP character of UnicodeData.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "patch/name_case.hpp"

namespace {

using patch::name_upcase;

// "U+0491" for a message (a char32_t has no output operator).
std::string code_point(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// `count` lower case letters from `lower` whose upper case letters begin at
// `upper`, each `every` code points after the one before.
struct LetterRun {
  const char* script;
  char32_t lower;
  char32_t upper;
  int count;
  int every;
};

const std::vector<LetterRun> RUNS = {
    {"Basic Latin", 0x61, 0x41, 26, 1},
    {"Latin-1 à-ö", 0xE0, 0xC0, 23, 1},
    {"Latin-1 ø-þ", 0xF8, 0xD8, 7, 1},
    {"Latin Extended-A ā-į", 0x101, 0x100, 24, 2},
    {"Latin Extended-A ĳ-ķ", 0x133, 0x132, 3, 2},
    {"Latin Extended-A ŋ-ŷ", 0x14B, 0x14A, 23, 2},
    {"Latin Extended Additional ḁ-ẕ", 0x1E01, 0x1E00, 75, 2},
    {"Latin Extended Additional ạ-ỹ", 0x1EA1, 0x1EA0, 48, 2},
    {"Greek α-ρ", 0x3B1, 0x391, 17, 1},
    {"Greek σ-ϋ", 0x3C3, 0x3A3, 9, 1},
    {"Greek έ-ί", 0x3AD, 0x388, 3, 1},
    {"Greek Extended ἀ-ἇ", 0x1F00, 0x1F08, 8, 1},
    {"Greek Extended ἐ-ἕ", 0x1F10, 0x1F18, 6, 1},
    {"Cyrillic а-я", 0x430, 0x410, 32, 1},
    {"Cyrillic ѐ-џ", 0x450, 0x400, 16, 1},
    {"Cyrillic ѡ-ҁ", 0x461, 0x460, 17, 2},
    {"Cyrillic ґ-ҿ", 0x491, 0x490, 24, 2},
    {"Cyrillic ӑ-ԯ", 0x4D1, 0x4D0, 48, 2},
    {"Armenian", 0x561, 0x531, 38, 1},
    {"Georgian Nuskhuri", 0x2D00, 0x10A0, 38, 1},
    {"Glagolitic", 0x2C30, 0x2C00, 48, 1},
    {"Coptic", 0x2C81, 0x2C80, 50, 2},
    {"Cherokee small letters", 0xAB70, 0x13A0, 80, 1},
    {"Roman numerals", 0x2170, 0x2160, 16, 1},
    {"Circled letters", 0x24D0, 0x24B6, 26, 1},
    {"Fullwidth Latin", 0xFF41, 0xFF21, 26, 1},
};

TEST(NameCase, LettersOfEveryScriptUpcaseToTheirCapitals) {
  int pairs = 0;
  for (const LetterRun& run : RUNS) {
    for (int k = 0; k < run.count; ++k) {
      const char32_t lower = run.lower + k * run.every, upper = run.upper + k * run.every;
      EXPECT_EQ(name_upcase(lower), upper) << run.script << " " << code_point(lower);
      EXPECT_EQ(name_upcase(upper), upper) << run.script << ": the capital " << code_point(upper) << " changed";
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 700);
}

TEST(NameCase, SingleLettersAndTheOnesThatStay) {
  struct Case {
    char32_t c, upper;
    const char* what;
  };
  const std::vector<Case> cases = {
      {0xFF, 0x178, "ÿ -> Ÿ, outside Latin-1"},
      {0x491, 0x490, "ґ -> Ґ"},
      {0x3AC, 0x386, "ά -> Ά"},
      {0x3CC, 0x38C, "ό -> Ό"},
      {0x3CD, 0x38E, "ύ -> Ύ"},
      {0x3CE, 0x38F, "ώ -> Ώ"},
      {0x3C2, 0x3A3, "final ς -> Σ"},
      {0x4CF, 0x4C0, "ӏ -> Ӏ"},
      {0xB5, 0x39C, "micro sign -> Greek Μ"},
      {0x131, 0x49, "dotless ı -> I"},
      {0x17F, 0x53, "long ſ -> S"},
      {0x1C5, 0x1C4, "title case ǅ -> Ǆ"},
      {0x1C6, 0x1C4, "ǆ -> Ǆ"},
      {0x1E9B, 0x1E60, "ẛ -> Ṡ"},
      {0x1D79, 0xA77D, "ᵹ -> Ᵹ, a difference beyond 0x8000"},
      {0x1C80, 0x412, "old Cyrillic rounded ve -> В"},
      {0x10D0, 0x1C90, "Georgian Mkhedruli -> Mtavruli"},
      {0x13F8, 0x13F0, "Cherokee ᏸ -> Ᏸ"},
      {0x2C65, 0x23A, "ⱥ -> Ⱥ, to a lower code point"},
      {0xDF, 0xDF, "ß stays: its upper case is two letters"},
      {0x149, 0x149, "ŉ stays"},
      {0x390, 0x390, "ΐ stays"},
      {0xFB00, 0xFB00, "the ligature ﬀ stays"},
      {0x130, 0x130, "İ is a capital"},
      {0x212A, 0x212A, "the Kelvin sign is a capital of its own"},
      {0x212B, 0x212B, "the Ångström sign is a capital of its own"},
      {0x2126, 0x2126, "the Ohm sign is a capital of its own"},
      {0xD7, 0xD7, "×"},
      {0xF7, 0xF7, "÷"},
      {0x2F, 0x2F, "/"},
      {0x2E, 0x2E, "."},
      {0x30, 0x30, "0"},
      {0x0, 0x0, "U+0000"},
      {0x4E00, 0x4E00, "a CJK ideograph"},
      {0xAC00, 0xAC00, "a Hangul syllable"},
      {0xFFFF, 0xFFFF, "U+FFFF"},
      {0x10428, 0x10428, "Deseret small long i: beyond the BMP, as it is"},
      {0x1E922, 0x1E922, "Adlam small alif: beyond the BMP, as it is"},
      {0x10FFFF, 0x10FFFF, "the last code point"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_upcase(c.c), c.upper) << c.what;
}

// Every BMP code point against field 12 (simple uppercase mapping) of
// UnicodeData.txt; code points it does not list, or lists without a mapping,
// are their own upper case.
TEST(NameCase, AgreesWithUnicodeDataForTheWholeBmp) {
  const char* path = "/usr/share/unicode/UnicodeData.txt";
  std::ifstream data(path);
  if (!data) GTEST_SKIP() << path << " is not here (Debian's unicode-data package has it): only the known pairs checked";
  std::vector<char32_t> expected(0x10000);
  for (char32_t c = 0; c < 0x10000; ++c) expected[c] = c;
  int mapped = 0;
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ';');) fields.push_back(field);
    ASSERT_GE(fields.size(), 13u) << line;
    const unsigned long code = std::stoul(fields[0], nullptr, 16);
    if (code >= 0x10000 || fields[12].empty()) continue;
    const unsigned long upper = std::stoul(fields[12], nullptr, 16);
    if (upper >= 0x10000) continue;  // two code units: NTFS cannot map one to them
    expected[code] = static_cast<char32_t>(upper);
    ++mapped;
  }
  EXPECT_GT(mapped, 1000);
  for (char32_t c = 0; c < 0x10000; ++c) EXPECT_EQ(name_upcase(c), expected[c]) << code_point(c);
}

}  // namespace
