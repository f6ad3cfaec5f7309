// Each bound of the actions violated once, and once just kept: the
// validation walk names the defect and the action where it lies, and every
// way of applying refuses the patch with the same outcome before it writes
// anything.
#include <gtest/gtest.h>

#include "bps_builder.hpp"
#include "bps_paths.hpp"
#include "patch/bps_check.hpp"

using namespace bpstest;
using patch::BpsError;
using patch::BpsOutcome;

namespace {

// Encodes v with the library's own writer, so raw actions can be built from numbers no helper
// writes. Read as an action number, UINT64_MAX puts the kind in its low two bits and a length of
// ((2^64 - 1) >> 2) + 1 = 2^62 above them, far past a four-byte target.
Bytes number(std::uint64_t v) {
  Bytes out;
  patch::append_bps_number(out, v);
  return out;
}

// One patch that breaks a bound, or just keeps it: the header sizes, the actions to encode, the
// error expected and where it should be reported.
struct Case {
  const char* what;
  std::uint64_t source_size;
  std::uint64_t target_size;
  std::vector<Action> actions;
  BpsError error;
  int action;  // which action the defect lies in; -1: at the footer
  // Added to the action's start. In "relative offset missing" the action number is a single byte,
  // so the absent offset is reported one byte in.
  std::uint64_t into = 0;  // how far into the action the field at fault begins
};

// Each defect is expected at action_at[action] + into, or at actions_end for -1. The raw actions
// test that the reader keeps to the footer. {0x00, 0x01} has no byte with the 0x80 end bit, so the
// number is cut where the footer begins instead of running on into the CRC bytes. Ten 0x7F groups
// without an end already exceed 64 bits.
const Case CASES[] = {
    // The target size.
    {"target read past the target size", 4, 4, {target_read("abcde")}, BpsError::action_past_target, 0},
    {"target copy past the target size", 0, 4, {target_read("ab"), target_copy(3, fwd(0))},
     BpsError::action_past_target, 1},
    {"one more action after a complete target", 4, 4, {source_read(4), source_read(1)},
     BpsError::action_past_target, 1},
    {"an action length of 2^62", 4, 4, {raw(number(UINT64_MAX))}, BpsError::action_past_target, 0},
    {"actions end before the target is complete", 4, 5, {source_read(4)}, BpsError::target_incomplete, -1},
    {"no actions for a target of one byte", 4, 1, {}, BpsError::target_incomplete, -1},

    // Source reads: the source at the output offset.
    {"source read longer than the source", 4, 8, {source_read(5)}, BpsError::source_read_past_source, 0},
    {"source read once the output has passed the source's end", 4, 8, {target_read("abcd"), source_read(1)},
     BpsError::source_read_past_source, 1},
    {"source read with the output beyond the source's end", 2, 8, {target_read("abc"), source_read(1)},
     BpsError::source_read_past_source, 1},

    // Target reads: their bytes before the footer.
    {"target read whose bytes run into the footer", 0, 10, {raw(cat(number(patch::bps_action_number(
                                                                    BpsAction::target_read, 10)),
                                                                bytes("abc")))},
     BpsError::target_read_cut, 0},

    // Source copies: the cursor inside the source, the copy within it.
    {"source cursor moved before 0", 4, 1, {source_copy(1, back(1))}, BpsError::source_cursor_out_of_range, 0},
    {"source cursor moved back past 0 after a copy", 4, 2, {source_copy(1, fwd(1)), source_copy(1, back(3))},
     BpsError::source_cursor_out_of_range, 1},
    {"source cursor moved past the source's end", 4, 1, {source_copy(1, fwd(5))},
     BpsError::source_cursor_out_of_range, 0},
    {"source cursor moved by 2^63 - 1", 4, 1, {source_copy(1, UINT64_MAX - 1)},
     BpsError::source_cursor_out_of_range, 0},
    {"source copy from the source's end", 4, 1, {source_copy(1, fwd(4))}, BpsError::source_copy_past_source, 0},
    {"source copy reaching past the source's end", 4, 2, {source_copy(2, fwd(3))},
     BpsError::source_copy_past_source, 0},

    // Target copies: only from output already written.
    {"target copy before anything is written", 4, 1, {target_copy(1, fwd(0))},
     BpsError::target_cursor_out_of_range, 0},
    {"target cursor moved to the output offset", 0, 3, {target_read("ab"), target_copy(1, fwd(2))},
     BpsError::target_cursor_out_of_range, 1},
    {"target cursor moved past the output offset", 0, 3, {target_read("ab"), target_copy(1, fwd(9))},
     BpsError::target_cursor_out_of_range, 1},
    {"target cursor moved before 0", 0, 3, {target_read("ab"), target_copy(1, back(1))},
     BpsError::target_cursor_out_of_range, 1},
    {"target cursor past the output after an earlier copy", 0, 6,
     {target_read("ab"), target_copy(2, fwd(1)), target_copy(1, fwd(1))}, BpsError::target_cursor_out_of_range, 2},

    // Numbers.
    {"action number cut by the footer", 4, 4, {raw({0x00, 0x01})}, BpsError::number_cut, 0},
    {"action number past 64 bits", 4, 4, {raw(wide_number(TWO_64))}, BpsError::number_too_large, 0},
    {"relative offset missing", 4, 1, {raw(number(patch::bps_action_number(BpsAction::source_copy, 1)))},
     BpsError::number_cut, 0, 1},
    {"relative offset past 64 bits", 4, 1,
     {raw(cat(number(patch::bps_action_number(BpsAction::source_copy, 1)), wide_number(TWO_64 + 1)))},
     BpsError::number_too_large, 0, 1},
    {"relative offset of a target copy past 64 bits", 4, 2,
     {target_read("a"), raw(cat(number(patch::bps_action_number(BpsAction::target_copy, 1)), Bytes(10, 0x7F)))},
     BpsError::number_too_large, 1, 1},
};

// The same bounds just kept.
const Case KEPT[] = {
    {"source read up to the source's end", 4, 6, {source_read(4), target_read("xy")}, BpsError::none, -1},
    {"source cursor moved to the source's end", 4, 2, {source_copy(1, fwd(3)), source_copy(1, back(1))},
     BpsError::none, -1},
    {"target cursor on the last byte written", 0, 3, {target_read("ab"), target_copy(1, fwd(1))}, BpsError::none, -1},
    {"target cursor moved back to 0", 0, 6, {target_read("abc"), target_copy(2, fwd(2)), target_copy(1, back(4))},
     BpsError::none, -1},
    {"largest action within the target", 2, 2, {source_read(2)}, BpsError::none, -1},
};

// Metadata stays empty and both file CRC-32s stay zero. encode still computes the patch's own
// CRC-32, so no case is refused for a damaged patch.
Encoded encode_case(const Case& c) {
  PatchPlan plan;
  plan.source_size = c.source_size;
  plan.target_size = c.target_size;
  plan.actions = c.actions;
  return encode(plan);
}

// The source has exactly the declared size, so the source-size check passes. Its byte values
// matter nowhere: CASES must write nothing, and KEPT compares only the output's length.
Bytes source_of(const Case& c) { return Bytes(c.source_size, 0x5A); }

}  // namespace

