// How the information text file's bytes become the panel's UTF-8 text:
// Windows-1251 unless the bytes are UTF-8 (a byte-order mark, or well-formed
// multi-byte sequences), and never past the first NUL byte.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "app/info_panel.hpp"

namespace {

// glibc's own Windows-1251 converter, as an independent reference.
std::string iconv_1251(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_p = in;
  char* out_p = out;
  std::size_t in_left = 1, out_left = sizeof out;
  std::size_t done = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "?";
  return std::string(out, static_cast<std::size_t>(out_p - out));
}

TEST(Windows1251, EveryByteAgreesWithTheSystemConverter) {
  if (iconv_1251(0xC0) != "А") GTEST_SKIP() << "no CP1251 converter in this C library";
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;  // unassigned in Windows-1251
    SCOPED_TRACE(b);
    std::string in(1, static_cast<char>(b));
    EXPECT_EQ(app::windows1251_to_utf8(in), iconv_1251(static_cast<unsigned char>(b)));
  }
}

TEST(Windows1251, LettersAndSignsThatMatter) {
  struct Case {
    const char* bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"\xC0\xDF\xE0\xFF", "АЯая"}, {"\xA8\xB8", "Ёё"}, {"\xB9", "№"},      {"\x88", "€"},
      {"\x98", "\xC2\x98"},         {"\xAB\xBB", "«»"}, {"\x96\x97", "–—"}, {"Plain ASCII\r\n", "Plain ASCII\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(app::windows1251_to_utf8(c.bytes), c.utf8);
  }
}

TEST(Utf8, WellFormedOrNot) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"ascii only", true},
      {"Привет", true},
      {"\xE2\x82\xAC", true},              // €
      {"\xF0\x9F\x98\x80", true},          // an emoji, four bytes
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last code point
      {"\xC0\x80", false},                 // overlong NUL
      {"\xC1\xBF", false},                 // overlong
      {"\xE0\x80\x80", false},             // overlong
      {"\xF0\x80\x80\x80", false},         // overlong
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},         // no such lead byte
      {"\xD0", false},                     // cut short at the end
      {"\xE2\x82", false},                 // cut short at the end
      {"\xD0\x41", false},                 // continuation missing
      {"\x80", false},                     // stray continuation
      {"\xCF\xF0\xE8\xE2\xE5\xF2", false}, // "Привет" in Windows-1251
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(app::is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(PanelText, PicksTheEncodingFromTheBytesBeforeTheFirstNul) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string panel;
  };
  const Case cases[] = {
      {"Windows-1251", "\xCF\xE0\xF2\xF7 \xB9" "1", "Патч №1"},
      {"UTF-8", "Патч №1", "Патч №1"},
      {"UTF-8 with a BOM", "\xEF\xBB\xBFПатч", "Патч"},
      {"BOM only", "\xEF\xBB\xBF", ""},
      // With a BOM the text is UTF-8 even where a byte is not: that byte
      // shows as the replacement character.
      {"BOM and a stray byte", "\xEF\xBB\xBF\xCF\xE0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // One Windows-1251 byte among UTF-8 letters makes the whole text 1251.
      {"UTF-8 letters and a 1251 byte", "Да\xB9", "Р”Р°№"},
      {"UTF-8 before a NUL, junk after", std::string("Да\0\xFF", 6), "Да"},
      {"1251 before a NUL", std::string("\xC4\xE0\0Да", 7), "Да"},
      {"NUL first", std::string("\0text", 5), ""},
      {"ASCII", "Version 1.0\r\n", "Version 1.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::panel_text_of(c.bytes), c.panel);
  }
}

}  // namespace
