// The steps every kind of build shares: the outputs checked before any work,
// the date option read, the stub prepared (checked, branded, dated), what was
// written reported, and a patcher's image and patch place listed.
#pragma once

#include <string>
#include <vector>

#include "core/branding.hpp"
#include "core/branding_options.hpp"
#include "core/make_patcher.hpp"
#include "patch/check_block.hpp"
#include "platform/files.hpp"

namespace authoring {

// "262144 bytes, CRC32 0A1B2C3D".
std::string described(const patch::FileCheck& c);

// A warning on standard error: "make-patcher: warning: ...".
void warn(const std::string& text);

// A file a build reads or writes, with its role in the messages ("stub",
// "--patch-out file"). An empty name is not given.
struct Named {
  const char* role;
  const std::string* name;
};

// An output that is one of the inputs, or both outputs one file: refused
// before anything is read or written.
void refuse_overwriting(const std::vector<Named>& inputs, const std::vector<Named>& outputs);
// Every output, checked before any work: none is an input, none the other,
// and each replaces only a patcher or a patch unless forced (UsageError).
void check_outputs(bool force, const std::vector<Named>& inputs, const std::vector<Named>& outputs);

// The date in the program's form; a date the tool cannot read is a mistake
// on the command line, found before any work. Empty stays empty (now).
std::string date_option(const std::string& date);

// The stub as the patcher will carry it: read, checked, branded with every
// input of the branding options (each checked on the way) and dated.
struct PreparedStub {
  std::string name;
  Bytes image;
  std::size_t plain_size = 0;        // as read, before branding
  std::string date;                  // empty when the stub has no date slot
  std::vector<std::string> notes;    // what branding did to an input
};
PreparedStub prepare_stub(const std::string& stub_name, const std::string& date_text, const BrandingOptions& branding);

// What the patch after the stub is, as the build line and the line after it
// say: "patch 63 bytes (4 records)" and whether a check block follows, and
// the checksums the patcher goes by (or nothing).
struct PatchWords {
  std::string patch;
  bool check_block = false;
  std::string checksums;
};
// What the patcher is made of, said once it is written.
void report_patcher(const std::string& out_name, const PreparedStub& stub, const PatchWords& part,
                    const BrandingOptions& branding);

// What the image before a patch embeds, for --list: its creation date and its
// branding, when it is a Windows program with resources; a resource tree that
// cannot be read is an error.
void list_image(const std::string& name, ByteSpan image);

// Where the patch in the patcher `name` lies; a damaged signature is named
// with the file. The second form reads a file too large to hold.
PatchPlace placed(ByteSpan file, const std::string& name, std::uint64_t at);
PatchPlace placed(ByteSpan image, platform::File& file, const std::string& name);

}  // namespace authoring
