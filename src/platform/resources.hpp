// Raw-data resources linked into the program: on Windows the RT_RCDATA
// resources of a module; elsewhere a registry of named blobs that the program
// (or a test) registers at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct RawResource {
  const void* data;    // null when not found
  std::uint32_t size;  // bytes; 0 when not found
};

// Finds a raw-data resource by name, or by numeric identifier passed as a
// pointer value below 65536 (a name "#123" means identifier 123 too). Names
// compare without regard to case. `module` is the Windows module handle that
// holds the resource (null: the program itself); elsewhere it is ignored.
RawResource find_raw_resource(const void* module, const char* name);

// The string numbered `number` in the program's string table (RT_STRING), as
// UTF-8; nothing when the table has no such string (or holds it empty, which
// Windows does not tell apart).
std::optional<std::string> find_string_resource(std::uint16_t number);

// The pointer form of a numeric resource identifier.
inline const char* resource_id(std::uint16_t id) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}

#if !defined(_WIN32)
// Registers a blob under a name or numeric identifier (see find_raw_resource);
// the data must outlive every lookup. A later registration of the same name
// replaces the earlier one.
void register_raw_resource(const char* name, const void* data, std::uint32_t size);

// Puts a string into the stand-in string table; forget_string_resources()
// empties it again.
void register_string_resource(std::uint16_t number, const std::string& utf8);
void forget_string_resources();

// Registers a blob from a static initialiser: `static platform::LinkedResource
// song("SONG", bytes, sizeof bytes);`
struct LinkedResource {
  LinkedResource(const char* name, const void* data, std::uint32_t size) {
    register_raw_resource(name, data, size);
  }
};
#endif

}  // namespace platform