// The validation walk and every apply path must report the same defect at the same offset, and
// none may write a byte first.
TEST(BpsBounds, EachViolationIsNamedAtItsAction) {
  for (const Case& c : CASES) {
    Encoded e = encode_case(c);
    // For example, "relative offset missing" wants number_cut at action_at[0] + 1. "No actions for
    // a target of one byte" wants target_incomplete at actions_end, where the footer starts.
    const BpsOutcome wanted{c.error, c.action < 0 ? e.actions_end : e.action_at[c.action] + c.into};
    patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(e.bytes));
    EXPECT_EQ(s.outcome, wanted) << c.what << ": got " << patch::bps_error_text(s.outcome.error) << " at "
                                 << s.outcome.offset;
    for (Path path : ALL_PATHS) {
      Applied r = apply_by(path, e.bytes, source_of(c));
      EXPECT_EQ(r.outcome, wanted) << c.what << " (" << path_name(path) << ")";
      // A defect in the patch comes back as an outcome, never as a file-layer error.
      EXPECT_EQ(r.io_error, 0) << c.what;
      EXPECT_TRUE(r.output.empty()) << c.what << " (" << path_name(path) << "): nothing is written";
    }
  }
}

// Each bound that is just kept must pass check_bps, and an apply must fail only on the target
// CRC-32, after writing the whole target.
TEST(BpsBounds, BoundsJustKeptPassTheWalk) {
  for (const Case& c : KEPT) {
    Encoded e = encode_case(c);
    patch::BpsSummary s = patch::check_bps(patch::BpsPatchBytes(e.bytes));
    EXPECT_TRUE(s.ok()) << c.what << ": " << patch::bps_error_text(s.outcome.error) << " at " << s.outcome.offset;
    // The CRC-32s are zero, so an apply runs to the end and stops only there.
    Applied r = apply_by(Path::small_buffers, e.bytes, source_of(c));
    EXPECT_EQ(r.outcome.error, BpsError::target_crc) << c.what;
    // A full-size output shows that every action ran. In "target cursor moved back to 0", "abc" is
    // written, then two overlapping bytes from offset 2 give "cc" and leave the cursor at 4.
    // Moving back 4 then copies the "a" at 0, six bytes in all.
    EXPECT_EQ(r.output.size(), c.target_size) << c.what;
  }
}
