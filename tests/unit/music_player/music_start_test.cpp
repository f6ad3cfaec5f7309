// The program's background music start: the companion .xm in the current
// directory, read whole and played from memory; no file, an empty file or a
// file that is no module means no music, and nothing throws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "patch/stub_contract.hpp"
#include "app/music_start.hpp"
#include "patch/embedded_patch.hpp"
#include "player_device.hpp"
#include "platform/resources.hpp"
#include "player_modules.hpp"

namespace {

namespace fs = std::filesystem;
namespace va = platform::virtual_audio;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class MusicStart : public player_test::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    folder_ = fs::path(testing::TempDir()) / ("music_start_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "elsewhere");
    previous_ = fs::current_path();
    fs::current_path(folder_);
    // The program lives in another folder than the current directory.
    patch::override_program_path((folder_ / "elsewhere" / "fix-game.exe").string());
  }
  void TearDown() override {
    PlayerFixture::TearDown();
    patch::override_program_path("");
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  fs::path folder_;
  fs::path previous_;
};

TEST_F(MusicStart, PlaysTheProgramNamedModuleFromTheCurrentDirectory) {
  const auto bytes = player_test::module_bytes(player_test::TUNE);
  write_file(folder_ / "fix-game.xm", bytes);
  fs::permissions(folder_ / "fix-game.xm", fs::perms::owner_read | fs::perms::group_read);
  app::start_background_music();
  EXPECT_STREQ(music::music_title(), "player tune");
  EXPECT_TRUE(va::statistics().open);
  player_test::advance(4);
  EXPECT_EQ(va::recorded(), player_test::offline_render(bytes, 4));
}

TEST_F(MusicStart, NoMusicWithoutAPlayableFile) {
  struct Case {
    const char* what;
    const char* file;  // written in the current directory; null: none
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"no file", nullptr, {}},
      {"a file next to the program only", "elsewhere/fix-game.xm", player_test::module_bytes(player_test::TUNE)},
      {"an empty file", "fix-game.xm", {}},
      {"not a module", "fix-game.xm", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases) {
    if (c.file) write_file(folder_ / c.file, c.bytes);
    EXPECT_NO_THROW(app::start_background_music()) << c.what;
    EXPECT_FALSE(va::statistics().open) << c.what;
    EXPECT_STREQ(music::music_title(), "") << c.what;
    if (c.file) fs::remove(folder_ / c.file);
  }
  // A folder of that name is no music file either.
  fs::create_directory(folder_ / "fix-game.xm");
  EXPECT_NO_THROW(app::start_background_music());
  EXPECT_FALSE(va::statistics().open);
}

// The module an author embedded in the program plays through the player's
// resource source when there is no music file; a music file still wins.
TEST_F(MusicStart, EmbeddedModulePlaysWithoutTheFile) {
  const auto embedded = player_test::module_bytes(player_test::TUNE);
  const auto loud = player_test::module_bytes(player_test::LOUD);
  platform::register_raw_resource(patch::EMBEDDED_MUSIC_RESOURCE, embedded.data(),
                                  static_cast<std::uint32_t>(embedded.size()));
  app::start_background_music();
  EXPECT_STREQ(music::music_title(), "player tune");
  player_test::advance(4);
  EXPECT_EQ(va::recorded(), player_test::offline_render(embedded, 4));
  music::music_stop();

  write_file(folder_ / "fix-game.xm", loud);
  va::reset();
  va::record(std::size_t{1} << 20);
  app::start_background_music();
  EXPECT_STREQ(music::music_title(), "loud");
  player_test::advance(4);
  EXPECT_EQ(va::recorded(), player_test::offline_render(loud, 4));
  music::music_stop();
  platform::register_raw_resource(patch::EMBEDDED_MUSIC_RESOURCE, nullptr, 0);
}

TEST_F(MusicStart, ReadsTheWholeFileOrNothing) {
  const auto bytes = player_test::module_bytes(player_test::TUNE);
  write_file(folder_ / "song.xm", bytes);
  EXPECT_EQ(app::read_music_file("song.xm"), bytes);
  EXPECT_TRUE(app::read_music_file("missing.xm").empty());
}

}  // namespace
