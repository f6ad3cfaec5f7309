// The file layer: the I/O check's numbers and texts, and the directory services.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "../temp_dir.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;
using platform::File;
using platform::IoError;

namespace {

using testfiles::TempDir;

int error_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(IoErrorText, NumbersAndTexts) {
  struct Case { int code; const char* text; };
  const Case cases[] = {
      {2, "File not found"},      {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "File access denied"},  {100, "End of file"},    {101, "Disk full"},
      {32, "I/O error 32"},       {1117, "I/O error 1117"}, {0, "I/O error 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::io_error_text(c.code), c.text);
    EXPECT_STREQ(IoError(c.code).what(), c.text);
    EXPECT_EQ(IoError(c.code).code(), c.code);
  }
}

TEST(FileLayer, OpenFailuresCarryWindowsNumbers) {
  TempDir dir;
  EXPECT_EQ(error_code_of([&] { File::open_existing((dir.path / "missing").string()); }), 2);
  EXPECT_EQ(error_code_of([&] { File::open_existing((dir.path / "no/such/dir/f").string()); }), 2);
  std::string plain = dir.file("plain", "x");
  EXPECT_EQ(error_code_of([&] { File::open_existing(plain + "/below"); }), 3);
  EXPECT_EQ(error_code_of([&] { File::open_existing(dir.path.string()); }), 5);
  EXPECT_EQ(error_code_of([&] { File::open_existing(std::string(5000, 'a')); }), 3);
}

TEST(FileLayer, ReadOnlyFileRefusesWriteAccess) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  TempDir dir;
  std::string f = dir.file("ro", "abc");
  chmod(f.c_str(), 0444);
  EXPECT_EQ(error_code_of([&] { File::open_existing(f); }), 5);
  EXPECT_EQ(error_code_of([&] { File::open_existing(f, File::Access::read_only); }), 0);
}

TEST(FileLayer, ShortReadIsEndOfFileAndKeepsTheBytesRead) {
  TempDir dir;
  File f = File::open_existing(dir.file("f", "abcdef"));
  char buf[8] = {};
  f.seek(4);
  EXPECT_EQ(error_code_of([&] { f.read(buf, 3); }), 100);
  EXPECT_EQ(std::string(buf, 2), "ef");
  f.seek(1);
  EXPECT_EQ(f.read_some(buf, 8), 5u);
  EXPECT_EQ(f.position(), 6u);
  f.seek(100);
  EXPECT_EQ(f.read_some(buf, 8), 0u);
}

TEST(FileLayer, WritesPastTheEndGrowTheFile) {
  TempDir dir;
  std::string path = dir.file("f", "ab");
  File f = File::open_existing(path);
  f.seek(4);
  f.write("XY", 2);
  f.close();
  EXPECT_EQ(read_all(path), std::string("ab\0\0XY", 6));
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(error_code_of([&] { f.close(); }), 6);
}

TEST(DirectoryServices, ExistsSizeCopyDelete) {
  TempDir dir;
  std::string a = dir.file("a.bin", "hello");
  EXPECT_TRUE(platform::file_exists(a));
  EXPECT_FALSE(platform::file_exists(dir.path.string()));  // a directory is not a file
  EXPECT_FALSE(platform::file_exists((dir.path / "none").string()));
  EXPECT_EQ(platform::file_size(a), 5u);
  EXPECT_EQ(platform::file_size((dir.path / "none").string()), std::nullopt);

  std::string b = dir.file("b.bin", "older and longer");
  EXPECT_TRUE(platform::copy_file(a, b));  // replaces
  EXPECT_EQ(read_all(b), "hello");
  EXPECT_FALSE(platform::copy_file((dir.path / "none").string(), b));

  chmod(a.c_str(), 0444);
  std::string c = (dir.path / "c.bin").string();
  EXPECT_TRUE(platform::copy_file(a, c));
  struct stat st;
  ASSERT_EQ(stat(c.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // attributes come along
  EXPECT_TRUE(platform::clear_read_only(c));
  ASSERT_EQ(stat(c.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  EXPECT_TRUE(platform::delete_file(c));
  EXPECT_FALSE(platform::delete_file(c));
}

TEST(DirectoryServices, CurrentDirectoryRoundTrip) {
  TempDir dir;
  std::string before = platform::current_directory();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(platform::set_current_directory(dir.path.string()));
  EXPECT_EQ(fs::path(platform::current_directory()), fs::canonical(dir.path));
  EXPECT_FALSE(platform::set_current_directory((dir.path / "none").string()));
  EXPECT_TRUE(platform::set_current_directory(before));
  EXPECT_FALSE(platform::module_path().empty());
}

TEST(DirectoryServices, CopyThatRunsOutOfSpaceFailsAndLeavesNothing) {
  TempDir dir;
  std::string from = dir.file("big.bin", std::string(100000, 'x'));
  std::string to = (dir.path / "copy.bin").string();
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(platform::copy_file(from, to) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a copy cut short was reported as made";
  EXPECT_FALSE(fs::exists(to));
}

TEST(NewFileBeside, CreateNewNeverReplaces) {
  TempDir dir;
  std::string fresh = (dir.path / "new.tmp").string();
  {
    File f = File::create_new(fresh);
    f.write("abc", 3);
    f.flush_to_disk();
    EXPECT_EQ(f.size(), 3u);
    char back[3] = {};
    EXPECT_EQ(f.read_some_at(0, back, 3), 3u);
    EXPECT_EQ(std::string(back, 3), "abc");
  }
  EXPECT_EQ(read_all(fresh), "abc");

  std::string existing = dir.file("existing.bin", "keep me");
  EXPECT_EQ(error_code_of([&] { File::create_new(existing); }), platform::IO_FILE_EXISTS);
  EXPECT_EQ(read_all(existing), "keep me");
  std::string folder = dir.folder("sub");
  EXPECT_EQ(error_code_of([&] { File::create_new(folder); }), platform::IO_FILE_EXISTS);
  EXPECT_EQ(error_code_of([&] { File::create_new((dir.path / "none" / "f").string()); }), 2);
  EXPECT_EQ(error_code_of([&] { File().flush_to_disk(); }), 6);
}

TEST(NewFileBeside, MoveReplacesOrRefusesInOneStep) {
  TempDir dir;
  struct Case {
    const char* what;
    bool target_exists;
    bool target_read_only;
    bool replace;
    bool moved;
  };
  const Case cases[] = {
      {"to a free name", false, false, false, true},
      {"to a free name, replacing", false, false, true, true},
      {"over a file, replacing", true, false, true, true},
      {"over a file, not replacing", true, false, false, false},
      {"over a read-only file, replacing", true, true, true, false},
  };
  for (const Case& c : cases) {
    std::string from = dir.file("new.tmp", "new contents");
    std::string to = (dir.path / "target.bin").string();
    fs::remove(to);
    if (c.target_exists) dir.file("target.bin", "old contents");
    if (c.target_read_only) fs::permissions(to, fs::perms::owner_read);
    EXPECT_EQ(platform::move_file(from, to, c.replace), c.moved) << c.what;
    if (c.moved) {
      EXPECT_FALSE(fs::exists(from)) << c.what;
      EXPECT_EQ(read_all(to), "new contents") << c.what;
    } else {
      EXPECT_EQ(read_all(from), "new contents") << c.what;
      EXPECT_EQ(read_all(to), "old contents") << c.what;
    }
    if (c.target_read_only) fs::permissions(to, fs::perms::owner_all);
    fs::remove(from);
  }
  EXPECT_FALSE(platform::move_file((dir.path / "missing").string(), (dir.path / "x").string(), true));
  EXPECT_FALSE(fs::exists(dir.path / "x"));
}
