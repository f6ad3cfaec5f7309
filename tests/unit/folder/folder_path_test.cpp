// The path rules of a folder patch, the case key and the name clashes: the
// one check that make-patcher and the patcher share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/folder_payload.hpp"

namespace {

using patch::PathProblem;

// A table row: the path and the one problem folder_path_problem must report for it. PrintTo prints
// only the quoted path, so a failing row names its path in the output instead of the struct's raw
// bytes.
struct PathCase {
  std::string path;
  PathProblem problem;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << testing::PrintToString(c.path); }
};

class RefusedPath : public testing::TestWithParam<PathCase> {};

// The exact problem is expected, not just a refusal, so where a path breaks several rules the
// table fixes which one is reported: "C:\x" is drive_or_stream though it holds a backslash,
// "..\..\x" is backslash though it climbs, and "nul " is trailing_dot_or_space though its name is
// reserved, while "NUL .txt" is reserved_name.
TEST_P(RefusedPath, IsRefusedForItsReason) {
  EXPECT_EQ(patch::folder_path_problem(GetParam().path), GetParam().problem) << GetParam().path;
}

// Length is counted in bytes: 4097 'a' is too_long, while 4096 is accepted further down. Reserved
// device names are caught in any case, with any extension, with a space before the dot, and as a
// folder inside the path ("a/PRN/b").
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPath,
    testing::Values(PathCase{"", PathProblem::empty}, PathCase{std::string(4097, 'a'), PathProblem::too_long},
                    PathCase{"/abs", PathProblem::absolute}, PathCase{"..\\..\\x", PathProblem::backslash},
                    PathCase{"a\\b", PathProblem::backslash}, PathCase{"C:\\x", PathProblem::drive_or_stream},
                    PathCase{"C:x", PathProblem::drive_or_stream}, PathCase{"file:stream", PathProblem::drive_or_stream},
                    PathCase{"a/b.txt::$DATA", PathProblem::drive_or_stream},
                    PathCase{"../x", PathProblem::climbs}, PathCase{"a/../b", PathProblem::climbs},
                    PathCase{"a/..", PathProblem::climbs}, PathCase{"a/./b", PathProblem::dot_component},
                    PathCase{"./a", PathProblem::dot_component}, PathCase{"a//b", PathProblem::empty_component},
                    PathCase{"a/", PathProblem::empty_component}, PathCase{"CON", PathProblem::reserved_name},
                    PathCase{"con.txt", PathProblem::reserved_name}, PathCase{"Com1.log", PathProblem::reserved_name},
                    PathCase{"LPT9", PathProblem::reserved_name}, PathCase{"aux.tar.gz", PathProblem::reserved_name},
                    PathCase{"NUL .txt", PathProblem::reserved_name}, PathCase{"a/PRN/b", PathProblem::reserved_name},
                    PathCase{"COM\xC2\xB9", PathProblem::reserved_name}, PathCase{"conout$", PathProblem::reserved_name},
                    PathCase{"x.", PathProblem::trailing_dot_or_space}, PathCase{"x ", PathProblem::trailing_dot_or_space},
                    PathCase{"dir./x", PathProblem::trailing_dot_or_space}, PathCase{"nul ", PathProblem::trailing_dot_or_space},
                    PathCase{"a<b", PathProblem::forbidden_character}, PathCase{"a>b", PathProblem::forbidden_character},
                    PathCase{"a\"b", PathProblem::forbidden_character}, PathCase{"a|b", PathProblem::forbidden_character},
                    PathCase{"a?b", PathProblem::forbidden_character}, PathCase{"a*b", PathProblem::forbidden_character},
                    PathCase{std::string("a\0b", 3), PathProblem::control_character},
                    PathCase{"a\tb", PathProblem::control_character}, PathCase{"a\x1f", PathProblem::control_character},
                    PathCase{"\xff", PathProblem::not_utf8}, PathCase{"a\xC0\x80", PathProblem::not_utf8},
                    PathCase{"\xED\xA0\x80", PathProblem::not_utf8}));

// Near misses must pass. These include names that only begin like a device ("COM10", "COM0",
// "CONSOLE", "con_x", "LPT"), a device name inside a longer component ("x/conx/y"), dots that do
// not form a whole "." or ".." component (".hidden", "..a", "a..b"), inner spaces, non-ASCII
// UTF-8, and 0x7F, which passes though tab and 0x1F are control characters.
TEST(FolderPath, AcceptsWhatWindowsFoldersHold) {
  for (const std::string path : {"a", "a/b/c.txt", "COM10", "COM0", "CONSOLE", "con_x", "LPT", "a.b.c", ".hidden", "..a",
                                 "a..b", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/f.txt", "a b/c d",
                                 "x/conx/y", "\x7f"}) {
    EXPECT_EQ(patch::folder_path_problem(path), PathProblem::none) << path;
  }
  EXPECT_EQ(patch::folder_path_problem(std::string(4096, 'a')), PathProblem::none);
}

// The loop casts the ints 0 through reserved_name to problems, so it covers every problem only
// while the values are contiguous and reserved_name is the highest. Each text is then compared
// with every later one, so any two problems sharing a text fail.
TEST(FolderPath, EveryProblemHasItsOwnText) {
  std::vector<std::string> texts;
  for (int p = 0; p <= static_cast<int>(PathProblem::reserved_name); ++p) {
    texts.push_back(patch::path_problem_text(static_cast<PathProblem>(p)));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
  }
}

