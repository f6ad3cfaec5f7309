// make-xm: writes an XM module from a text description.
//   make-xm DESCRIPTION.txt OUTPUT.xm
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "xm_description.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-xm DESCRIPTION.txt OUTPUT.xm\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make-xm: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::uint8_t> bytes;
  try {
    bytes = xmwriter::xm_from_description(text.str());
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "make-xm: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
