// A frame-by-frame model of the mixer for the tests: it checks for a crossed
// boundary after every frame instead of counting frames ahead, mirrors one
// end at a time, and logs every sample index it reads. The real mixer must
// give the same output, bit for bit, and leave the voice in the same state.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "music/mixer.hpp"
#include "music/records.hpp"

namespace music::test {

// Keeps the lowest and highest index read; the extreme starting values let the first read set
// both.
struct ReadLog {
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  std::int64_t highest = std::numeric_limits<std::int64_t>::min();
  void read(std::int64_t index) {
    if (index < lowest) lowest = index;
    if (index > highest) highest = index;
  }
};

class ReferenceMixer {
 public:
  // Holds the caller's voice and log by reference, so both must outlive this object, and each call
  // updates the voice in place.
  ReferenceMixer(VoiceRecord& voice, ReadLog& log) : v_(voice), log_(log) {}

  void mix(float* out, std::uint32_t n) {
    if (v_.sample == nullptr) return;
    const SampleRecord& s = *v_.sample;
    if (s.loop_kind != LOOP_PINGPONG) v_.direction = 0;
    const std::int64_t ls = std::int64_t{s.loop_start} << 32;
    const std::int64_t le = (std::int64_t{s.loop_start} + s.loop_length) << 32;
    const std::int64_t len = std::int64_t{s.length} << 32;
    std::uint32_t done = 0;
    while (true) {
      // A segment starts: check where the voice stands.
      auto p = static_cast<std::int64_t>(v_.position);
      std::int64_t boundary = 0;
      if (v_.direction == 0) {
        // Forward voices stop at the loop end while before it, else at the sample end; e.g. a
        // start at 11 with loop 2..5 plays on to 12 first.
        boundary = p < le ? le : len;
        // A position past its boundary is left unchanged and nothing is mixed.
        if (p > boundary) return;
        if (p == boundary) {
          // Exactly at the boundary the crossing comes before any read, so an unlooped voice at
          // its end stops without touching data.
          if (!cross()) return;
          continue;
        }
      } else if (p < ls || p >= le) {
        return;
      }
      // Checked after boundary handling, so a crossing reached on the last frame is still applied
      // in this call.
      if (done == n) return;
      const bool ramping = begin_ramp();
      float gl = static_cast<float>(v_.current_left) * VOLUME_TO_GAIN;
      float gr = static_cast<float>(v_.current_right) * VOLUME_TO_GAIN;
      std::int32_t frames = 0;
      bool crossed = false;
      while (done < n) {
        const std::int64_t i = p >> 32;
        // Interpolation reads the index and the one after it, so data needs a value past the
        // index.
        log_.read(i);
        log_.read(i + 1);
        const double s0 = s.data[i];
        const double s1 = s.data[i + 1];
        // Uses the fraction's top 31 bits: t lies in [0, 1), and a fraction of 2^-32 gives t = 0.
        const double t = static_cast<double>(static_cast<std::uint32_t>(p) >> 1) * 0x1p-31;
        const double value = s0 + t * (s1 - s0);
        float* f = out + 2 * std::size_t{done};
        f[0] = static_cast<float>(static_cast<double>(f[0]) + value * static_cast<double>(gl));
        f[1] = static_cast<float>(static_cast<double>(f[1]) + value * static_cast<double>(gr));
        // Gains advance after the frame is written, so a ramp's first frame plays at the old
        // volume.
        if (ramping) {
          gl += v_.ramp_step_left;
          gr += v_.ramp_step_right;
        }
        const auto step = static_cast<std::int64_t>(v_.step);
        // The lowest fraction bit is cleared before stepping: 16 - 2^-32 stepping down by 1.0
        // becomes 15 - 2^-31.
        p = (p & ~std::int64_t{1}) + (v_.direction == 0 ? step : -step);
        ++done;
        ++frames;
        crossed = v_.direction == 0 ? p >= boundary : p < ls;
        // A ramp running out also ends the segment, so volumes snap to their targets exactly then.
        if (crossed || (ramping && frames == v_.ramp_left)) break;
      }
      v_.position = static_cast<std::uint64_t>(p);
      if (ramping) {
        // Rounded at every segment end; e.g. 50 frames from 0 toward 255 reach 91.7, stored as 92,
        // and the next segment restarts from 92.
        v_.current_left = static_cast<std::int32_t>(std::nearbyint(gl * 255.0f));
        v_.current_right = static_cast<std::int32_t>(std::nearbyint(gr * 255.0f));
        v_.ramp_left = static_cast<std::int16_t>(v_.ramp_left - frames);
        if (v_.ramp_left == 0) {
          v_.current_left = v_.target_left;
          v_.current_right = v_.target_right;
          v_.ramp_step_left = v_.ramp_step_right = 0.0f;
        }
      }
      if (crossed && !cross()) return;
    }
  }

