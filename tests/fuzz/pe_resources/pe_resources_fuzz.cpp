// libFuzzer target: make-patcher's resource reader on arbitrary images.
//
// read_resources either refuses the image with a ToolError or gives a tree;
// it never reads outside the bytes it is given (AddressSanitizer watches a
// buffer of exactly the input's size). A tree it gives, written back with
// write_resources (when the layout allows a rewrite), reads back as the same
// tree, the new image's checksum field holds its checksum, and a second
// rewrite of the new image gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/little_endian.hpp"
#include "pe/pe_layout.hpp"
#include "pe/pe_resources.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "pe_resources_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t checksum_field(const authoring::Bytes& image) {
  return authoring::get32(image, authoring::pe::checksum_field_at(image));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so a read past it is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  authoring::ByteSpan image(copy.get(), size);
  authoring::ResourceTree tree;
  try {
    tree = authoring::read_resources(image);
  } catch (const authoring::ToolError&) {
    return 0;
  }
  authoring::Bytes rewritten;
  try {
    rewritten = authoring::write_resources(image, tree);
  } catch (const authoring::ToolError&) {
    return 0;  // a layout the writer does not take
  }
  authoring::ResourceTree back;
  try {
    back = authoring::read_resources(rewritten);
  } catch (const authoring::ToolError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    finding("the rewritten image is refused by the reader");
  }
  if (!(back == tree)) finding("the rewritten image holds another tree");
  if (checksum_field(rewritten) != authoring::pe_checksum(rewritten)) finding("the checksum field is wrong");
  if (authoring::write_resources(rewritten, back) != rewritten) finding("a second rewrite changed the image");
  return 0;
}
