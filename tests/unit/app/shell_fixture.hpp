// A program file of our own, a run directory, the main window built on the
// headless GUI, and a recorder in place of the process's end.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../temp_dir.hpp"
#include "app/fault_report.hpp"
#include "app/main_window.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/posix/gui_headless.hpp"

namespace shell_test {

namespace fs = std::filesystem;
namespace gui = platform::gui;
namespace headless = platform::gui::headless;

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three records: data at 2, a run of four '~' at 8, data past the end at 18.
inline const std::string PATCH_IPS = std::string("PATCH") + std::string("\0\0\x02\0\x03" "ABC", 8) +
                                     std::string("\0\0\x08\0\0\0\x04~", 8) +
                                     std::string("\0\0\x12\0\x02" "YZ", 7) + "EOF";
inline const std::string TARGET = "0123456789abcdef";
inline const std::string PATCHED = std::string("01ABC567~~~~cdef\0\0YZ", 20);

class ShellTest : public ::testing::Test {
 protected:
  testfiles::TempDir temp{"patcher-shell"};
  fs::path root, prog_dir, run_dir, saved_cwd;
  std::string program;
  std::unique_ptr<gui::Window> window;
  static inline std::vector<int> exits;

  void SetUp() override {
    root = temp.path;
    prog_dir = root / "prog";
    run_dir = root / "run";
    fs::create_directories(prog_dir);
    fs::create_directories(run_dir);
    saved_cwd = fs::current_path();
    fs::current_path(run_dir);
    headless::reset();
    exits.clear();
    app::end_process = [](int code) { exits.push_back(code); };
    gui::set_fault_handler(app::report_last_chance);
    make_program("fix.exe", PATCH_IPS);
  }

  void TearDown() override {
    window.reset();
    app::main_window = nullptr;
    patch::override_program_path("");
    fs::current_path(saved_cwd);
  }

  // The program's file: an image ending in four zero bytes, then the patch.
  void make_program(const std::string& name, const std::string& ips) {
    program = (prog_dir / name).string();
    write_file(program, std::string("MZ stand-in image") + std::string(4, '\0') + ips);
    patch::override_program_path(program);
  }

  void start() { window = app::create_main_window(); }
  app::MainWindow& mw() { return *app::main_window; }
  // "fix.exe_backup": a name the program never makes, replaces or deletes.
  std::string beside_program() const { return program + "_backup"; }
  // The names in the program's folder, sorted.
  std::vector<std::string> in_prog_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(prog_dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::vector<headless::ShownBox>& boxes() { return headless::message_boxes(); }

  void tick_fade_in(int n) {
    for (int i = 0; i < n; ++i) mw().fade_in_timer->tick();
  }
  void tick_fade_out(int n) {
    for (int i = 0; i < n; ++i) mw().fade_out_timer->tick();
  }
};

}  // namespace shell_test
