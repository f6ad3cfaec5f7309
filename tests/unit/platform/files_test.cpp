// The file layer: the I/O check's numbers and texts, the directory services,
// and what the layer tells of and carries over for files being replaced.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../temp_dir.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;
using platform::File;
using platform::IoError;

namespace {

using testfiles::TempDir;

// Runs f and returns the number of the IoError it throws, or 0 when it returns; any other
// exception passes through.
int error_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

// The whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(IoErrorText, NumbersAndTexts) {
  struct Case { int code; const char* text; };
  // Numbers with a text of their own map to it; any other number, 0 included, reads as "I/O error"
  // and the number, and what() and code() agree with io_error_text.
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
  // A missing file and a missing folder on the way both give 2; a path going on below a plain
  // file, and a 5000-character name, give 3; a folder opened as a file gives 5.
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
  // Default access asks for writing, which a 0444 file refuses with 5; read-only access opens it.
  EXPECT_EQ(error_code_of([&] { File::open_existing(f); }), 5);
  EXPECT_EQ(error_code_of([&] { File::open_existing(f, File::Access::read_only); }), 0);
}

TEST(FileLayer, ShortReadIsEndOfFileAndKeepsTheBytesRead) {
  TempDir dir;
  File f = File::open_existing(dir.file("f", "abcdef"));
  char buf[8] = {};
  f.seek(4);
  // Three bytes asked at position 4 of a 6-byte file: read throws 100, yet the two bytes there are
  // already in buf; read_some instead returns the count, 5 from position 1 leaving the position at
  // 6, and 0 past the end.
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
  // Writing at 4 in a 2-byte file fills bytes 2 and 3 with zeros.
  f.seek(4);
  f.write("XY", 2);
  f.close();
  EXPECT_EQ(read_all(path), std::string("ab\0\0XY", 6));
  EXPECT_FALSE(f.is_open());
  // A second close is an error, 6, not something passed over.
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
  // b was longer than a, so "hello" coming back whole shows the copy replaces the file rather than
  // writing over its start.
  EXPECT_TRUE(platform::copy_file(a, b));  // replaces
  EXPECT_EQ(read_all(b), "hello");
  EXPECT_FALSE(platform::copy_file((dir.path / "none").string(), b));

  // a becomes read-only so the copy's mode shows whether the attributes came along;
  // clear_read_only then gives the owner write permission back.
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
  // Compared against fs::canonical, so the answer must be the folder's path with links and dots
  // resolved.
  EXPECT_EQ(fs::path(platform::current_directory()), fs::canonical(dir.path));
  EXPECT_FALSE(platform::set_current_directory((dir.path / "none").string()));
  EXPECT_TRUE(platform::set_current_directory(before));
  EXPECT_FALSE(platform::module_path().empty());
}

TEST(DirectoryServices, CopyThatRunsOutOfSpaceFailsAndLeavesNothing) {
  TempDir dir;
  std::string from = dir.file("big.bin", std::string(100000, 'x'));
  std::string to = (dir.path / "copy.bin").string();
  // The file-size limit is set in a forked child so it binds only there; with SIGXFSZ ignored, a
  // write past 50000 bytes fails instead of ending the process, and copy_file's answer comes back
  // as the exit status, 0 made, 1 refused.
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
  // The 100000-byte source cannot fit under the 50000-byte limit, so no partial copy may remain.
  EXPECT_FALSE(fs::exists(to));
}

