// make-patcher run as the author runs it: the real binary, in a folder of its
// own, its exit code and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/tool_run.hpp"
#include "temp_files.hpp"

namespace authoring_test {

using tooltest::ToolRun;
using tooltest::quote;

inline ToolRun make_patcher(const testfiles::TempDir& dir, const std::vector<std::string>& args,
                            const std::string& exe = MAKE_PATCHER_EXE) {
  return tooltest::run_tool(dir, exe, args);
}

// True when the folder holds nothing but `names`.
inline bool only_expected_files(const testfiles::TempDir& dir, std::vector<std::string> names) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    std::string n = e.path().filename().string();
    if (std::find(names.begin(), names.end(), n) == names.end()) {
      ADD_FAILURE() << "left behind: " << n;
      return false;
    }
  }
  return true;
}

}  // namespace authoring_test
