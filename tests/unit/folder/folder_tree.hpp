// Folders of real files for the folder patch's tests: made from a list of
// paths and contents, and read back whole (every file with its bytes, every
// folder) to compare a folder with what it must be.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace foldertree {

namespace fs = std::filesystem;

// Relative path -> contents; a path ending in '/' is an (empty) folder.
using Tree = std::map<std::string, std::string>;

inline void make(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [path, contents] : tree) {
    if (path.back() == '/') {
      fs::create_directories(root / path);
      continue;
    }
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
}

// Everything below `root`: files with their bytes, folders with a '/' at the end.
inline Tree read(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

}  // namespace foldertree
