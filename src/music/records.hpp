// The module and playback records of the XM player.
//
// The loader builds these records from an XM file; the replayer, the envelope
// and voice update and the mixer play them. All of them except the empty
// sample live in the module heap, are zero-filled when allocated and are
// released with the heap as a whole. The trailing comments give units and
// ranges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace music {

struct SampleRecord;
struct TraceEvent;

// A hook the replayer calls after every channel's step (replayer.hpp).
using TraceHook = void (*)(void* context, const TraceEvent& event);
struct InstrumentRecord;
struct PatternRecord;
struct ChannelRecord;
struct VoiceRecord;

inline constexpr std::uint32_t OUTPUT_RATE = 48000;  // output frames per second
inline constexpr std::uint32_t MAX_CHANNELS = 64;
inline constexpr std::uint32_t MAX_SAMPLES_PER_INSTRUMENT = 16;
inline constexpr std::uint32_t ENVELOPE_POINTS = 12;
inline constexpr std::uint32_t NOTE_COUNT = 96;
inline constexpr std::uint32_t SAMPLE_SPARE_VALUES = 3;
inline constexpr std::uint32_t TITLE_SIZE = 24;

// The player's song state: the header fields, the order table, the tables of
// patterns, instruments, channels and voices, and the song position.
struct SongState {
  PatternRecord* pattern_table;        // pattern_count records, by pattern number
  InstrumentRecord* instruments;       // instrument_count (low byte) records; [i] is instrument i + 1
  std::uint32_t samples_left_in_tick;  // output frames left in the current tick
  std::int32_t global_volume;          // 0..64
  std::int32_t tick;                   // tick within the row, 0..speed - 1 (+ pattern delay)
  std::int32_t speed;                  // ticks per row
  std::int32_t order;                  // current order index
  std::int32_t row;                    // current row in the order's pattern
  std::int32_t extra_ticks;            // pattern delay, ticks
  std::int32_t pending_order;          // order to go to at the next row; -1 none
  std::int32_t pending_row;            // row to go to at the next row; -1 none
  std::uint32_t time_ms;               // song time, milliseconds
  std::uint32_t channel_count;         // 1..64
  VoiceRecord* voices;                 // 2 x channel_count; channel c has 2c and 2c + 1
  ChannelRecord* channels;             // channel_count records
  std::uint32_t samples_per_tick;      // output frames per tick (set_tempo)
  std::uint16_t song_length;           // orders in the song, 1..256
  std::uint16_t restart_order;         // order to loop back to
  std::uint8_t header_channels;        // low byte of the header's channel count
  std::uint8_t global_slide_memory;    // high byte of the header's channel count; Hxy memory
  std::uint16_t pattern_count;         // pattern records in pattern_table
  std::uint16_t instrument_count;      // as in the header; only the low byte is used
  std::uint16_t song_flags;            // bit 0: linear frequency table, clear: Amiga periods
  std::uint16_t default_speed;         // ticks per row at the start
  std::uint16_t default_bpm;           // tempo at the start, BPM (at most 255 once loaded)
  std::uint8_t order_table[256];       // pattern number played at each order
  TraceHook trace_hook;                // null: none (set_trace_hook, for tests and debugging)
  void* trace_context;                 // handed to trace_hook
};

inline constexpr std::uint16_t SONG_LINEAR_FREQUENCIES = 1;

// One cell of a pattern; every field is 0 when absent.
struct PatternCell {
  std::uint8_t note;        // 0 none, 1..96 a note, 97 key off
  std::uint8_t instrument;  // 0 none, 1..instrument_count
  std::uint8_t volume;      // the volume column
  std::uint8_t effect;
  std::uint8_t param;
};
static_assert(sizeof(PatternCell) == 5);

inline constexpr std::uint8_t NOTE_KEY_OFF = 97;

struct PatternRecord {
  std::uint16_t rows;         // number of rows (may be 0: such a pattern has no cells)
  std::uint16_t packed_size;  // bytes of packed data in the file; 0 for a created empty pattern
  PatternCell* cells;         // rows x channel_count cells, row by row, channels in order
};

// Cell `channel` of row `row`; the caller keeps row < rows and channel < channel_count.
inline PatternCell& pattern_cell(const PatternRecord& pattern, std::uint32_t channel_count,
                                 std::uint32_t row, std::uint32_t channel) {
  return pattern.cells[static_cast<std::size_t>(row) * channel_count + channel];
}

struct EnvelopePoint {
  std::uint16_t tick;   // position on the envelope, ticks
  std::uint16_t value;  // 0..64
};
static_assert(sizeof(EnvelopePoint) == 4);

