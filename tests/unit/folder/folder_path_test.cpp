// The path rules of a folder patch, the case key and the name clashes: the
// one check that make-patcher and the patcher share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/folder_payload.hpp"

namespace {

using patch::PathProblem;

struct PathCase {
  std::string path;
  PathProblem problem;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << testing::PrintToString(c.path); }
};

class RefusedPath : public testing::TestWithParam<PathCase> {};

TEST_P(RefusedPath, IsRefusedForItsReason) {
  EXPECT_EQ(patch::folder_path_problem(GetParam().path), GetParam().problem) << GetParam().path;
}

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

TEST(FolderPath, AcceptsWhatWindowsFoldersHold) {
  for (const std::string path : {"a", "a/b/c.txt", "COM10", "COM0", "CONSOLE", "con_x", "LPT", "a.b.c", ".hidden", "..a",
                                 "a..b", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/f.txt", "a b/c d",
                                 "x/conx/y", "\x7f"}) {
    EXPECT_EQ(patch::folder_path_problem(path), PathProblem::none) << path;
  }
  EXPECT_EQ(patch::folder_path_problem(std::string(4096, 'a')), PathProblem::none);
}

TEST(FolderPath, EveryProblemHasItsOwnText) {
  std::vector<std::string> texts;
  for (int p = 0; p <= static_cast<int>(PathProblem::reserved_name); ++p) {
    texts.push_back(patch::path_problem_text(static_cast<PathProblem>(p)));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
  }
}

TEST(FolderPath, CaseKeyFoldsTheScriptsWindowsFolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABC/Def.TXT", "abc/def.txt"},
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"},  // Файл -> файл
      {"\xD0\x81", "\xD1\x91"},                                                  // Ё -> ё
      {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},                                  // ÀÉ -> àé
      {"\xCE\xA3", "\xCF\x83"},                                                  // Σ -> σ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},                                  // × and ß stay
      {"a\xff", "a\xff"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(patch::folder_case_key(path), key) << path;
}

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
      {{"a", "a/b"}, Clash::file_and_folder, "a"},
      {{"A/b", "a"}, Clash::file_and_folder, "A/b"},
      {{"d/e/f", "D/E"}, Clash::file_and_folder, "d/e/f"},
      {{"a/b", "A/c"}, Clash::none, ""},
      {{"x", "y", "x.txt"}, Clash::none, ""},
  };
  for (const Case& c : cases) {
    patch::FolderNames names;
    for (std::size_t i = 0; i + 1 < c.names.size(); ++i) ASSERT_EQ(names.add(c.names[i]), Clash::none);
    std::string other;
    EXPECT_EQ(names.add(c.names.back(), &other), c.last) << c.names.back();
    EXPECT_EQ(other, c.other);
  }
}

}  // namespace
