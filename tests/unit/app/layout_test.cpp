// Every control of the main window: kind, parent, place, text and font.
#include "shell_fixture.hpp"

#include "authoring/picture_pack.hpp"
#include "patch/packed_picture.hpp"
#include "patch/stub_contract.hpp"
#include "platform/resources.hpp"

namespace shell_test {
namespace {

// One expected control per row: a trace name, an accessor into MainWindow, the rect, the text
// (null skips the check) and whether the panel font applies. Without it the control keeps a
// default Font.
struct Place {
  const char* name;
  gui::Control* (*control)(app::MainWindow&);
  gui::Rect rect;
  const char* text;  // nullptr: set at start-up, checked elsewhere
  bool font;         // "MS Sans Serif", 11
};

// The panel fills the 337x393 client area. The three buttons abut: 5+105=110, 110+110=220, and
// 220+105=325, which is the right edge of the memo and the picture.
const Place PLACES[] = {
    {"panel", [](app::MainWindow& m) -> gui::Control* { return m.panel; }, {0, 0, 337, 393}, "", false},
    {"status_label", [](app::MainWindow& m) -> gui::Control* { return m.status_label; }, {194, 366, 132, 22}, nullptr, true},
    {"info_memo", [](app::MainWindow& m) -> gui::Control* { return m.info_memo; }, {5, 237, 320, 89}, nullptr, true},
    {"choose_button", [](app::MainWindow& m) -> gui::Control* { return m.choose_button; }, {5, 335, 105, 22}, "Выбрать файл", true},
    {"patch_button", [](app::MainWindow& m) -> gui::Control* { return m.patch_button; }, {110, 335, 110, 22}, "Патчить!", true},
    {"about_button", [](app::MainWindow& m) -> gui::Control* { return m.about_button; }, {220, 335, 105, 22}, "О программе...", true},
    {"backup_check", [](app::MainWindow& m) -> gui::Control* { return m.backup_check; }, {4, 362, 190, 22}, "Создать резервную копию файла", true},
    {"picture", [](app::MainWindow& m) -> gui::Control* { return m.picture; }, {5, 5, 320, 224}, "", false},
};

using Layout = ShellTest;

TEST_F(Layout, EveryControlInItsPlace) {
  start();
  const gui::Font panel_font{"MS Sans Serif", 11};
  for (const Place& p : PLACES) {
    SCOPED_TRACE(p.name);
    gui::Control* c = p.control(mw());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rect(), p.rect);
    if (p.text) {
      EXPECT_EQ(c->text(), p.text);
    }
    EXPECT_EQ(c->font(), p.font ? panel_font : gui::Font{});
    // Only the panel hangs off the window; every other control is a child of the panel.
    EXPECT_EQ(headless::parent_of(*c), std::string(p.name) == "panel"
                                           ? static_cast<const gui::Control*>(mw().window)
                                           : static_cast<const gui::Control*>(mw().panel));
    EXPECT_TRUE(c->enabled());
  }
  // The window itself keeps the default font and has no parent.
  EXPECT_EQ(mw().window->font(), gui::Font{});
  EXPECT_EQ(headless::parent_of(*mw().window), nullptr);
}

TEST_F(Layout, PictureMemoAndDialog) {
  start();
  // With no packed picture registered, the control shows the named bitmap resource.
  EXPECT_EQ(headless::picture_resource(*mw().picture), "FORM1_IMAGESHOW1_BRUSH_BMP");
  EXPECT_TRUE(headless::memo_button_face_background(*mw().info_memo));
  EXPECT_EQ(mw().open_dialog->title(), "");
  EXPECT_EQ(mw().open_dialog->file_name(), "");
}

// The picture the program carries packed is unpacked into the picture
// control; a damaged one leaves the bitmap resource of the name.
TEST_F(Layout, ThePackedPictureIsShownUnpacked) {
  // A 7x3 picture. Per the comment below, each row holds 21 pixel bytes plus 3 padding bytes. The
  // pixel values (y*21+x)*7 wrap in uint8_t, for example y=2, x=20 gives 434, stored as 178, so a
  // shifted row or pixel shows up in the comparison.
  patch::PictureBits drawn{7, 3, {}};
  drawn.bits.assign(drawn.stride() * 3, 0);  // each row 21 bytes of pixels and 3 of padding
  for (std::size_t y = 0; y < 3; ++y) {
    for (std::size_t x = 0; x < 21; ++x) drawn.bits[y * drawn.stride() + x] = static_cast<std::uint8_t>((y * 21 + x) * 7);
  }
  const std::vector<std::uint8_t> packed = authoring::pack_picture(drawn);
  // Registered before start() so that building the window finds it.
  platform::register_raw_resource(patch::PICTURE_RESOURCE, packed.data(), static_cast<std::uint32_t>(packed.size()));
  start();
  const headless::PictureShown shown = headless::picture_shown(*mw().picture);
  EXPECT_EQ(shown.width, 7u);
  EXPECT_EQ(shown.height, 3u);
  // Padding bytes are compared too; they stay zero.
  EXPECT_EQ(shown.bits, drawn.bits);
  // Drops the first window so the next start() builds a fresh one.
  window.reset();

  // Cutting the last byte leaves a pack that does not unpack. Nothing is shown unpacked (width 0),
  // and the bitmap resource stays in place.
  const std::vector<std::uint8_t> damaged(packed.begin(), packed.end() - 1);
  platform::register_raw_resource(patch::PICTURE_RESOURCE, damaged.data(), static_cast<std::uint32_t>(damaged.size()));
  start();
  EXPECT_EQ(headless::picture_shown(*mw().picture).width, 0u);
  EXPECT_EQ(headless::picture_resource(*mw().picture), "FORM1_IMAGESHOW1_BRUSH_BMP");
  // Unregisters the pack so later tests see none.
  platform::register_raw_resource(patch::PICTURE_RESOURCE, nullptr, 0);
}

}  // namespace
}  // namespace shell_test
