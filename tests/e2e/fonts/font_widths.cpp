// Prints the advance widths of the window's control font for every character
// that make-patcher's width table covers: the font made as the window makes it
// ("MS Sans Serif", cell height 11, Russian character set) and, for a margin,
// the same face at the 13-pixel cell of its 8-point size. make-patcher's table
// (tools/make-patcher/text_width.cpp) takes the larger of the two for each
// character. A character the font has no glyph for (GetGlyphIndicesW marks
// it) is drawn as the font's default character or a look-alike, never in
// another font: it is marked "missing", and make-patcher refuses it in the
// texts the window draws. Run under Wine:  font-widths.exe > widths.txt
#include <windows.h>

#include <cstdio>

namespace {

const unsigned RANGES[][2] = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x400, 0x45F}, {0x2010, 0x2026}, {0x20AC, 0x20AC}, {0x2116, 0x2116}, {0x2122, 0x2122}};

bool has_glyph(HDC dc, HFONT font, unsigned c) {
  HGDIOBJ old = SelectObject(dc, font);
  WORD index = 0;
  wchar_t ch = static_cast<wchar_t>(c);
  const bool has = GetGlyphIndicesW(dc, &ch, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF;
  SelectObject(dc, old);
  return has;
}

int width_of(HDC dc, HFONT font, unsigned c) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  wchar_t ch = static_cast<wchar_t>(c);
  GetTextExtentPoint32W(dc, &ch, 1, &size);
  SelectObject(dc, old);
  return size.cx;
}

}  // namespace

int main() {
  HDC dc = GetDC(nullptr);
  HFONT small = CreateFontW(11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  HFONT large = CreateFontW(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  wchar_t face[64] = {};
  SelectObject(dc, small);
  GetTextFaceW(dc, 64, face);
  std::printf("# face %ls\n", face);
  for (const auto& r : RANGES)
    for (unsigned c = r[0]; c <= r[1]; ++c)
      std::printf("%04X %d %d%s\n", c, width_of(dc, small, c), width_of(dc, large, c),
                  has_glyph(dc, small, c) ? "" : " missing");
  ReleaseDC(nullptr, dc);
  return 0;
}