TEST(NewFileBeside, CreateNewNeverReplaces) {
  TempDir dir;
  std::string fresh = (dir.path / "new.tmp").string();
  {
    // create_new gives a file open for writing and reading: the bytes written come back through
    // read_some_at at offset 0 after flush_to_disk.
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
  // An existing file or folder at the name is refused with IO_FILE_EXISTS and the file keeps its
  // contents; a missing parent folder gives 2, and a default File, never opened, gives 6.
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
  // replace only allows an existing file to be taken over; a read-only target is refused even with
  // replace, and every refusal leaves both files as they were.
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
    // Each case starts from a fresh source and from no target or a newly written one.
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
  // A missing source fails and creates nothing at the destination, even with replace.
  EXPECT_FALSE(platform::move_file((dir.path / "missing").string(), (dir.path / "x").string(), true));
  EXPECT_FALSE(fs::exists(dir.path / "x"));
}

TEST(NewFileBeside, MoveWithoutReplacingLeavesEverythingAtTheTarget) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make_target;
  };
  // Without replace, any entry at the name refuses the move: a file, a folder, a link, or a link
  // that leads nowhere and so names no existing file.
  const Case cases[] = {
      {"a file", [&](const fs::path& at) { dir.file(at.filename().string(), "old contents"); }},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"a link to a file", [&](const fs::path& at) { fs::create_symlink(dir.file("other.bin", "x"), at); }},
      {"a link that leads nowhere", [](const fs::path& at) { fs::create_symlink("nowhere", at); }},
  };
  for (const Case& c : cases) {
    const fs::path to = dir.path / "target.bin";
    std::string from = dir.file("new.tmp", "new contents");
    c.make_target(to);
    // symlink_status looks at the entry itself, not at what a link leads to, so it shows the link
    // was left in place.
    const fs::file_status before = fs::symlink_status(to);
    EXPECT_FALSE(platform::move_file(from, to.string(), false)) << c.what;
    EXPECT_EQ(fs::symlink_status(to).type(), before.type()) << c.what;
    EXPECT_EQ(read_all(from), "new contents") << c.what;
    fs::remove_all(to);
  }
}

TEST(NewFileBeside, FactsGiveTheNewFileThePermissionBits) {
  TempDir dir;
  const unsigned modes[] = {0755, 0644, 0600, 0700, 0444, 0640, 04711};
  for (unsigned mode : modes) {
    std::string original = dir.file("game", "old");
    ASSERT_EQ(chmod(original.c_str(), mode), 0);
    const std::string fresh = dir.at("game.new");
    {
      File from = File::open_existing(original, File::Access::read_only);
      File to = File::create_new(fresh);
      to.write("new contents", 12);
      EXPECT_TRUE(platform::copy_file_facts(from, to)) << std::oct << mode;
      to.write("!", 1);  // still writable through the open file, even when read-only now
    }
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // Masked with 07777, so the set-user-ID bit of 04711 and the other high bits must match too;
    // the closing "!" shows the write after copy_file_facts still landed.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_all(fresh), "new contents!");
    fs::remove(fresh);
    fs::remove(original);
  }
  File open = File::create_new(dir.at("open"));
  File closed;
  // Either side being a default, never opened File makes it return false.
  EXPECT_FALSE(platform::copy_file_facts(closed, open));
  EXPECT_FALSE(platform::copy_file_facts(open, closed));
}

