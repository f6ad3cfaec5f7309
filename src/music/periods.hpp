// Periods and vibrato/tremolo waveforms of the replayer.
//
// Both frequency tables are computed, not looked up: the linear table is a
// straight line of 64 units a semitone, the Amiga table the classic period
// curve 13.375 x 2^((132 - k) / 12) with a finetune interpolated towards the
// neighbouring note. The waveforms are evaluated at the position asked for.
#pragma once

#include <cstdint>

#include "music/records.hpp"

namespace music {

// Period of a linear-table note: 7680 - 64 x note - finetune / 2.
// Real note 48 (C-4) at finetune 0 gives 4608.
std::int32_t linear_period(std::int32_t real_note, std::int32_t finetune);

// Period of an Amiga-table note at a finetune of -128..127: P(n) moved by
// |finetune| / 128 of the way towards P(n + 1) (finetune >= 0) or P(n - 1)
// (finetune < 0). Real note 48 at finetune 0 gives 1712. Any n is accepted,
// 0 and -1 included.
std::int32_t amiga_period(std::int32_t real_note, std::int32_t finetune);

// The same at the sample's finetune.
std::int32_t amiga_period(std::int32_t real_note, const SampleRecord& sample);

// The period of a real note in the song's frequency table at the sample's
// finetune.
std::int32_t note_period(const SongState& song, std::int32_t real_note, const SampleRecord& sample);

// The untuned Amiga period of note k: round(13.375 x 2^((132 - k) / 12)).
std::int32_t amiga_note_period(std::int32_t k);

// Vibrato and tremolo waveforms at a position of 0..63 (taken modulo 64):
// 0 sine, 1 falling ramp, 2 and 3 square. Values stay within -127..127.
std::int32_t waveform_value(std::uint32_t waveform, std::uint32_t position);

// The note a cell starts once the sample's relative note is added: wraps
// modulo 256 like the byte it was in the format, then counts from 0, so it
// runs from -1 to 254.
std::int32_t real_note_of(std::uint32_t note_value, std::int32_t relative_note);

}  // namespace music
