// A console patcher without a window: opens its own file, finds the patch
// appended to it and walks it against the target named on the
// command line. It shows that the patch engine works on Windows by itself.
//   patch-probe.exe <target> check|apply
// Exit code 0 on success, else the I/O error number; the error text goes to
// standard error.
#include <cstdio>
#include <cstring>

#include "patch/embedded_patch.hpp"
#include "patch/ips_records.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: patch-probe <target> check|apply\n");
    return 2;
  }
  patch::WalkMode mode = std::strcmp(argv[2], "apply") == 0 ? patch::WalkMode::apply : patch::WalkMode::check;
  try {
    platform::File self = patch::open_program_file();
    if (!self.is_open()) {
      std::fprintf(stderr, "own file not opened\n");
      return 3;
    }
    patch::find_patch(self);
    std::printf("patch at %llu\n", static_cast<unsigned long long>(self.position()));
    platform::File target = platform::File::open_existing(argv[1]);
    patch::walk_records(mode, self, target);
    self.close();
    target.close();
    std::printf("ok\n");
    return 0;
  } catch (const platform::IoError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return e.code();
  }
}
