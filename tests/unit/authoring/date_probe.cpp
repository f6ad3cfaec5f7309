// Prints the creation date the program's information text would show: the
// tests fill its slot with make-patcher and run it to see the new date.
#include <cstdio>

#include "patch/creation_date.hpp"

int main() {
  std::puts(patch::patch_creation_date().c_str());
  return 0;
}
