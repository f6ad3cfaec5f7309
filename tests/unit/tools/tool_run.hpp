// Running a tool's real binary in a temporary folder: its exit code, what it
// printed, and the files it left there.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.hpp"

namespace tooltest {

struct ToolRun {
  int code;
  std::string out, err;
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What the tool prints is kept beside the folder, so that the folder holds
// only the files the tool was given and those it wrote.
inline ToolRun run_tool(const testfiles::TempDir& dir, const std::string& exe, const std::vector<std::string>& args) {
  const std::string out = dir.path.string() + ".stdout", err = dir.path.string() + ".stderr";
  std::string command = "cd " + quote(dir.path.string()) + " && " + quote(exe);
  for (const std::string& a : args) command += " " + quote(a);
  command += " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(command.c_str());
  ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
  const testfiles::Bytes o = testfiles::read_file(out), e = testfiles::read_file(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// The names in the folder, sorted.
inline std::vector<std::string> files_in(const testfiles::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tooltest