// The key upper-cases one code point at a time with single mappings only: ß is not expanded and
// the Kelvin sign is kept. Letters beyond the BMP are left alone. A mapping may change the byte
// length, as ſ (two bytes) to S (one). Bytes that are not UTF-8 are copied through, while the
// ASCII around them is still upper-cased.
TEST(FolderPath, CaseKeyIsTheUpperCaseWindowsComparesNamesBy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc/Def.txt", "ABC/DEF.TXT"},
      {"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B"},  // файл -> ФАЙЛ
      {"\xD1\x91", "\xD0\x81"},                                                  // ё -> Ё
      {"\xD2\x91\xD1\x80\xD1\x83\xD0\xBD\xD1\x82.dat",                     // ґрунт.dat
       "\xD2\x90\xD0\xA0\xD0\xA3\xD0\x9D\xD0\xA2.DAT"},                   // -> ҐРУНТ.DAT
      {"\xC3\xA0\xC3\xA9", "\xC3\x80\xC3\x89"},                                  // àé -> ÀÉ
      {"\xC4\x81", "\xC4\x80"},                                                  // ā -> Ā
      {"\xCE\xAC", "\xCE\x86"},                                                  // ά -> Ά
      {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3"},                                  // σς -> ΣΣ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                                          // fullwidth ａ -> Ａ
      {"\xC3\xBF", "\xC5\xB8"},                                                  // ÿ -> Ÿ (two bytes to two)
      {"\xC5\xBF", "S"},                                                          // long ſ -> S (two bytes to one)
      {"\xE1\xB5\xB9", "\xEA\x9D\xBD"},                                          // ᵹ -> Ᵹ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},                                  // × and ß stay
      {"\xE2\x84\xAA", "\xE2\x84\xAA"},                                          // the Kelvin sign stays
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},                                  // Deseret small: beyond the BMP
      {"a\xff", "A\xff"},                                                          // a byte that is not UTF-8 as it is
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(patch::folder_case_key(path), key) << path;
}

// add compares the new name's case key with those of the names already added, reports the clash,
// and writes the earlier name to other. Equal keys are case_twins. A key that is a whole-component
// prefix of another is file_and_folder, in either order ("a" then "a/b", "A/b" then "a", "d/e/f"
// then "D/E"). Two files in one folder ("a/b", "A/c") or a name that merely begins like another
// ("x", "x.txt") do not clash.
TEST(FolderPath, NamesClashAsOnWindows) {
  using Clash = patch::FolderNames::Clash;
  struct Case {
    std::vector<std::string> names;
    Clash last;          // what adding the last name gives
    std::string other;   // the name it clashes with
  };
  const std::vector<Case> cases = {
      {{"a", "A"}, Clash::case_twins, "a"},
      {{"\xD0\x9F/x", "\xD0\xBF/X"}, Clash::case_twins, "\xD0\x9F/x"},
      {{"\xD2\x90.dat", "\xD2\x91.dat"}, Clash::case_twins, "\xD2\x90.dat"},  // Ґ ґ
      {{"\xC4\x80", "\xC4\x81"}, Clash::case_twins, "\xC4\x80"},              // Ā ā
      {{"\xCE\x86", "\xCE\xAC"}, Clash::case_twins, "\xCE\x86"},              // Ά ά
      {{"\xEF\xBC\xA1", "\xEF\xBD\x81"}, Clash::case_twins, "\xEF\xBC\xA1"},  // Ａ ａ
      {{"\xC3\xBF", "\xC5\xB8"}, Clash::case_twins, "\xC3\xBF"},              // ÿ Ÿ
      {{"s", "\xC5\xBF"}, Clash::case_twins, "s"},                              // s and the long ſ
      {{"\xD2\x90/a", "\xD2\x91"}, Clash::file_and_folder, "\xD2\x90/a"},     // Ґ/a and ґ
      {{"K", "\xE2\x84\xAA"}, Clash::none, ""},                                 // K and the Kelvin sign
      {{"ss", "\xC3\x9F"}, Clash::none, ""},                                     // ss and ß
      {{"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"}, Clash::none, ""},           // Deseret capital and small
      {{"a", "a/b"}, Clash::file_and_folder, "a"},
      {{"A/b", "a"}, Clash::file_and_folder, "A/b"},
      {{"d/e/f", "D/E"}, Clash::file_and_folder, "d/e/f"},
      {{"a/b", "A/c"}, Clash::none, ""},
      {{"x", "y", "x.txt"}, Clash::none, ""},
  };
  for (const Case& c : cases) {
    patch::FolderNames names;
    // Every name but the last must go in cleanly; a failing ASSERT returns from the whole test, so
    // the later cases are skipped.
    for (std::size_t i = 0; i + 1 < c.names.size(); ++i) ASSERT_EQ(names.add(c.names[i]), Clash::none);
    // other starts empty and the no-clash rows expect "", so add must leave it empty when it
    // reports none.
    std::string other;
    EXPECT_EQ(names.add(c.names.back(), &other), c.last) << c.names.back();
    EXPECT_EQ(other, c.other);
  }
}

}  // namespace
