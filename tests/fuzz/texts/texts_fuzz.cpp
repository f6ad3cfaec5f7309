// libFuzzer target: make-patcher's reader of an author's strings file.
//
// The file is refused with a ToolError or gives a table of texts; never a
// read outside the input (AddressSanitizer watches a buffer of exactly its
// size). A table it gives passes every check a strings file's text must
// pass (its {word}s, its room, the window font's characters), and survives
// the string table the patcher carries: written as blocks and read back, it
// is the same table. On the way, the width measure and the UTF-8 / UTF-16
// conversion get the same bytes: well-formed UTF-8 comes back from UTF-16
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/utf8.hpp"
#include "texts/languages.hpp"
#include "texts/text_width.hpp"

namespace {

using namespace authoring;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "texts_fuzz: %s\n", what);
  std::abort();
}

void check_conversions(std::string_view bytes) {
  const bool well_formed = platform::for_each_character(bytes, [](char32_t) {});
  if (well_formed != text_width(bytes).has_value()) finding("the width measure and the decoder disagree on UTF-8");
  const std::string back = platform::utf8_of_units(platform::utf16_units(bytes));
  if (well_formed && back != bytes) finding("well-formed UTF-8 did not come back from UTF-16");
  if (!platform::for_each_character(back, [](char32_t) {})) finding("UTF-16 came back as ill-formed UTF-8");
}

void check_strings_file(ByteSpan bytes) {
  patch::Texts texts;
  try {
    texts = parse_strings(bytes, "fuzz.txt").texts;
  } catch (const ToolError&) {
    return;
  }
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const auto t = static_cast<patch::Text>(k);
    if (!text_problems(t, texts[t]).empty()) finding("a text with problems was taken");
    if (layout_problem(t, texts[t])) finding("a text too wide for its control was taken");
  }
  if (texts_of_blocks(string_table_blocks(texts)) != texts) finding("the string table did not give the texts back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so a read past it is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  check_conversions(std::string_view(reinterpret_cast<const char*>(copy.get()), size));
  check_strings_file(ByteSpan(copy.get(), size));
  return 0;
}
