// The one UTF-8 / UTF-16 converter: characters beyond U+FFFF as surrogate
// pairs both ways, a lone surrogate and ill-formed UTF-8 as U+FFFD, and the
// decoder's idea of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF, nothing cut short).
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.hpp"

namespace {

TEST(Utf8, ToUtf16AndBack) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string units;
  };
  const Case cases[] = {
      {"ASCII", "Fix 1.2", u"Fix 1.2"},
      {"Cyrillic", "Фикс", u"Фикс"},
      {"a character beyond U+FFFF", "x\xF0\x9F\x98\x80y", {u'x', 0xD83D, 0xDE00, u'y'}},
      {"the last code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::utf16_units(c.utf8), c.units);
    EXPECT_EQ(platform::utf8_of_units(c.units), c.utf8);
  }
}

TEST(Utf8, IllFormedInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(platform::utf16_units("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(platform::utf16_units("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong '/'
  EXPECT_EQ(platform::utf16_units("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));  // a surrogate
  EXPECT_EQ(platform::utf16_units("\xE2\x82"), (std::u16string{0xFFFD, 0xFFFD}));  // cut short
  EXPECT_EQ(platform::utf8_of_units(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::utf8_of_units(std::u16string{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, WellFormedCharacters) {
  struct Case {
    const char* bytes;
    char32_t c;
    std::size_t length;  // 0: ill-formed
  };
  const Case cases[] = {
      {"A", U'A', 1},          {"\xD0\x96", U'Ж', 2},      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},                    {"\xC1\xBF", 0, 0},   // overlong
      {"\xE0\x9F\xBF", 0, 0},  {"\xED\xBF\xBF", 0, 0},     {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\x80", 0, 0},          {"\xD0", 0, 0},             {"\xD0\x41", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const platform::Utf8Character got = platform::utf8_character_at(c.bytes, 0);
    EXPECT_EQ(got.length, c.length);
    if (c.length) {
      EXPECT_EQ(got.c, c.c);
    }
  }
  std::u32string seen;
  EXPECT_FALSE(platform::for_each_character("ab\xFF" "c", [&](char32_t c) { seen += c; }));
  EXPECT_EQ(seen, U"ab");
}

}  // namespace
