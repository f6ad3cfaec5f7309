// The start-up texts: program name, companion files, the information panel
// with the file's text or the five generated lines, the first status text and
// the About text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../temp_dir.hpp"
#include "patch/stub_contract.hpp"
#include "app/info_panel.hpp"
#include "patch/creation_date.hpp"
#include "platform/resources.hpp"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The program lives in prog/, the process runs in run/, where the companion
// files are looked for.
class StartupTexts : public ::testing::Test {
 protected:
  testfiles::TempDir temp{"patcher-texts"};
  fs::path root, prog, run, saved_cwd;

  void SetUp() override {
    root = temp.path;
    prog = root / "prog";
    run = root / "run";
    fs::create_directories(prog);
    fs::create_directories(run);
    saved_cwd = fs::current_path();
    fs::current_path(run);
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
  }
  // A program file of `size` bytes in prog/.
  std::string program(const std::string& name, std::size_t size = 1234) {
    write_file(prog / name, std::string(size, 'x'));
    return (prog / name).string();
  }
};

std::string generated(const std::string& size, const std::string& name) {
  return " Патч создан программой Brackmoor Tarnwell!\r\n\r\n"
         " Параметры:\r\n"
         " Дата создания патча: " + patch::patch_creation_date() + "    \r\n"
         " Размер патча: " + size + " байт\r\n"
         " Имя патча: " + name;
}

TEST(ProgramName, DropsOnlyTheLastExtension) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Tools\\fix.exe", "fix"},
      {"/opt/tools/fix.bin", "fix"},
      {"D:my.patch.exe", "my.patch"},
      {"C:\\Tools/nodot", "nodot"},
      {"fix.", "fix"},
      {".hidden", ""},
      {"C:\\dotted.dir\\plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(app::program_name_of(c.path), c.name);
    EXPECT_EQ(app::info_file_name(c.path), std::string(c.name) + ".txt");
    EXPECT_EQ(app::music_file_name(c.path), std::string(c.name) + ".xm");
  }
}

