// The XM file's layout, named once for the loader and for every tool that
// reads a module (the tools' module check, make-patcher's music check):
// the header, the pattern header, the instrument header (its head, then the
// body that follows when it has samples) and the sample header. Offsets in
// bytes from the start of their header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace music::xm {

// The file begins with this text.
inline constexpr char ID_TEXT[] = "Extended Module: ";
inline constexpr std::size_t ID_TEXT_SIZE = sizeof ID_TEXT - 1;

// The header.
inline constexpr std::size_t H_NAME = 17, H_HEADER_SIZE = 60, H_SONG_LENGTH = 64, H_RESTART = 66,
                             H_CHANNELS = 68, H_PATTERNS = 70, H_INSTRUMENTS = 72, H_FLAGS = 74,
                             H_SPEED = 76, H_BPM = 78, H_ORDERS = 80;
inline constexpr std::uint32_t HEADER_BYTES = 336;  // the loader reads it whole, whatever the header size says
inline constexpr std::uint64_t HEADER_FIXED_BYTES = H_ORDERS;    // everything before the order table
inline constexpr std::uint64_t HEADER_SIZE_BASE = H_HEADER_SIZE;  // the header size counts from here

// The pattern header: its own length, the packing type, rows, packed size.
inline constexpr std::size_t P_HEADER_LENGTH = 0, P_PACKING = 4, P_ROWS = 5, P_PACKED_SIZE = 7;
inline constexpr std::uint32_t PATTERN_HEADER_BYTES = 9;
inline constexpr std::uint32_t EMPTY_PATTERN_ROWS = 64;  // a pattern the order table names but the file lacks

// The instrument header: the head (size, name, type, sample count, sample
// header size), then the body (offsets from the body's start).
inline constexpr std::size_t I_HEADER_SIZE = 0, I_SAMPLE_COUNT = 27, I_SAMPLE_HEADER_SIZE = 29;
inline constexpr std::uint32_t INSTRUMENT_HEAD_BYTES = 33;
inline constexpr std::uint64_t INSTRUMENT_COUNT_END = I_SAMPLE_HEADER_SIZE;  // through the sample count (a word)
inline constexpr std::size_t I_VOLUME_ENVELOPE = 96, I_PANNING_ENVELOPE = 144, I_ENVELOPE_POINT_BYTES = 4,
                             I_VOLUME_POINTS = 192, I_PANNING_POINTS = 193, I_VOLUME_SUSTAIN = 194,
                             I_VOLUME_LOOP_START = 195, I_VOLUME_LOOP_END = 196, I_PANNING_SUSTAIN = 197,
                             I_PANNING_LOOP_START = 198, I_PANNING_LOOP_END = 199, I_VOLUME_TYPE = 200,
                             I_PANNING_TYPE = 201, I_VIBRATO_TYPE = 202, I_VIBRATO_SWEEP = 203,
                             I_VIBRATO_DEPTH = 204, I_VIBRATO_RATE = 205, I_FADEOUT = 206;
inline constexpr std::uint32_t INSTRUMENT_BODY_BYTES = 208;  // sample map through fadeout
inline constexpr std::uint64_t INSTRUMENT_WITH_SAMPLES_BYTES = INSTRUMENT_HEAD_BYTES + INSTRUMENT_BODY_BYTES;

// The sample header.
inline constexpr std::size_t S_LENGTH = 0, S_LOOP_START = 4, S_LOOP_LENGTH = 8, S_VOLUME = 12, S_FINETUNE = 13,
                             S_TYPE = 14, S_PANNING = 15, S_RELATIVE_NOTE = 16, S_PACKING = 17;
inline constexpr std::uint32_t SAMPLE_HEADER_BYTES = 40;
inline constexpr std::uint8_t S_TYPE_16BIT = 0x10;
// 4-bit ADPCM sample data starts with a table of 16 deltas.
inline constexpr std::uint64_t PACKED_4BIT_TABLE_BYTES = 16;

}  // namespace music::xm
