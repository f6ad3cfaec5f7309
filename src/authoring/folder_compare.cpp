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

// Every name of both folders, as the patcher's Windows folder would hold them.
void check_names_together(const std::map<std::string, fs::path>& a, const std::map<std::string, fs::path>& b) {
  std::map<std::string, int> all;
  for (const auto& [name, _] : a) all.emplace(name, 0);
  for (const auto& [name, _] : b) all.emplace(name, 0);
  patch::FolderNames names;
  for (const auto& [name, _] : all) {
    std::string other;
    switch (names.add(name, &other)) {
      case patch::FolderNames::Clash::none: break;
      case patch::FolderNames::Clash::case_twins:
        refuse("two names differ only in case, which Windows takes for one file: " + other + " and " + name);
      case patch::FolderNames::Clash::file_and_folder:
        refuse("a file's name is another name's folder: " + other + " and " + name);
    }
  }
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
  check_names_together(a, b);
  FolderComparison result;
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      result.changes.push_back({patch::FolderAction::remove, ia->first, ia->second, {}});
      ++ia;
    } else if (ia == a.end() || ib->first < ia->first) {
      result.changes.push_back({patch::FolderAction::add, ib->first, {}, ib->second});
      ++ib;
    } else {
      if (same_bytes(ia->second, ib->second)) {
        result.unchanged.push_back(ia->first);
      } else {
        result.changes.push_back({patch::FolderAction::change, ia->first, ia->second, ib->second});
      }
      ++ia, ++ib;
    }
  }
  if (result.changes.empty()) refuse("the folders hold the same files: there is nothing to patch");
  return result;
}

}  // namespace authoring
