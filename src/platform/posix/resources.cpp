// The registry of named blobs that stands in for RT_RCDATA resources.
#include "platform/resources.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Entry {
  std::string key;  // "#<id>" for numeric identifiers, else the name in upper case
  const void* data;
  std::uint32_t size;
};

std::mutex& registry_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

// Numeric identifiers and their "#123" spelling share one key; names are
// compared in upper case, as Windows compares resource names.
std::string key_of(const char* name) {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  if (value < 0x10000) return "#" + std::to_string(value);
  std::string key;
  if (name[0] == '#') {
    char* end = nullptr;
    const unsigned long id = std::strtoul(name + 1, &end, 10);
    if (end != name + 1 && *end == '\0' && id < 0x10000) return "#" + std::to_string(id);
  }
  for (const char* p = name; *p != '\0'; ++p)
    key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  return key;
}

}  // namespace

void register_raw_resource(const char* name, const void* data, std::uint32_t size) {
  std::string key = key_of(name);
  std::lock_guard<std::mutex> guard(registry_lock());
  for (Entry& e : registry()) {
    if (e.key == key) {
      e.data = data;
      e.size = size;
      return;
    }
  }
  registry().push_back({std::move(key), data, size});
}

RawResource find_raw_resource(const void* /*module*/, const char* name) {
  if (name == nullptr) return {nullptr, 0};
  const std::string key = key_of(name);
  std::lock_guard<std::mutex> guard(registry_lock());
  for (const Entry& e : registry())
    if (e.key == key) return {e.data, e.size};
  return {nullptr, 0};
}

namespace {
std::map<std::uint16_t, std::string>& string_table() {
  static std::map<std::uint16_t, std::string> table;
  return table;
}
}  // namespace

void register_string_resource(std::uint16_t number, const std::string& utf8) {
  std::lock_guard<std::mutex> guard(registry_lock());
  string_table()[number] = utf8;
}

void forget_string_resources() {
  std::lock_guard<std::mutex> guard(registry_lock());
  string_table().clear();
}

// As on Windows, an empty string counts as none.
std::optional<std::string> find_string_resource(std::uint16_t number) {
  std::lock_guard<std::mutex> guard(registry_lock());
  auto found = string_table().find(number);
  if (found == string_table().end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace platform