// Envelope type bits, as in the XM format.
inline constexpr std::uint8_t ENVELOPE_ON = 1;
inline constexpr std::uint8_t ENVELOPE_SUSTAIN = 2;
inline constexpr std::uint8_t ENVELOPE_LOOP = 4;

struct InstrumentRecord {
  SampleRecord* samples[MAX_SAMPLES_PER_INSTRUMENT];  // null past the instrument's sample count
  std::uint8_t sample_map[NOTE_COUNT];                // sample index for each note
  EnvelopePoint volume_envelope[ENVELOPE_POINTS];
  EnvelopePoint panning_envelope[ENVELOPE_POINTS];
  std::uint8_t volume_points;       // 0..12 once loaded
  std::uint8_t panning_points;      // 0..12 once loaded
  std::uint8_t volume_sustain;      // point index
  std::uint8_t volume_loop_start;   // point index
  std::uint8_t volume_loop_end;     // point index
  std::uint8_t panning_sustain;     // point index
  std::uint8_t panning_loop_start;  // point index
  std::uint8_t panning_loop_end;    // point index
  std::uint8_t volume_type;         // ENVELOPE_* bits; 0 with fewer than 2 points
  std::uint8_t panning_type;        // ENVELOPE_* bits; 0 with fewer than 2 points
  std::uint8_t vibrato_type;        // auto-vibrato waveform
  std::uint8_t vibrato_sweep;       // ticks to full depth
  std::uint8_t vibrato_depth;
  std::uint8_t vibrato_rate;
  std::uint16_t fadeout;  // twice the file's value, saturating at 65535
};

// Loop kinds as the sample header's type bits 0-1 give them.
inline constexpr std::uint8_t LOOP_NONE = 0;
inline constexpr std::uint8_t LOOP_FORWARD = 1;
inline constexpr std::uint8_t LOOP_PINGPONG = 2;

// A sample, decoded to 16-bit values whatever the file held. The record and
// its data are one allocation: `data` points just past the record, at
// length + 3 values, the last three of them spare (the mixer's interpolation
// may read the first one; an odd-length 4-bit packed sample decodes one value
// into it).
struct SampleRecord {
  std::uint32_t length;       // samples
  std::uint32_t loop_start;   // samples; never above length
  std::uint32_t loop_length;  // samples; loop_start + loop_length <= length; 0/length without a loop
  std::uint8_t volume;        // 0..64 as read
  std::int8_t finetune;       // as read, 1/128 semitone
  std::uint8_t is_16bit;      // 1 if the file held 16-bit data
  std::uint8_t panning;       // 0..255 as read
  std::int8_t relative_note;  // semitones
  std::uint8_t packing;       // the header's reserved byte; 0xAD: 4-bit table-packed in the file
  std::uint8_t loop_kind;     // LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG; 3 kept as read
  std::int16_t* data;         // length + 3 values
};

inline constexpr std::uint8_t SAMPLE_PACKING_ADPCM = 0xAD;

// The sample played where an instrument has none for a note: length 0, no
// loop, volume 0, zero data. Static, outside the module heap, shared by every
// song, and never written.
extern const SampleRecord empty_sample;

// Channel change flags: what update_voice must recompute.
inline constexpr std::uint8_t PERIOD_CHANGED = 1;
inline constexpr std::uint8_t VOLUME_CHANGED = 2;
inline constexpr std::uint8_t PANNING_CHANGED = 4;
inline constexpr std::uint8_t TRIGGER = 8;  // start the sample anew