TEST_F(StartupTexts, WithoutCompanionFileShowsTheFiveGeneratedLines) {
  struct Case {
    const char* file;
    std::size_t size;
    const char* last_line_name;
  };
  // The patch name always ends in ".exe", whatever the program file's own.
  const Case cases[] = {
      {"fix.exe", 1234, "fix.exe"},
      {"fix.bin", 98765, "fix.exe"},
      {"my.patch.exe", 0, "my.patch.exe"},
      {"nodot", 7, "nodot.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    app::InfoPanelText panel = app::startup_info_text(program(c.file, c.size));
    EXPECT_EQ(panel.info_file_found, 0);
    EXPECT_EQ(panel.info_text, "");
    EXPECT_EQ(panel.panel_text, generated(std::to_string(c.size), c.last_line_name));
  }
}

TEST_F(StartupTexts, SizeIsTheWholeProgramFile) {
  // The executable with its patch appended: a larger file shows a larger number.
  std::string path = program("fix.exe", 70000);
  EXPECT_NE(app::generated_info_lines(path).find(" Размер патча: 70000 байт\r\n"), std::string::npos);
}

TEST_F(StartupTexts, SizeWithoutADirectoryEntryIsZero) {
  EXPECT_EQ(app::generated_info_lines((prog / "gone.exe").string()), generated("0", "gone.exe"));
}

// The directory entry's size is read as a signed 32-bit number: a file of
// 2 GiB and more shows a negative size. A sparse file costs no disk space.
TEST_F(StartupTexts, SizeKeepsOnlyTheLow32BitsAsASignedNumber) {
  struct Case {
    std::uint64_t size;
    const char* shown;
  };
  const Case cases[] = {
      {0x7FFFFFFFull, "2147483647"},
      {0x80000000ull, "-2147483648"},
      {0xFFFFFFFFull, "-1"},
      {0x100000005ull, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    fs::path big = prog / "big.exe";
    write_file(big, "");
    std::error_code ec;
    fs::resize_file(big, c.size, ec);
    if (ec) GTEST_SKIP() << "cannot make a sparse file of " << c.size << " bytes here";
    EXPECT_EQ(app::generated_info_lines(big.string()), generated(c.shown, "big.exe"));
    fs::remove(big);
  }
}

TEST_F(StartupTexts, CompanionFileInTheCurrentDirectoryIsShown) {
  struct Case {
    const char* what;
    const char* program_file;
    const char* text_file;
    std::string bytes;
    std::string panel;
  };
  const Case cases[] = {
      {"plain text", "fix.exe", "fix.txt", "Hello\r\nworld", "Hello\r\nworld"},
      {"several dots", "my.patch.exe", "my.patch.txt", "dots", "dots"},
      {"no dot", "nodot", "nodot.txt", "bare", "bare"},
      {"zero bytes", "fix.exe", "fix.txt", "", ""},
      {"a NUL byte", "fix.exe", "fix.txt", std::string("before\0after", 12), "before"},
      {"Windows-1251", "fix.exe", "fix.txt", "\xcf\xf0\xe8\xe2\xe5\xf2!", "Привет!"},
      {"UTF-8", "fix.exe", "fix.txt", "Привет!", "Привет!"},
      {"UTF-8 with a BOM", "fix.exe", "fix.txt", "\xEF\xBB\xBFПривет!", "Привет!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(run / c.text_file, c.bytes);
    app::InfoPanelText panel = app::startup_info_text(program(c.program_file));
    EXPECT_EQ(panel.info_file_found, 1);
    EXPECT_EQ(panel.info_text, c.bytes);  // kept whole, NUL and all
    EXPECT_EQ(panel.panel_text, c.panel);
    fs::remove(run / c.text_file);
  }
}

// The text an author embedded in the program: it stands in for the generated
// lines when there is no companion file, decoded by the file's rules; a
// companion file still wins.
TEST_F(StartupTexts, EmbeddedTextStandsInForTheGeneratedLines) {
  struct Case {
    const char* what;
    std::string embedded;
    const char* companion;  // the bytes of fix.txt in run/; null: none
    int found;
    std::string panel;
  };
  const Case cases[] = {
      {"Windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2!\r\n2", nullptr, 0, "Привет!\r\n2"},
      {"UTF-8 with a BOM", "\xEF\xBB\xBFПривет", nullptr, 0, "Привет"},
      {"a NUL byte", std::string("before\0after", 12), nullptr, 0, "before"},
      {"companion file wins", "embedded", "from the file", 1, "from the file"},
      {"an empty companion file wins too", "embedded", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::register_raw_resource(patch::EMBEDDED_TEXT_RESOURCE, c.embedded.data(),
                                    static_cast<std::uint32_t>(c.embedded.size()));
    if (c.companion) write_file(run / "fix.txt", c.companion);
    app::InfoPanelText panel = app::startup_info_text(program("fix.exe"));
    platform::register_raw_resource(patch::EMBEDDED_TEXT_RESOURCE, nullptr, 0);
    EXPECT_EQ(panel.info_file_found, c.found);
    EXPECT_EQ(panel.panel_text, c.panel);
    fs::remove(run / "fix.txt");
  }
  // Gone again: the generated lines, as in every program without one.
  EXPECT_EQ(app::startup_info_text(program("fix.exe", 7)).panel_text, generated("7", "fix.exe"));
}

TEST_F(StartupTexts, CompanionFileNextToTheProgramIsNotFound) {
  write_file(prog / "fix.txt", "next to the program");
  app::InfoPanelText panel = app::startup_info_text(program("fix.exe"));
  EXPECT_EQ(panel.info_file_found, 0);
  EXPECT_EQ(panel.panel_text, generated("1234", "fix.exe"));
}

TEST_F(StartupTexts, FolderNamedLikeTheTextFileCountsAsMissing) {
  fs::create_directory(run / "fix.txt");
  app::InfoPanelText panel = app::startup_info_text(program("fix.exe"));
  EXPECT_EQ(panel.info_file_found, 0);
  EXPECT_EQ(panel.panel_text, generated("1234", "fix.exe"));
}

// A text file that exists but cannot be opened (on Windows, locked by another
// program; here a socket, which no one can open as a file): the panel stays
// empty and nothing is added.
TEST_F(StartupTexts, TextFileThatCannotBeOpenedLeavesThePanelEmpty) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "fix.txt");  // relative to run/
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  app::InfoPanelText panel = app::startup_info_text(program("fix.exe"));
  ::close(fd);
  EXPECT_EQ(panel.info_file_found, 1);
  EXPECT_EQ(panel.info_text, "");
  EXPECT_EQ(panel.panel_text, "");
}

TEST(StatusAndAbout, Texts) {
  EXPECT_EQ(app::first_status_text(), "     Статус: ожидание...");
  std::string site = app::MAKER_SITE;
  ASSERT_FALSE(site.empty());
  EXPECT_NE(site.back(), '/');
  EXPECT_EQ(site.rfind("https://", 0), 0u);
  EXPECT_EQ(app::forum_address(), site + "/forum/");
  EXPECT_EQ(app::about_text(),
            "Патч создан программой\r\nBrackmoor Tarnwell версия 1.0.2\r\n\r\nНаш сайт: " + site +
                "\r\nФорум: " + site + "/forum/");
}

}  // namespace