TEST(NewFileBeside, UnixModesGoFromEachOriginalToItsNewFile) {
  TempDir dir;
  const unsigned modes[] = {0755, 0750, 0644, 0600};
  std::vector<std::pair<std::string, std::string>> from_to;
  for (unsigned mode : modes) {
    const std::string name = "game" + std::to_string(mode);
    const std::string original = dir.file(name, "old");
    const std::string fresh = dir.file(name + ".new", "new");
    ASSERT_EQ(chmod(original.c_str(), mode), 0);
    ASSERT_EQ(chmod(fresh.c_str(), 0604), 0);  // none of the modes carried
    from_to.emplace_back(original, fresh);
  }
  // Takes (original, new file) pairs and sets each new file's mode from its own original, leaving
  // contents as they are; an empty list succeeds.
  EXPECT_TRUE(platform::carry_unix_modes(from_to));
  for (std::size_t k = 0; k < from_to.size(); ++k) {
    struct stat st;
    ASSERT_EQ(stat(from_to[k].second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, modes[k]) << std::oct << modes[k];
    EXPECT_EQ(read_all(from_to[k].second), "new");
  }
  EXPECT_TRUE(platform::carry_unix_modes({}));
}

TEST(NewFileBeside, UnixModesOfAMissingFileFailButTheOthersGo) {
  TempDir dir;
  const std::string executable = dir.file("game", "old");
  ASSERT_EQ(chmod(executable.c_str(), 0755), 0);
  const std::string fresh = dir.file("game.new", "new");
  const std::string other = dir.file("other.new", "new");
  ASSERT_EQ(chmod(fresh.c_str(), 0644), 0);
  ASSERT_EQ(chmod(other.c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> from_to;
  };
  // Each list holds a broken pair and the good pair (executable, fresh); the call reports failure
  // yet still gives fresh 0755, while other, given a mode from nothing, keeps 0644.
  const Case cases[] = {
      {"missing original", {{dir.at("gone"), other}, {executable, fresh}}},
      {"missing new file", {{executable, dir.at("gone.new")}, {executable, fresh}}},
  };
  for (const Case& c : cases) {
    // fresh goes back to 0644 before each case, so each case's 0755 is its own doing.
    ASSERT_EQ(chmod(fresh.c_str(), 0644), 0);
    EXPECT_FALSE(platform::carry_unix_modes(c.from_to)) << c.what;
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << c.what;
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
  }
  // A missing new file is not created by carrying a mode onto it.
  EXPECT_FALSE(fs::exists(dir.at("gone.new")));
}

TEST(OpenFileFacts, FinalPathResolvesEveryLink) {
  TempDir dir;
  const std::string real = dir.file("real.bin", "x");
  const std::string canonical = fs::canonical(real).string();
  dir.folder("sub");
  fs::create_symlink(real, dir.path / "link.bin");
  // sub/up leads back to dir itself, so sub/up/link.bin goes through a folder link and then a file
  // link before reaching real.bin.
  fs::create_directory_symlink(dir.path, dir.path / "sub" / "up");
  struct Case {
    const char* what;
    std::string opened;
  };
  const Case cases[] = {
      {"the file itself", real},
      {"a link to it", dir.at("link.bin")},
      {"a linked folder and a link", dir.at("sub/up/link.bin")},
      {"dots on the way", dir.at("sub/../sub/./up/real.bin")},
  };
  for (const Case& c : cases) {
    File f = File::open_existing(c.opened, File::Access::read_only);
    // Every way of opening the same file gives the same fully resolved path.
    EXPECT_EQ(platform::final_path(f), canonical) << c.what;
  }
}

TEST(OpenFileFacts, FinalPathFollowsTheFileNotItsName) {
  TempDir dir;
  File f = File::open_existing(dir.file("before.bin", "x"));
  // final_path asks after the open file, so a rename made after opening shows in the answer; once
  // the file is removed it belongs to no folder and the answer is empty, as for a closed File.
  fs::rename(dir.path / "before.bin", dir.path / "after.bin");
  EXPECT_EQ(platform::final_path(f), fs::canonical(dir.path / "after.bin").string());
  fs::remove(dir.path / "after.bin");
  EXPECT_EQ(platform::final_path(f), "");  // in no folder any more
  File closed;
  EXPECT_EQ(platform::final_path(closed), "");
}

TEST(OpenFileFacts, FreeSpaceIsTheVolumeOfTheFolder) {
  TempDir dir;
  const std::string file = dir.file("f.bin", "x");
  // Other programs write meanwhile: the answers agree to a few megabytes.
  auto near = [](std::optional<std::uint64_t> got, std::uintmax_t want) {
    // 64u << 20 is 64 MiB of slack either way.
    const std::uint64_t slack = 64u << 20;
    return got && *got + slack >= want && *got <= want + slack;
  };
  const std::uintmax_t here = fs::space(dir.path).available;
  EXPECT_TRUE(near(platform::free_space(dir.path.string()), here));
  EXPECT_TRUE(near(platform::free_space(file), here));
  // A folder, a file in it and a name not yet created all answer for the same volume; a name whose
  // folder does not exist gives no answer.
  EXPECT_TRUE(near(platform::free_space(dir.at("not-yet.bin")), here));
  EXPECT_EQ(platform::free_space(dir.at("none/f.bin")), std::nullopt);

  // A file on another volume answers for its own volume, not for this one.
  const std::uintmax_t shm = fs::is_directory("/dev/shm") ? fs::space("/dev/shm").available : here;
  // Only when /dev/shm's free space differs from this volume's by more than 256 MiB, four times
  // the slack, can the two answers be told apart, so the check runs only then.
  if (shm + (256u << 20) < here || here + (256u << 20) < shm) {
    const std::string shm_file = "/dev/shm/patcher-test-" + std::to_string(getpid()) + ".bin";
    std::ofstream(shm_file) << "x";
    EXPECT_TRUE(near(platform::free_space(shm_file), shm));
    fs::remove(shm_file);
  }

  // The current folder is saved and put back afterwards, so later tests see the one they started
  // with.
  const std::string before = platform::current_directory();
  ASSERT_TRUE(platform::set_current_directory(dir.path.string()));
  EXPECT_TRUE(near(platform::free_space("f.bin"), here));  // a name alone: the current folder
  ASSERT_TRUE(platform::set_current_directory(before));
}
