// What is missing or wrong in an XM file, for the tools that tell an author
// about it (xm-info, xm-render). The player never asks: it plays what it can
// read, and reads zeros where the file ends early.
//
// The check walks the file's layout as the loader reads it (header,
// patterns, instruments, sample headers, sample data) and stops at the first
// part the file cuts short, naming its offset, the bytes the file declares
// for it and the bytes present; or at the first header field that makes the
// loader reject the module, with its value and the range it must be in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xm_analysis {

struct ModuleCheck {
  enum class Verdict : std::uint8_t {
    WHOLE,      // every part the loader reads is there and in range
    CUT_SHORT,  // the module loads, with zeros for what is missing
    REJECTED,   // a field makes the loader reject the module
  };
  Verdict verdict = Verdict::WHOLE;
  std::string problem;  // one line without a full stop; empty when whole
};

ModuleCheck check_module(const std::uint8_t* bytes, std::size_t size);

}  // namespace xm_analysis
