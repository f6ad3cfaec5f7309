// Real files in a temporary folder for the patch engine's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../temp_dir.hpp"

namespace testfiles {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// TempDir (temp_dir.hpp) is the folder these files go in.

// A stand-in for the program's image: some code-like bytes ending in the four
// zero bytes that the real image ends in.
inline Bytes fake_image(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 37 + 11);
  for (std::size_t i = size - 4; i < size; ++i) image[i] = 0;
  return image;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace testfiles