 private:
  bool begin_ramp() {
    const auto r16 = static_cast<std::uint16_t>(v_.target_right);
    const auto l16 = static_cast<std::uint16_t>(v_.target_left);
    // Unchanged targets continue a running ramp; anything else starts a new ramp from the current
    // volumes.
    if (v_.ramp_left != 0 && r16 == v_.ramp_target_right && l16 == v_.ramp_target_left) return true;
    v_.ramp_target_right = r16;
    v_.ramp_target_left = l16;
    // 35445 is 255 × 139, spreading the volume difference over the 139 frames set below.
    v_.ramp_step_right = v_.target_right != v_.current_right
                             ? static_cast<float>(v_.target_right - v_.current_right) * (1.0f / 35445.0f)
                             : 0.0f;
    v_.ramp_step_left = v_.target_left != v_.current_left
                            ? static_cast<float>(v_.target_left - v_.current_left) * (1.0f / 35445.0f)
                            : 0.0f;
    const bool differs = v_.target_right != v_.current_right || v_.target_left != v_.current_left;
    v_.ramp_left = differs ? 139 : 0;
    return differs;
  }

  // The boundary handling, one mirror at a time.
  bool cross() {
    const SampleRecord& s = *v_.sample;
    const std::int64_t e = std::int64_t{s.loop_start} + s.loop_length;
    // Without a forward or ping-pong loop of nonzero length the voice stops and the caller ends
    // the call.
    if (!((s.loop_kind == LOOP_FORWARD || s.loop_kind == LOOP_PINGPONG) && s.loop_length != 0)) {
      v_.sample = nullptr;
      v_.position = 0;
      return false;
    }
    auto p = static_cast<std::int64_t>(v_.position);
    if (s.loop_kind == LOOP_FORWARD) {
      const std::int64_t whole = p >> 32;
      const std::int64_t fraction = p & 0xFFFFFFFF;
      // Keeps the fraction; with loop 2..5, whole 5 gives 2 and whole 13 gives 2 + (8 mod 3) = 4.
      const std::int64_t next = whole > e ? s.loop_start + (whole - e) % s.loop_length : whole - s.loop_length;
      v_.position = static_cast<std::uint64_t>((next << 32) | fraction);
      return true;
    }
    const std::int64_t ls = std::int64_t{s.loop_start} << 32;
    const std::int64_t le = e << 32;
    bool at_end = v_.direction == 0;
    while (true) {
      // Reflects to one 2^-32 unit inside the end and flips direction, repeating while past the
      // other end: 18 at 8 gives -2 - 2^-32, then at 2 gives 6, forward.
      p = at_end ? 2 * le - p - 1 : 2 * ls - p - 1;
      v_.direction = at_end ? 1 : 0;
      if (at_end && p < ls) {
        at_end = false;
      } else if (!at_end && p >= le) {
        at_end = true;
      } else {
        break;
      }
    }
    v_.position = static_cast<std::uint64_t>(p);
    return true;
  }

  VoiceRecord& v_;
  ReadLog& log_;
};

}  // namespace music::test
