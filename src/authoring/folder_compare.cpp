// The two folders walked, their names checked and their files compared.
#include "authoring/folder_compare.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>

namespace authoring {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void refuse(const std::string& what) { throw FolderCompareError(what); }

// A path for a message, in UTF-8 whatever the system's code page.
std::string shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// True when `inner` is `outer` or lies below it (both canonical).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// The file a link stands for: its target inside the folder, a file.
fs::path link_target(const fs::path& link, const fs::path& root, const std::string& name) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) refuse(name + ": a link whose target does not exist");
  if (!lies_within(target, root)) refuse(name + ": a link that leads out of the folder (to " + shown(target) + ")");
  if (fs::is_directory(target)) refuse(name + ": a link to a folder (copy the folder in, or remove the link)");
  if (!fs::is_regular_file(target)) refuse(name + ": a link to something that is not a file");
  return target;
}

// Every file below `root` by its relative name, links to files resolved.
std::map<std::string, fs::path> list_files(const fs::path& given_root, const char* which) {
  std::error_code ec;
  const fs::path root = fs::canonical(given_root, ec);
  if (ec || !fs::is_directory(root)) refuse(std::string("the ") + which + " folder " + shown(given_root) + " is not a folder");
  std::map<std::string, fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = folder_relative_name(it->path(), root);
    if (const patch::PathProblem p = patch::folder_path_problem(name); p != patch::PathProblem::none) {
      refuse(std::string("the ") + which + " folder's " + name + ": " + patch::path_problem_text(p));
    }
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      files.emplace(name, link_target(it->path(), root, std::string("the ") + which + " folder's " + name));
    } else if (fs::is_regular_file(status)) {
      files.emplace(name, it->path());
    } else if (!fs::is_directory(status)) {
      refuse(std::string("the ") + which + " folder's " + name + ": neither a file nor a folder");
    }
  }
  return files;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::array<char, 1 << 16> ba, bb;
  for (;;) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    const std::streamsize n = fa.gcount();
    if (n != fb.gcount() || !std::equal(ba.data(), ba.data() + n, bb.data())) return false;
    if (n < static_cast<std::streamsize>(ba.size())) return true;
  }
}

// One folder's names, as a Windows folder would hold them: two that differ
// only in case would be one file there.
void check_names(const std::map<std::string, fs::path>& files, const char* which) {
  patch::FolderNames names;
  for (const auto& [name, _] : files) {
    std::string other;
    if (names.add(name, &other) == patch::FolderNames::Clash::case_twins) {
      refuse(std::string("the ") + which + " folder's " + other + " and " + name +
             " differ only in case, which Windows takes for one file");
    }
  }
}

// A file of either folder or both, under its case key: one file on Windows.
struct Pair {
  std::string original_name, modified_name;  // empty where the folder has no such file
  fs::path original, modified;
  const std::string& name() const { return modified_name.empty() ? original_name : modified_name; }
};

// The files of both folders paired by their case keys, so that a name whose
// case alone changed ("Readme.txt" in one, "README.txt" in the other) is one
// file, named as in the modified folder; a name that is a file in one place
// and a folder in another (either folder, either case) is refused.
std::vector<Pair> pair_files(const std::map<std::string, fs::path>& a, const std::map<std::string, fs::path>& b) {
  std::map<std::string, Pair> by_key;
  for (const auto& [name, path] : a) {
    Pair& p = by_key[patch::folder_case_key(name)];
    p.original_name = name, p.original = path;
  }
  for (const auto& [name, path] : b) {
    Pair& p = by_key[patch::folder_case_key(name)];
    p.modified_name = name, p.modified = path;
  }
  std::vector<Pair> pairs;
  patch::FolderNames names;
  for (auto& [_, p] : by_key) {
    std::string other;
    if (names.add(p.name(), &other) != patch::FolderNames::Clash::none) {
      refuse("a file's name is another name's folder: " + other + " and " + p.name());
    }
    pairs.push_back(std::move(p));
  }
  // The payload lists its entries in the order of their paths' bytes.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.name() < y.name(); });
  return pairs;
}

}  // namespace

std::string folder_relative_name(const fs::path& path, const fs::path& root) {
  const std::u8string name = path.lexically_relative(root).generic_u8string();
  return std::string(name.begin(), name.end());
}

FolderComparison compare_folders(const fs::path& original, const fs::path& modified) {
  const std::map<std::string, fs::path> a = list_files(original, "original");
  const std::map<std::string, fs::path> b = list_files(modified, "modified");
  const fs::path ca = fs::canonical(original), cb = fs::canonical(modified);
  if (lies_within(ca, cb) || lies_within(cb, ca)) refuse("one folder lies inside the other: " + shown(ca) + " and " + shown(cb));
  check_names(a, "original");
  check_names(b, "modified");
  FolderComparison result;
  for (const Pair& p : pair_files(a, b)) {
    if (p.modified_name.empty()) {
      result.changes.push_back({patch::FolderAction::remove, p.original_name, p.original, {}});
    } else if (p.original_name.empty()) {
      result.changes.push_back({patch::FolderAction::add, p.modified_name, {}, p.modified});
    } else if (same_bytes(p.original, p.modified)) {
      result.unchanged.push_back(p.modified_name);
    } else {
      result.changes.push_back({patch::FolderAction::change, p.modified_name, p.original, p.modified});
    }
  }
  if (result.changes.empty()) refuse("the folders hold the same files: there is nothing to patch");
  return result;
}

}  // namespace authoring
