// Whole-process benchmark of the choose-file command on a 16 MiB target, with
// and without check data (which adds reading the whole target for its CRC-32):
//   choose-bench gen <dir>               writes target.bin, plain.exe, checked.exe
//   choose-bench run <program> <target>  one choose-file command, as the user runs it
// Both patchers carry the same patch: 2,000 records of 1-4 bytes over the target.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "patch/check_block.hpp"
#include "patch/commands.hpp"
#include "patch/crc32.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t TARGET_SIZE = 16u << 20;

bool write_file(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

int gen(const std::string& dir) {
  std::mt19937 rng(2026);
  Bytes target(TARGET_SIZE);
  for (auto& b : target) b = static_cast<unsigned char>(rng());

  Bytes program(160 * 1024);
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<unsigned char>(i * 131 + 7);
  std::fill(program.end() - 4, program.end(), 0);
  const char header[] = {'P', 'A', 'T', 'C', 'H'};
  program.insert(program.end(), header, header + 5);
  Bytes modified = target;
  for (int k = 0; k < 2000; ++k) {
    std::uint32_t at = rng() % (TARGET_SIZE - 4);
    if (at >= 0x454F40 && at <= 0x454F46) at = 0x454F00;
    std::uint32_t size = 1 + rng() % 4;
    program.insert(program.end(), {static_cast<unsigned char>(at >> 16), static_cast<unsigned char>(at >> 8),
                                   static_cast<unsigned char>(at), 0, static_cast<unsigned char>(size)});
    for (std::uint32_t i = 0; i < size; ++i) {
      unsigned char v = static_cast<unsigned char>(rng());
      program.push_back(v);
      modified[at + i] = v;
    }
  }
  program.insert(program.end(), {'E', 'O', 'F'});
  const patch::CheckData data{{target.size(), patch::crc32(0, target.data(), target.size())},
                              {modified.size(), patch::crc32(0, modified.data(), modified.size())}};
  auto block = patch::encode_check_block(data);
  Bytes checked = program;
  checked.insert(checked.end(), block.begin(), block.end());
  return write_file(dir + "/target.bin", target) && write_file(dir + "/plain.exe", program) &&
                 write_file(dir + "/checked.exe", checked)
             ? 0
             : 1;
}

// The user interface of a user who chooses `target` and reads what is shown.
struct ChoosingUser final : patch::CommandUi {
  std::string target;
  std::string status;
  void show_message(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  void set_status(const std::string& text, std::uint32_t) override { status = text; }
  void set_patch_enabled(bool) override {}
  bool backup_checked() override { return false; }
  bool run_open_dialog(const std::string&, const std::string&) override { return true; }
  std::string dialog_file_name() override { return target; }
  void set_dialog_file_name(const std::string& path) override { target = path; }
  bool ask_yes_no(const std::string& text) override {
    std::fprintf(stderr, "question: %s\n", text.c_str());
    return false;
  }
};

int run(const std::string& program, const std::string& target) {
  patch::override_program_path(program);
  ChoosingUser user;
  user.target = target;
  patch::CommandState state;
  state.start_dir = platform::current_directory();
  try {
    patch::on_choose_file_click(user, state);
  } catch (const platform::IoError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  patch::release_patch_file(state);
  // The original is chosen, with or without the check.
  return state.file_chosen == 1 && user.status == "     Статус: файл выбран!" ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "gen") == 0) return gen(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3]);
  std::fprintf(stderr, "usage: choose-bench gen <dir> | choose-bench run <program> <target>\n");
  return 2;
}
