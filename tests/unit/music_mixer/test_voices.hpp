// Helpers of the mixer tests: samples laid out as the loader lays them out,
// with exactly length + 3 values so that a read past them is caught under
// AddressSanitizer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "music/records.hpp"

namespace music::test {

class TestSample {
 public:
  TestSample(const std::vector<std::int16_t>& values, std::uint8_t loop_kind = LOOP_NONE,
             std::uint32_t loop_start = 0, std::uint32_t loop_length = 0)
      : data_(new std::int16_t[values.size() + SAMPLE_SPARE_VALUES]()) {
    const auto length = static_cast<std::uint32_t>(values.size());
    for (std::uint32_t i = 0; i < length; ++i) data_[i] = values[i];
    record_ = {};
    record_.length = length;
    record_.loop_kind = loop_kind;
    record_.data = data_.get();
    if (loop_kind == LOOP_NONE || loop_length == 0) {
      record_.loop_start = 0;
      record_.loop_length = length;
    } else {
      record_.loop_start = loop_start;
      record_.loop_length = loop_length;
    }
    const std::uint32_t end = record_.loop_start + record_.loop_length;
    if (length > 0 && loop_kind == LOOP_FORWARD) data_[end] = data_[record_.loop_start];
    if (length > 0 && loop_kind == LOOP_PINGPONG) data_[end] = data_[end - 1];
  }
  SampleRecord* get() { return &record_; }
  const std::int16_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<std::int16_t[]> data_;
  SampleRecord record_;
};

// A playing voice at full steady volume (no ramp): gain `volume` / 255.
inline VoiceRecord steady_voice(const SampleRecord* sample, std::uint64_t step, std::int32_t volume = 255,
                                std::uint64_t position = 0) {
  VoiceRecord v{};
  v.sample = sample;
  v.step = step;
  v.position = position;
  v.target_left = v.target_right = v.current_left = v.current_right = volume;
  return v;
}

// Every field of two voices is the same (floats bit for bit).
inline bool same_state(const VoiceRecord& a, const VoiceRecord& b) {
  auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  return a.out_volume == b.out_volume && a.out_panning == b.out_panning && a.start_offset == b.start_offset &&
         a.target_right == b.target_right && a.target_left == b.target_left && a.position == b.position &&
         a.step == b.step && a.ramp_target_right == b.ramp_target_right &&
         a.ramp_target_left == b.ramp_target_left && bits(a.ramp_step_right) == bits(b.ramp_step_right) &&
         bits(a.ramp_step_left) == bits(b.ramp_step_left) && a.sample == b.sample &&
         a.current_right == b.current_right && a.current_left == b.current_left &&
         a.ramp_left == b.ramp_left && a.direction == b.direction;
}

}  // namespace music::test
