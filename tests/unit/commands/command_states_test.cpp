// The commands as a state machine: what the window shows after each press,
// from start-up through choosing, patching, cancelling and choosing again.
#include "command_scene.hpp"

using namespace commandtest;

namespace {

using CommandStates = CommandScene;

enum class Press { choose, cancel_choose, patch };

struct Step {
  Press press;
  int file_chosen;
  bool patch_enabled;
  const std::string* status;
  std::uint32_t colour;
  std::vector<std::string> messages;  // shown by this press
};

TEST_F(CommandStates, FollowEveryPress) {
  const Step script[] = {
      {Press::choose, 1, true, &CHOSEN, 0x0000FF, {}},
      {Press::patch, 1, false, &DONE, 0x008000, {FINISHED}},
      // After a patch only a new choice enables the button again.
      {Press::cancel_choose, 0, false, &DONE, 0x008000, {CHOOSE_THE_FILE}},
      {Press::patch, 0, false, &DONE, 0x008000, {CHOOSE_THE_FILE}},
      {Press::choose, 1, true, &CHOSEN, 0x0000FF, {}},
      {Press::choose, 1, true, &CHOSEN, 0x0000FF, {}},
      // A cancelled dialog leaves the button enabled, and the patch command
      // then refuses.
      {Press::cancel_choose, 0, true, &CHOSEN, 0x0000FF, {CHOOSE_THE_FILE}},
      {Press::patch, 0, true, &CHOSEN, 0x0000FF, {CHOOSE_THE_FILE}},
      {Press::choose, 1, true, &CHOSEN, 0x0000FF, {}},
      {Press::patch, 1, false, &DONE, 0x008000, {FINISHED}},
  };
  // After start-up.
  ASSERT_EQ(state.file_chosen, 0);
  ASSERT_TRUE(ui.patch_enabled);
  ASSERT_EQ(ui.status, WAITING);

  int step_no = 0;
  for (const Step& step : script) {
    SCOPED_TRACE("step " + std::to_string(++step_no));
    ui.messages.clear();
    ui.answer = step.press == Press::cancel_choose ? "" : target;
    if (step.press == Press::patch)
      patch_it();
    else
      choose();
    EXPECT_EQ(state.file_chosen, step.file_chosen);
    EXPECT_EQ(ui.patch_enabled, step.patch_enabled);
    // Nothing is ever made beside the program, nor left beside the target.
    EXPECT_EQ(names_in(dir.at("prog")), std::vector<std::string>{"fix.exe"});
    EXPECT_EQ(in_data(), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(ui.status, *step.status);
    EXPECT_EQ(ui.status_rgb, step.colour);
    EXPECT_EQ(ui.messages, step.messages);
  }
  // Two patch runs, each writing the same records: the target carries them once.
  EXPECT_EQ(read_file(target), PATCHED);
}

}  // namespace