// One per channel. All zero once loaded except `voice`.
struct ChannelRecord {
  std::uint8_t note;          // last note given, 0-based (0..95)
  std::uint8_t change_flags;  // PERIOD_CHANGED | VOLUME_CHANGED | PANNING_CHANGED | TRIGGER
  std::uint8_t instrument;    // current instrument, 0-based
  VoiceRecord* voice;         // the channel's current voice, one of its pair
  std::int32_t period;        // in the units of the song's frequency table
  std::int32_t volume;        // 0..64 after every tick
  std::int32_t volume_delta;  // this tick only (tremolo, tremor)
  std::int32_t period_delta;  // this tick only (vibrato, arpeggio, auto-vibrato)
  std::int32_t panning;       // 0 (left)..255 (right)
  std::int32_t vol_env_tick;   // volume envelope position, ticks
  std::int32_t vol_env_point;  // index of the next point to reach
  std::int32_t vol_env_slope;  // change per tick, 16.16 fixed
  std::int32_t pan_env_tick;   // panning envelope position, ticks
  std::int32_t pan_env_point;  // index of the next point to reach
  std::int32_t pan_env_slope;  // change per tick, 16.16 fixed
  std::int32_t autovib_sweep;  // auto-vibrato sweep counter
  std::int32_t autovib_pos;    // auto-vibrato position, 0..255
  std::uint8_t key_off;        // key-offs since the last instrument reset (saturates at 255)
  std::uint8_t vol_env_done;   // the volume envelope stays at its last point
  std::uint8_t pan_env_done;   // the panning envelope stays at its last point
  std::int32_t vol_env_fixed;  // volume envelope value, 16.16 fixed
  std::int32_t vol_env_value;  // volume envelope value, 0..64
  std::int32_t fade_volume;    // 65536 down to 0
  std::int32_t pan_env_fixed;  // panning envelope value, 16.16 fixed
  std::int32_t pan_env_value;  // panning envelope value, 0..64, 32 the centre
  std::int32_t note_period;    // period of the last note; tone portamento target
  std::uint32_t offset_memory; // last 9xx offset, parameter x 256, samples
  std::int32_t porta_target;   // tone portamento target period
  std::uint8_t loop_count;     // pattern loop counter (E6x)
  std::int32_t loop_row;       // pattern loop start row (E60)
  std::int32_t real_note;      // note + the sample's relative note, 0-based; may reach -1
  std::uint8_t last_effect;    // effect of the channel's previous row
  std::uint8_t porta_down_memory;  // last nonzero 2xx
  std::uint8_t porta_up_memory;    // last nonzero 1xx
  std::uint8_t xfine_down_memory;  // last nonzero X2y
  std::uint8_t xfine_up_memory;    // last nonzero X1y
  std::uint8_t vol_slide_memory;   // last nonzero A, 5 or 6 parameter
  std::uint8_t pan_slide_memory;   // last nonzero Pxy
  std::uint8_t retrig_volume;      // Rxy: volume action x
  std::uint8_t retrig_interval;    // Rxy: interval y, ticks
  std::uint8_t porta_speed;        // tone portamento speed
  std::uint8_t vib_pos;            // vibrato position, 0..63
  std::uint8_t vib_speed;
  std::int8_t vib_depth;
  std::uint8_t trem_pos;           // tremolo position, 0..63
  std::uint8_t trem_speed;
  std::int8_t trem_depth;
  std::uint8_t tremor_count;       // tremor tick counter
  std::uint8_t tremor_on;          // ticks on (x)
  std::uint8_t tremor_off;         // ticks off (y)
  std::uint8_t wave_control;       // low nibble: vibrato control (E4x); high: tremolo (E7x)
  std::int8_t fine_vol_memory;     // EAx stores -x, EBx stores x
  std::uint8_t fine_up_memory;     // last nonzero E1x
  std::uint8_t fine_down_memory;   // last nonzero E2x
};

// Two per channel. Positions and steps are 32.32 fixed point held in one
// 64-bit word: integer part in the high 32 bits, fraction in the low 32.
// Volumes are in 1/255 of unity gain.
struct VoiceRecord {
  std::int32_t out_volume;        // from update_voice; 128 at full scale
  std::int32_t out_panning;       // 0 (left)..255 (right)
  std::uint32_t start_offset;     // sample position of the next note start (9xx), samples
  std::int32_t target_right;      // right volume to reach
  std::int32_t target_left;       // left volume to reach
  std::uint64_t position;         // 32.32 fixed, sample frames from the start of the data
  std::uint64_t step;             // 32.32 fixed, advance per output frame
  std::uint16_t ramp_target_right;  // low 16 bits of target_right when the ramp began
  std::uint16_t ramp_target_left;   // low 16 bits of target_left when the ramp began
  float ramp_step_right;            // gain change per output frame during the ramp
  float ramp_step_left;             // gain change per output frame during the ramp
  const SampleRecord* sample;       // null when idle
  std::int32_t current_right;       // volume in force at the end of the last mixed stretch
  std::int32_t current_left;        // volume in force at the end of the last mixed stretch
  std::int16_t ramp_left;           // output frames left in the running ramp; 0 none
  std::uint8_t direction;           // 0 forward, nonzero backward (ping-pong)
};

inline constexpr std::uint64_t FIXED_ONE = std::uint64_t{1} << 32;  // 1.0 in 32.32

// The cleaned module name, NUL-terminated; empty while no module is loaded.
struct TitleBuffer {
  char text[TITLE_SIZE];
};

// Sets samples_per_tick from a tempo in BPM: floor(120000 / bpm), 120000 for
// bpm 0 (a tick lasts 2.5 / bpm seconds at 48000 frames per second).
void set_tempo(SongState& song, std::uint32_t bpm);

}  // namespace music
