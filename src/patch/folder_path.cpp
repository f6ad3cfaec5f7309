// The check of a relative path inside a folder patch, and the key under which
// Windows compares names. make-patcher refuses such names when it reads the
// author's folders; the patcher refuses them again when it reads the payload.
#include <array>

#include "patch/folder_payload.hpp"
#include "patch/name_case.hpp"
#include "platform/utf8.hpp"

namespace patch {
namespace {

// Refuses the bytes Windows does not allow in a file name; ':' and '\\' are absent here because
// character_problem reports them under their own problems first.
bool is_forbidden(unsigned char c) {
  switch (c) {
    case '<': case '>': case '"': case '|': case '?': case '*': return true;
    default: return false;
  }
}

// Upper-cases ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through as
// they are and the superscript digits below can still be matched.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Device names that open a device instead of a file in any folder, whatever
// the extension: "CON", "con.txt", "Com1.log", "LPT¹".
bool is_reserved_name(std::string_view component) {
  // The stem is everything before the first dot, so "con.tar.gz" gives "con"; trailing spaces are
  // then cut, so "NUL .txt" is reserved too.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += ascii_upper(c);
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : plain) {
    if (upper == name) return true;
  }
  // "COM" or "LPT" alone (size 3) is not a device; at least one byte must follow, as in "COM1"
  // (size 4) or a superscript digit (two bytes, size 5).
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // The superscript digits one, two and three count as digits here.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Checks one component between slashes; the checks run in this order, so "." is reported as
// dot_component, not as trailing_dot_or_space.
PathProblem component_problem(std::string_view component) {
  if (component.empty()) return PathProblem::empty_component;
  if (component == ".") return PathProblem::dot_component;
  if (component == "..") return PathProblem::climbs;
  if (component.back() == '.' || component.back() == ' ') return PathProblem::trailing_dot_or_space;
  if (is_reserved_name(component)) return PathProblem::reserved_name;
  return PathProblem::none;
}

// Each byte below 0x80 is checked before decoding; a lead or continuation byte of a longer
// character is 0x80 or above, so it never matches these tests, and the decoder then steps over the
// whole character or reports not_utf8 when it is malformed.
PathProblem character_problem(std::string_view path) {
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20) return PathProblem::control_character;
    if (c == '\\') return PathProblem::backslash;
    if (c == ':') return PathProblem::drive_or_stream;
    if (is_forbidden(c)) return PathProblem::forbidden_character;
    const platform::Utf8Character ch = platform::utf8_character_at(path, i);
    if (ch.length == 0) return PathProblem::not_utf8;
    i += ch.length;
  }
  return PathProblem::none;
}

}  // namespace

// Whole-path checks come before component checks, so "/a/.." reports absolute and never climbs.
PathProblem folder_path_problem(std::string_view path) {
  if (path.empty()) return PathProblem::empty;
  if (path.size() > FOLDER_PATH_MAX) return PathProblem::too_long;
  if (path.front() == '/') return PathProblem::absolute;
  if (PathProblem p = character_problem(path); p != PathProblem::none) return p;
  // Walks the components: for "a//b" the second component is empty; for "a/" the last is, so a
  // trailing slash gives empty_component.
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view component = path.substr(from, slash == std::string_view::npos ? path.npos : slash - from);
    if (PathProblem p = component_problem(component); p != PathProblem::none) return p;
    if (slash == std::string_view::npos) return PathProblem::none;
    from = slash + 1;
  }
}

const char* path_problem_text(PathProblem problem) {
  switch (problem) {
    case PathProblem::none: return "a good path";
    case PathProblem::empty: return "the path is empty";
    case PathProblem::too_long: return "the path is longer than 4096 bytes";
    case PathProblem::not_utf8: return "the path is not UTF-8";
    case PathProblem::absolute: return "the path is absolute";
    case PathProblem::backslash: return "the path holds a backslash";
    case PathProblem::drive_or_stream: return "the path holds ':' (a drive or a stream)";
    case PathProblem::control_character: return "the path holds a control character";
    case PathProblem::forbidden_character: return "the path holds one of < > \" | ? *";
    case PathProblem::empty_component: return "the path has an empty component";
    case PathProblem::dot_component: return "a component is \".\"";
    case PathProblem::climbs: return "a component is \"..\"";
    case PathProblem::trailing_dot_or_space: return "a component ends in a dot or a space";
    case PathProblem::reserved_name: return "a component is a Windows device name";
  }
  return "?";
}

// Builds the key character by character; a byte that does not start well-formed UTF-8 is copied
// alone and the walk resumes at the next byte.
std::string folder_case_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    const platform::Utf8Character ch = platform::utf8_character_at(path, i);
    if (ch.length == 0) {
      key += path[i++];
      continue;
    }
    platform::append_utf8(key, name_upcase(ch.c));
    i += ch.length;
  }
  return key;
}

// The path is checked against earlier names three ways (same file key, same key as a registered
// folder, a folder prefix that is an earlier file) before anything is stored, so a clash leaves
// both maps unchanged.
FolderNames::Clash FolderNames::add(std::string_view path, std::string* other) {
  const std::string key = folder_case_key(path);
  auto clash = [&](Clash kind, const std::string& name) {
    if (other) *other = name;
    return kind;
  };
  if (auto it = files_.find(key); it != files_.end()) return clash(Clash::case_twins, it->second);
  // Adding "a" after "A/b": the key of "a" matches the folder key stored for "A/b", so this is a
  // file_and_folder clash.
  if (auto it = folders_.find(key); it != folders_.end()) return clash(Clash::file_and_folder, it->second);
  for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    // Adding "a/b" after "A": the prefix before the slash matches the file key of "A".
    if (auto it = files_.find(key.substr(0, slash)); it != files_.end()) return clash(Clash::file_and_folder, it->second);
  }
  for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    // emplace keeps an existing entry, so each folder key keeps the first name found below it.
    folders_.emplace(key.substr(0, slash), std::string(path));
  }
  files_.emplace(key, std::string(path));
  return Clash::none;
}

}  // namespace patch
