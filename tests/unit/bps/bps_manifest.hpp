// The MANIFEST of the shared BPS vectors, read as its two tables: the
// patches that must apply (with their source and target) and those that must
// be refused (with the file they are applied to).
#pragma once

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace bpstest {

struct Row {
  std::string patch;
  std::string source;
  std::string target;  // empty for the patches that must be refused
};

// The two tables of `dir`'s MANIFEST.md: their rows name the files in backquotes.
inline void read_manifest(const std::string& dir, std::vector<Row>& apply, std::vector<Row>& refuse) {
  std::ifstream in(dir + "MANIFEST.md");
  std::vector<Row>* table = nullptr;
  const std::regex quoted("`([^`]+)`");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      table = line.find("must apply") != std::string::npos    ? &apply
              : line.find("must be refused") != std::string::npos ? &refuse
                                                                  : nullptr;
      continue;
    }
    if (!table || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> names;
    for (std::sregex_iterator m(line.begin(), line.end(), quoted), end; m != end; ++m) names.push_back((*m)[1]);
    if (names.size() < 2) continue;
    table->push_back({names[0], names[1], table == &apply && names.size() > 2 ? names[2] : ""});
  }
}

}  // namespace bpstest
