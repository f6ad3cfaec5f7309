// make-patcher run as the author runs it: the real binary, in a folder of its
// own, its exit code and what it printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.hpp"

namespace authoring_test {

struct ToolRun {
  int code;
  std::string out, err;
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline ToolRun make_patcher(const testfiles::TempDir& dir, const std::vector<std::string>& args,
                 const std::string& exe = MAKE_PATCHER_EXE) {
  std::string cmd = "cd " + quote(dir.path.string()) + " && " + quote(exe);
  for (const std::string& a : args) cmd += " " + quote(a);
  cmd += " >" + quote(dir.at("stdout.txt")) + " 2>" + quote(dir.at("stderr.txt"));
  int status = std::system(cmd.c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  testfiles::Bytes out = testfiles::read_file(dir.at("stdout.txt")), err = testfiles::read_file(dir.at("stderr.txt"));
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

inline bool only_expected_files(const testfiles::TempDir& dir, std::vector<std::string> names) {
  names.insert(names.end(), {"stdout.txt", "stderr.txt"});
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
