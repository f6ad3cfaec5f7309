// The steps every kind of build shares: the outputs checked before any work,
// the date option read, the stub prepared (checked, branded, dated), what was
// written reported, and a patcher's image and patch place listed.
#include "core/build_steps.hpp"

#include <cstdio>

#include "command_line.hpp"
#include "core/author_files.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "pe/pe_layout.hpp"

namespace authoring {

// Size then CRC-32 of one checked file, as the folder listing shows each side of a changed file.
std::string described(const patch::FileCheck& c) {
  return counted(c.size, "byte", "bytes") + ", CRC32 " + patch::crc_text(c.crc);
}

void warn(const std::string& text) { std::fprintf(stderr, "make-patcher: warning: %s\n", text.c_str()); }

// Names are compared with same_file, which compares the files they name rather than their
// spellings. An empty name on either side is not given and is skipped.
void refuse_overwriting(const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
  for (auto out = outputs.begin(); out != outputs.end(); ++out) {
    if (out->name->empty()) continue;
    for (const Named& in : inputs) {
      if (!in.name->empty() && tools::same_file(*out->name, *in.name)) {
        throw UsageError(std::string("the ") + out->role + " \"" + *out->name + "\" is the " + in.role + " \"" +
                         *in.name + "\": writing it would destroy an input");
      }
    }
    // Only the outputs after this one are compared, so each pair of outputs is checked once and an
    // output is never compared with itself.
    for (auto other = out + 1; other != outputs.end(); ++other) {
      if (!other->name->empty() && tools::same_file(*out->name, *other->name)) {
        throw UsageError(std::string("the ") + out->role + " and the " + other->role + " are one file, \"" +
                         *out->name + "\": give them different names");
      }
    }
  }
}

// The overlap check runs first, then each output's place. A ToolError from check_output_place
// becomes a UsageError, so a bad output is reported as a command-line mistake before any input is
// read.
void check_outputs(bool force, const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
  refuse_overwriting(inputs, outputs);
  for (const Named& out : outputs) {
    if (out.name->empty()) continue;
    try {
      check_output_place(*out.name, out.role, force);
    } catch (const ToolError& e) {
      throw UsageError(e.what());
    }
  }
}

// An empty option stays empty, and prepare_stub then stamps the current date. A date that cannot
// be read fails here as a UsageError, before the stub is read.
std::string date_option(const std::string& date) {
  if (date.empty()) return {};
  try {
    return normalize_date(date);
  } catch (const ToolError& e) {
    throw UsageError(e.what());
  }
}

PreparedStub prepare_stub(const std::string& stub_name, const std::string& date_text, const BrandingOptions& branding) {
  PreparedStub stub{stub_name, read_input(stub_name, "stub"), 0, {}, {}};
  // The size as read is kept so that report_patcher can say whether branding made the stub grow or
  // shrink.
  stub.plain_size = stub.image.size();
  // A patcher given as the stub is named as such before anything else.
  std::optional<std::string> defect =
      find_signature(stub.image) || find_bps_signature(stub.image) || find_folder_signature(stub.image)
          ? stub_defect(stub.image)
          : pe::windows_program_defect(stub.image);
  // An image holding any patch signature was checked with stub_defect, so a patcher given as the
  // stub is named as one. Otherwise the Windows-program check ran first, and stub_defect runs only
  // once that check passes.
  if (!defect) defect = stub_defect(stub.image);
  if (defect) throw ToolError("\"" + stub_name + "\": " + *defect);
  // Branding runs only when some branding option is given. Its warnings are printed and the work
  // goes on. The rewritten resource section is checked again as a Windows program.
  if (branding.any()) {
    const Branding loaded = load_branding(branding, read_input);
    for (const std::string& w : loaded.warnings) warn(w);
    stub.image = brand_stub(stub.image, loaded, &stub.notes);
    if (auto wrong = pe::windows_program_defect(stub.image)) throw ToolError("after branding: " + *wrong);
  }
  stub.date = date_text.empty() ? date_now() : date_text;
  // A stub without a date slot is still used, with a warning. Its date is cleared so that the
  // report names no creation date.
  if (fill_date_slot(stub.image, stub.date) == DateSlotFill::no_slot) {
    warn("\"" + stub_name + "\" has no creation-date slot: its information text keeps the date it was built with");
    stub.date.clear();
  }
  // The filled slot holds no zero byte and no 'P': the image check cannot
  // change, but it is cheap to be sure.
  if (auto wrong = stub_defect(stub.image)) throw ToolError("after writing the date: " + *wrong);
  return stub;
}

void report_patcher(const std::string& out_name, const PreparedStub& stub, const PatchWords& part,
                    const BrandingOptions& branding) {
  // The temporaries whose c_str() is passed to printf live until the end of the full expression,
  // so printf reads valid text.
  std::printf("wrote %s: stub \"%s\" (%zu bytes) + %s%s%s\n", out_name.c_str(), stub.name.c_str(),
              stub.image.size(), part.patch.c_str(),
              part.check_block ? (" + check data (" + counted(patch::CHECK_BLOCK_SIZE, "byte", "bytes") + ")").c_str()
                               : "",
              stub.date.empty() ? "" : (", creation date " + stub.date).c_str());
  if (!part.checksums.empty()) std::printf("%s\n", part.checksums.c_str());
  if (stub.image.size() != stub.plain_size) {
    std::printf("branded: the stub %s from %zu to %zu bytes\n", stub.image.size() > stub.plain_size ? "grew" : "shrank",
                stub.plain_size, stub.image.size());
  }
  for (const std::string& note : stub.notes) std::printf("branded: %s\n", note.c_str());
  if (!branding.language.empty()) std::printf("texts: built-in language %s\n", branding.language.c_str());
  if (!branding.strings.empty()) std::printf("texts: from %s\n", branding.strings.c_str());
}

// An image that is not a Windows program, or has no resources, just lists no embedded part. Any
// other ToolError is fatal and names the file.
void list_image(const std::string& name, ByteSpan image) {
  if (auto date = read_date_slot(image)) std::printf("creation date: %s\n", date->c_str());
  try {
    const std::string embedded = describe_branding(image);
    std::printf("embedded:\n%s", embedded.c_str());
  } catch (const pe::NotWindowsProgram&) {
  } catch (const pe::NoResources&) {
  } catch (const ToolError& e) {
    // Lines already printed to stdout go out before the error message that follows on stderr.
    std::fflush(stdout);
    throw ToolError("\"" + name + "\": what the patcher embeds cannot be read: " + e.what());
  }
}

// Any ToolError from place_patch is thrown again with the file's name in front.
PatchPlace placed(ByteSpan file, const std::string& name, std::uint64_t at) {
  try {
    return place_patch(file, at);
  } catch (const ToolError& e) {
    throw ToolError("\"" + name + "\": " + e.what());
  }
}

PatchPlace placed(ByteSpan image, platform::File& file, const std::string& name) {
  try {
    // The callback gives place_patch the byte at any offset of the open file, read from disk one
    // byte per call, so the file beyond `image` need not be held in memory.
    return place_patch(image, file.size(), [&file](std::uint64_t offset) {
      std::uint8_t byte = 0;
      file.read_some_at(offset, &byte, 1);
      return byte;
    });
  } catch (const ToolError& e) {
    throw ToolError("\"" + name + "\": " + e.what());
  }
}

}  // namespace authoring
