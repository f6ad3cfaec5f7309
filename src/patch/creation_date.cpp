// The creation-date slot. It is read through a volatile pointer and kept with
// `used` in a section of its own, so the compiler can neither fold the text
// into the code nor drop it: make-patcher changes these bytes after linking.
#include "patch/creation_date.hpp"

namespace patch {
namespace {

struct DateSlot {
  char marker[DATE_MARKER_SIZE];
  char text[DATE_TEXT_WIDTH];
  char end;
};
static_assert(sizeof(DateSlot) == DATE_SLOT_SIZE);

#if defined(_WIN32)
#define PATCHER_DATE_SECTION ".rdata$date"
#else
#define PATCHER_DATE_SECTION ".rodata.patch_date"
#endif

// The initialisers spell the fields out byte by byte: the marker and the date
// stand in the image once, here, and nowhere else.
[[gnu::used, gnu::section(PATCHER_DATE_SECTION)]] const volatile DateSlot date_slot = {
    {'#', 'C', 'r', 'e', 'a', 't', 'i', 'o', 'n', 'D', 'a', 't', 'e', '#', '1', ':'},
    {'1', '1', '/', '7', '/', '2', '0', '1', '5', ' ', '6', ':', '3', '3', ':', '4', '4', ' ', ' '},
    DATE_SLOT_END,
};

}  // namespace

std::string patch_creation_date() {
  const volatile char* text = date_slot.text;
  std::string date;
  for (std::size_t i = 0; i < DATE_TEXT_WIDTH; ++i) date.push_back(text[i]);
  while (!date.empty() && date.back() == ' ') date.pop_back();
  return date;
}

}  // namespace patch
