// The action reader, with every bound checked before a cursor or length is
// used, and the validation walk over it.
#include "patch/bps_check.hpp"

#include "patch/bps_reading.hpp"

namespace patch {
namespace bps {

// Asks the window for at most BPS_NUMBER_MAX_BYTES bytes from at_, capped at actions_end, so an
// action's number can never be read out of the footer. at_ moves past the number only when it
// reads ok; on cut or too_large it stays where it was.
BpsNumberRead ActionReader::number(std::uint64_t& value) {
  auto bytes = window_.at(at_, BPS_NUMBER_MAX_BYTES, header_.actions_end);
  std::size_t used = 0;
  BpsNumberRead read = read_bps_number(bytes, used, value);
  if (read == BpsNumberRead::ok) at_ += used;
  return read;
}

BpsOutcome ActionReader::next(Step& step) {
  const std::uint64_t start = at_;
  // Every refusal puts at_ back on the action's first byte. output_ and the cursors change only
  // after every check has passed, so a refused action leaves the reader as it was.
  auto refuse = [&](BpsError error) {
    at_ = start;
    return BpsOutcome{error, start};
  };
  // A number that cannot be read is named at its own first byte.
  auto read_number = [&](std::uint64_t& value) {
    const std::uint64_t number_at = at_;
    switch (number(value)) {
      case BpsNumberRead::cut: return BpsOutcome{BpsError::number_cut, number_at};
      case BpsNumberRead::too_large: return BpsOutcome{BpsError::number_too_large, number_at};
      case BpsNumberRead::ok: break;
    }
    return BpsOutcome{};
  };

  std::uint64_t action = 0;
  if (BpsOutcome o = read_number(action); !o.ok()) {
    at_ = start;
    return o;
  }
  // The low two bits give the kind. All four of their values name an enumerator, so the switch
  // below covers every action.
  step.kind = static_cast<BpsAction>(action & 3);
  step.at = start;
  // (action >> 2) + 1 cannot overflow: the shift leaves room for the one.
  step.length = (action >> BPS_ACTION_KIND_BITS) + 1;
  // The subtraction cannot wrap, because output_ grows only after an action passes this test.
  // Example: target_size 100, output_ 90, length 11 is refused.
  if (step.length > header_.target_size - output_) return refuse(BpsError::action_past_target);

  switch (step.kind) {
    case BpsAction::source_read:
      // A source read takes source bytes at the current output offset. The first test keeps
      // source_size - output_ from wrapping once the output has grown past the source.
      if (output_ > header_.source_size || step.length > header_.source_size - output_) {
        return refuse(BpsError::source_read_past_source);
      }
      step.from = output_;
      break;
    case BpsAction::target_read:
      // at_ now stands just past the action number and never beyond actions_end. The literal bytes
      // are skipped over here, so the next action begins after them.
      if (step.length > header_.actions_end - at_) return refuse(BpsError::target_read_cut);
      step.from = at_;
      at_ += step.length;
      break;
    case BpsAction::source_copy:
    case BpsAction::target_copy: {
      std::uint64_t relative = 0;
      if (BpsOutcome o = read_number(relative); !o.ok()) {
        at_ = start;
        return o;
      }
      const bool source = step.kind == BpsAction::source_copy;
      const std::uint64_t cursor = source ? source_cursor_ : target_cursor_;
      // Source cursors may stand anywhere in the source, up to its end;
      // target cursors only on output already written.
      const std::uint64_t limit = source ? header_.source_size : output_ - 1;
      const std::uint64_t distance = relative >> 1;
      const bool backwards = relative & 1;
      const BpsError out_of_range =
          source ? BpsError::source_cursor_out_of_range : BpsError::target_cursor_out_of_range;
      if (!source && output_ == 0) return refuse(out_of_range);
      // Each accepted copy leaves its cursor at moved + length. That is at most source_size, or at
      // most the output written after the step minus one, so limit - cursor cannot wrap. Example:
      // cursor 10 and relative 7 move backwards by 3 to 7; relative 6 moves forwards to 13.
      if (backwards ? distance > cursor : distance > limit - cursor) return refuse(out_of_range);
      const std::uint64_t moved = backwards ? cursor - distance : cursor + distance;
      if (source && step.length > header_.source_size - moved) return refuse(BpsError::source_copy_past_source);
      step.from = moved;
      (source ? source_cursor_ : target_cursor_) = moved + step.length;
      break;
    }
  }
  output_ += step.length;
  return {};
}

BpsOutcome ActionReader::finish() const {
  // Actions that stop short of target_size are named at the footer's offset.
  if (output_ != header_.target_size) return {BpsError::target_incomplete, header_.actions_end};
  return {};
}

// The header, the patch CRC and the action walk run in that order, and each stops at its first
// defect. A step's kind, 0 to 3, indexes the four-entry counters.
BpsSummary check(PatchWindow& window, std::uint64_t patch_size) {
  BpsSummary s;
  s.outcome = read_header(window, patch_size, s.header);
  if (!s.ok()) return s;
  s.outcome = check_patch_crc(window, s.header);
  if (!s.ok()) return s;
  ActionReader reader(window, s.header);
  Step step{};
  while (reader.more()) {
    s.outcome = reader.next(step);
    if (!s.ok()) return s;
    ++s.actions[static_cast<unsigned>(step.kind)];
    s.bytes[static_cast<unsigned>(step.kind)] += step.length;
  }
  s.outcome = reader.finish();
  return s;
}

}  // namespace bps

BpsSummary check_bps(const BpsPatchBytes& patch) {
  bps::PatchWindow window(patch);
  return bps::check(window, patch.size());
}

}  // namespace patch
