// A fresh folder under /tmp for a test's real files, removed with everything
// in it when the object goes. Shared by every area's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testfiles {

class TempDir {
 public:
  // The folder's name starts with `prefix`, which tells whose it is.
  explicit TempDir(const std::string& prefix = "patcher-test") {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a folder like " + name);
    path = name;
  }
  ~TempDir() {
    // A test may have taken the folder's own permissions away.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string at(const std::string& name) const { return (path / name).string(); }
  // A folder inside, with the folders above it.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(path / name);
    return at(name);
  }
  // A file inside holding `bytes`; returns its path.
  std::string file(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                          static_cast<std::streamsize>(bytes.size()));
    return at(name);
  }
  std::string file(const std::string& name, const std::vector<unsigned char>& bytes) const {
    return file(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  std::filesystem::path path;
};

}  // namespace testfiles
