// The module check walks the layout as the loader reads it: files the loader
// reads whole must not be called cut short (short headers, seeks back,
// packed and 16-bit sample data), and its verdict of rejection must agree
// with the loader's.
#include <string>

#include "load_helpers.hpp"
#include "xm-analysis/module_check.hpp"

namespace music::test {
namespace {

using xm_analysis::check_module;
using xm_analysis::ModuleCheck;

struct CheckCase {
  const char* name;
  const char* description;
  ModuleCheck::Verdict verdict;
  const char* problem;
};

// One pattern of one empty row at 336 (9 bytes), the instrument at 345, its
// sample header at 608 and its data at 648.
TEST(ModuleCheck, WalksTheLayoutAsTheLoaderReadsIt) {
  using V = ModuleCheck::Verdict;
  const CheckCase cases[] = {
      // Read as 33 bytes and followed by a seek 4 bytes back to the end.
      {"instrument of 29 bytes at the end", "instrument 1 header_size=29\n", V::WHOLE, ""},
      {"sample headers of 18 bytes", "instrument 1 sample_header_size=18\nsample length=10\nsample length=3\n", V::WHOLE, ""},
      // The one byte is the length's low byte: the data is 40 bytes, and the
      // next instrument follows it (its byte 27 would be a sample count of 97).
      {"sample header of 1 byte",
       "instrument 1 sample_header_size=1\nsample length=40 data=000000000000000000000000000000000000000000000000000000"
       "61000000000000000000000000\ninstrument 2\n",
       V::WHOLE, ""},
      {"16-bit sample", "instrument 1\nsample bits=16 length=10\n", V::WHOLE, ""},
      {"4-bit packed sample of odd length", "instrument 1\nsample pack=adpcm length=63\n", V::WHOLE, ""},
      // The same, one byte short: 20 data bytes; 16 + 32 packed bytes.
      {"16-bit sample cut", "instrument 1\nsample bits=16 length=10\ntruncate 667\n", V::CUT_SHORT,
       "instrument 1 sample 0 data at offset 648: 20 bytes declared, 19 present"},
      {"4-bit packed sample cut", "instrument 1\nsample pack=adpcm length=63\ntruncate 695\n", V::CUT_SHORT,
       "instrument 1 sample 0 data at offset 648: 48 bytes declared, 47 present"},
      {"file of 40 bytes", "truncate 40\n", V::CUT_SHORT, "header at offset 0: at least 80 bytes, 40 present"},
      {"header size past the end", "poke 60 F0FFFFFF\n", V::CUT_SHORT,
       "header at offset 0: 4294967340 bytes declared (60 + header size 4294967280), 345 present"},
      {"16-bit sample of 4194303 samples declared", "instrument 1\nsample bits=16 length=1 length_bytes=8388607\n",
       V::CUT_SHORT, "instrument 1 sample 0 data at offset 648: 8388606 bytes declared, 2 present"},
      {"channel field 0x0104", "channel_field 0x0104\n", V::WHOLE, ""},
      {"channel field 0x0100", "channel_field 0x0100\n", V::REJECTED,
       "channel count (header offset 68, low byte) is 0; must be 1 to 64"},
      {"song length 257", "song_length 257\n", V::REJECTED, "song length (header offset 64) is 257; must be 1 to 256"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("channels 1\npattern 0 rows=1\n") + c.description;
    auto m = load_text(text);
    const ModuleCheck check = check_module(m->bytes.data(), m->bytes.size());
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.problem, c.problem);
    // A file cut short may also be rejected, when the zeros read for it
    // fail a check.
    if (c.verdict != V::CUT_SHORT) {
      EXPECT_EQ(m->result != 0, c.verdict == V::WHOLE);
    }
  }
}

}  // namespace
}  // namespace music::test
