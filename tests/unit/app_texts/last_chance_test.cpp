// The text of the last-chance report.
#include <gtest/gtest.h>

#include <string>

#include "app/last_chance.hpp"
#include "patch/embedded_patch.hpp"

namespace {

// The address as the Windows C library prints "%p".
std::string address_text(std::uintptr_t value) {
  // Builds the digits from the most significant nibble down, one per four bits of a pointer,
  // leading zeros kept and no 0x prefix: on a 64-bit build 0x40A1B2 gives 000000000040A1B2.
  std::string digits;
  for (int shift = static_cast<int>(sizeof(void*)) * 8 - 4; shift >= 0; shift -= 4)
    digits += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return digits;
}

TEST(LastChanceText, FillsTheReportAndEndsTheTextWithAFullStop) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"File access denied", "File access denied."},
      {"I/O error 32", "I/O error 32."},
      {"End of file.", "End of file."},  // already ends with one
      {"", "."},
  };
  // A fixed number, so the expected report can be built by address_text from the same value.
  const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x40A1B2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::last_chance_text("EInOutError", "fix.exe", address, c.text),
              "Exception EInOutError in module fix.exe at " + address_text(0x40A1B2) + ".\n" + c.shown);
  }
}

TEST(LastChanceText, AddressIsUpperCaseHexAsWideAsAPointer) {
  // All ones less 0x1234 sets the top nibbles, so the comparison fails if leading digits are
  // dropped or printed in lower case.
  const void* address = reinterpret_cast<const void*>(~std::uintptr_t{0} - 0x1234);
  std::string report = app::last_chance_text("K", "m", address, "t");
  EXPECT_EQ(report, "Exception K in module m at " + address_text(~std::uintptr_t{0} - 0x1234) + ".\nt.");
  // Sixteen digits on a 64-bit build, eight on a 32-bit one.
  EXPECT_EQ(address_text(0x40A1B2).size(), 2 * sizeof(void*));
}

TEST(LastChanceText, OfAnIoErrorNamesItsKindTheProgramAndTheRaisingCode) {
  // The report names the module by the last component of the program path, so the path is set
  // first and cleared at the end.
  patch::override_program_path("/somewhere/fix.exe");
  try {
    throw platform::IoError(platform::IO_ACCESS_DENIED);
  } catch (const platform::IoError& e) {
    // The error keeps a non-null address of where it was raised, and the report prints that
    // address.
    EXPECT_NE(e.address(), nullptr);
    EXPECT_EQ(app::last_chance_text(e), "Exception EInOutError in module fix.exe at " +
                                            address_text(reinterpret_cast<std::uintptr_t>(e.address())) +
                                            ".\nFile access denied.");
  }
  patch::override_program_path("");
}

}  // namespace
