// make-patcher: builds a self-applying patcher from the patcher stub and an
// IPS patch, or creates the patch from an original and a modified file; lists
// and extracts the patch inside a patcher. See --help.
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "branding_options.hpp"
#include "command_line.hpp"
#include "languages.hpp"
#include "author_files.hpp"
#include "make_patcher.hpp"
#include "patch/check_block.hpp"
#include "patch/crc32.hpp"
#include "authoring/ips_check.hpp"
#include "authoring/ips_create.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;
using authoring::Bytes;
using authoring::ByteSpan;
using authoring::counted;
using authoring::ToolError;
using authoring::path_of;
using authoring::read_input;

namespace {

const char HELP[] = R"(make-patcher: makes a self-applying patcher (.exe) for Windows.

Usage:
  make-patcher --original A --modified B -o OUT.exe [--stub STUB] [--date D]
      Creates the IPS patch that turns A into B (the smallest one in at most
      two layers: records side by side, and records laid on one run) and
      builds the patcher from it in one step. The patcher carries check data
      (the size and CRC-32 of A and of B), so it patches only A: it tells
      the user when the chosen file is already patched and asks before it
      patches any other file.
      Example: make-patcher --original game.bin --modified game-fixed.bin -o fix.exe

  make-patcher STUB PATCH.ips -o OUT.exe [--original A [--modified B]] [--date D]
      Appends PATCH.ips to the patcher stub and writes OUT.exe. The patch is
      checked first (it must read to its end marker "EOF"), and so is the stub
      (a Windows x86-64 GUI program ending in four zero bytes, with no patch
      signature inside). With --original the patcher carries check data too:
      the patch is applied to A in memory, and with --modified the result
      must be B byte for byte.
      Example: make-patcher patcher.exe fix.ips -o fix.exe --original game.bin

  make-patcher --original A --modified B --ips-out PATCH.ips
      Creates the patch only (may be combined with -o OUT.exe). A plain IPS
      file: it carries no check data, so any IPS patcher can apply it.
      Example: make-patcher --original game.bin --modified game-fixed.bin --ips-out fix.ips

  make-patcher --list PATCHER.exe
      Lists the records of the patch inside a patcher (or of a plain .ips):
      where each lies, its target offset, data or run, size, first bytes;
      then the totals and the check data.
      Example: make-patcher --list fix.exe

  make-patcher --extract PATCHER.exe -o PATCH.ips
      Writes the patch inside a patcher back out as a plain IPS file, byte
      for byte the one it was built from (without the check data).
      Example: make-patcher --extract fix.exe -o fix.ips

Options:
  -o, --output FILE   the file to write (the patcher, or the extracted patch)
  --original FILE     the unmodified file the patch will be applied to
  --modified FILE     the file as it must be after patching; it may be longer
                      than the original, never shorter, and may differ from it
                      only below 16 MiB (offset 0x1000000)
  --ips-out FILE      write the created patch to FILE
  --stub FILE         the patcher stub; by default patcher.exe next to
                      make-patcher (the build line names the stub it used))" R"(
  --date DATE         the creation date the patcher's information text shows,
                      as "M/D/YYYY H:MM:SS" or in ISO 8601 ("2015-11-07",
                      "2015-11-07T06:33:44"); by default the current local
                      time. Example: --date "11/7/2015 6:33:44"
  --no-check          build the patcher without check data: it patches any
                      file it is given, as a patcher made from an IPS alone
  --list FILE         list the patch inside FILE (and what the patcher embeds)
  --strings-template  print the patcher's texts as a strings file to edit
                      (see Texts below)
  --extract FILE      extract the patch inside FILE (needs -o)
  --force             let an output replace any file that is there (without
                      it, only a patcher or a patch is replaced)
  -h, --help          show this text
  --version           show make-patcher's version

Every option that takes a value takes it as the next argument or after '='
(--output=fix.exe). An output may not be one of the input files, nor the
other output. A file already there is replaced only when it is a patcher or
a patch (make-patcher looks at its contents), or with --force.

What the check data does for users: a patcher made with it measures the
chosen file (size and CRC-32) before anything is written. The original is
patched as usual; a file that is already patched is left alone with a
message; any other file brings a warning with its size and checksum beside
the expected ones, and is patched only if the user answers Yes. After
patching, the result is measured again, and a result that is not the
modified file is reported as an error instead of success.

Every input is read and checked before anything is made, and nothing is
written when an error is found: the error is a line on standard error that
starts "make-patcher: error:", and the exit code is 1 (2 for a mistake on the
command line). What was made is printed once it is written. Warnings go to
standard error and do not stop the work.
)";

struct Options {
  std::vector<std::string> positional;
  std::string output, original, modified, ips_out, stub, date, list, extract;
  authoring::BrandingOptions branding;
  bool help = false, version = false, no_check = false, strings_template = false, force = false;
};

class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

void warn(const std::string& text) { std::fprintf(stderr, "make-patcher: warning: %s\n", text.c_str()); }

// ---- The command line ----

struct KnownOption {
  const char* name;
  const char* alias;  // a short form, or null
  std::string Options::*value;
};

const KnownOption VALUE_OPTIONS[] = {
    {"--output", "-o", &Options::output}, {"--original", nullptr, &Options::original},
    {"--modified", nullptr, &Options::modified}, {"--ips-out", nullptr, &Options::ips_out},
    {"--stub", nullptr, &Options::stub}, {"--date", nullptr, &Options::date},
    {"--list", nullptr, &Options::list}, {"--extract", nullptr, &Options::extract},
};

struct KnownFlag {
  const char* name;
  const char* alias;  // a short form, or null
  bool Options::*value;
};

const KnownFlag FLAG_OPTIONS[] = {
    {"--help", "-h", &Options::help}, {"--version", nullptr, &Options::version},
    {"--no-check", nullptr, &Options::no_check}, {"--strings-template", nullptr, &Options::strings_template},
    {"--force", nullptr, &Options::force},
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    bool* flag = nullptr;
    for (const KnownFlag& f : FLAG_OPTIONS)
      if (a == f.name || (f.alias && a == f.alias)) flag = &(o.*(f.value));
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    const std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    std::string* slot = nullptr;
    for (const KnownOption& s : VALUE_OPTIONS)
      if (name == s.name || (s.alias && name == s.alias)) slot = &(o.*(s.value));
    if (slot == nullptr) slot = authoring::branding_option(o.branding, name);
    if (slot == nullptr) {
      if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option " + name);
      o.positional.push_back(a);
      continue;
    }
    std::string& into = *slot;
    if (!into.empty()) throw UsageError(name + " given twice");
    if (eq != std::string::npos) {
      into = a.substr(eq + 1);
    } else {
      if (k + 1 >= args.size()) throw UsageError(name + " needs a value");
      into = args[++k];
    }
    if (into.empty()) throw UsageError(name + " needs a non-empty value");
  }
  return o;
}

// True when both names stand for one file: the same file on disk when both
// exist, else the same path once made absolute.
bool same_path(const std::string& a, const std::string& b) {
  if (platform::same_file(a, b)) return true;
  std::error_code ea, eb;
  fs::path pa = fs::weakly_canonical(fs::absolute(path_of(a)), ea);
  fs::path pb = fs::weakly_canonical(fs::absolute(path_of(b)), eb);
  return !ea && !eb && pa == pb;
}

struct Named {
  const char* role;
  const std::string* name;
};

// An output that is one of the inputs, or both outputs one file: refused
// before anything is read or written.
void refuse_overwriting(const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
  for (auto out = outputs.begin(); out != outputs.end(); ++out) {
    if (out->name->empty()) continue;
    for (const Named& in : inputs) {
      if (!in.name->empty() && same_path(*out->name, *in.name)) {
        throw UsageError(std::string("the ") + out->role + " \"" + *out->name + "\" is the " + in.role + " \"" +
                         *in.name + "\": writing it would destroy an input");
      }
    }
    for (auto other = out + 1; other != outputs.end(); ++other) {
      if (!other->name->empty() && same_path(*out->name, *other->name)) {
        throw UsageError(std::string("the ") + out->role + " and the " + other->role + " are one file, \"" +
                         *out->name + "\": give them different names");
      }
    }
  }
}

// The date in the program's form; a date the tool cannot read is a mistake
// on the command line, found before any work.
std::string date_option(const Options& o) {
  if (o.date.empty()) return {};
  try {
    return authoring::normalize_date(o.date);
  } catch (const ToolError& e) {
    throw UsageError(e.what());
  }
}

std::string utf8_name(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The stub when --stub is not given: patcher.exe beside make-patcher. Only
// the make-patcher of a build folder takes the stub of the win64 build named
// when it was configured; an installed one (the author kit) never takes a
// stub from a build folder.
std::string default_stub() {
  const std::string self = platform::module_path();
  const fs::path folder = path_of(self).parent_path();
  const fs::path beside = folder / "patcher.exe";
  std::error_code ec;
  if (!self.empty() && fs::is_regular_file(beside, ec)) return utf8_name(beside);
#if defined(MAKE_PATCHER_BUILT_STUB) && defined(MAKE_PATCHER_BUILD_FOLDER)
  const fs::path built = path_of(MAKE_PATCHER_BUILT_STUB);
  if (!self.empty() && fs::equivalent(folder, path_of(MAKE_PATCHER_BUILD_FOLDER), ec) &&
      fs::is_regular_file(built, ec)) {
    return utf8_name(built);
  }
#endif
  throw UsageError("no patcher stub found: there is no patcher.exe beside make-patcher (" +
                   (self.empty() ? std::string("patcher.exe") : utf8_name(beside)) + "): give one with --stub");
}

// Every output, checked before any work: none is an input, none the other,
// and each replaces only a patcher or a patch unless --force.
void check_outputs(const Options& o, const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
  refuse_overwriting(inputs, outputs);
  for (const Named& out : outputs) {
    if (out.name->empty()) continue;
    try {
      authoring::check_output_place(*out.name, out.role, o.force);
    } catch (const ToolError& e) {
      throw UsageError(e.what());
    }
  }
}

// ---- Patches and check data ----

patch::FileCheck check_of(ByteSpan bytes) { return {bytes.size(), patch::crc32(0, bytes.data(), bytes.size())}; }

std::string described(const patch::FileCheck& c) {
  return counted(c.size, "byte", "bytes") + ", CRC32 " + patch::crc_text(c.crc);
}

// The patch without a check block of ours at its end (an IPS taken from a
// patcher by hand carries one).
ByteSpan without_check_block(ByteSpan ips, const authoring::IpsSummary& check) {
  return check.check_data ? ips.first(check.check_block_at) : ips;
}

// The check data for a patch made for `original`: the patch is applied to it
// in memory as the patcher applies it; with `modified` the result must be it.
patch::CheckData check_data_for(ByteSpan ips, const Bytes& original, const std::string& original_name,
                                const Bytes* modified, const std::string& modified_name) {
  Bytes result = authoring::apply_ips(original, ips);
  patch::CheckData data{check_of(original), check_of(result)};
  if (modified && result != *modified) {
    throw ToolError("the patch applied to \"" + original_name + "\" gives " + described(data.modified) +
                    ", but \"" + modified_name + "\" has " + described(check_of(*modified)) +
                    ": is \"" + original_name + "\" the file the patch was made for?");
  }
  return data;
}

// ---- The patcher ----

// The stub as the patcher will carry it: read, checked, branded with every
// input of the branding options (each checked on the way) and dated. All of
// it before any patch is made or file written.
struct PreparedStub {
  std::string name;
  Bytes image;
  std::size_t plain_size = 0;        // as read, before branding
  std::string date;                  // empty when the stub has no date slot
  std::vector<std::string> notes;    // what branding did to an input
};

PreparedStub prepare_stub(const std::string& stub_name, const std::string& date_text,
                          const authoring::BrandingOptions& branding) {
  PreparedStub stub{stub_name, read_input(stub_name, "stub"), 0, {}, {}};
  stub.plain_size = stub.image.size();
  // A patcher given as the stub is named as such before anything else.
  std::optional<std::string> defect = authoring::find_signature(stub.image) ? authoring::stub_defect(stub.image)
                                                                            : authoring::windows_program_defect(stub.image);
  if (!defect) defect = authoring::stub_defect(stub.image);
  if (defect) throw ToolError("\"" + stub_name + "\": " + *defect);
  if (branding.any()) {
    const authoring::Branding loaded = authoring::load_branding(branding, read_input);
    for (const std::string& w : loaded.warnings) warn(w);
    stub.image = authoring::brand_stub(stub.image, loaded, &stub.notes);
    if (auto wrong = authoring::windows_program_defect(stub.image)) throw ToolError("after branding: " + *wrong);
  }
  stub.date = date_text.empty() ? authoring::date_now() : date_text;
  if (authoring::fill_date_slot(stub.image, stub.date) == authoring::DateSlotFill::no_slot) {
    warn("\"" + stub_name + "\" has no creation-date slot: its information text keeps the date it was built with");
    stub.date.clear();
  }
  // The filled slot holds no zero byte and no 'P': the image check cannot
  // change, but it is cheap to be sure.
  if (auto wrong = authoring::stub_defect(stub.image)) throw ToolError("after writing the date: " + *wrong);
  return stub;
}

// The patch a patcher carries, with what the author is told of it.
struct PatcherPatch {
  ByteSpan ips;
  std::uint64_t records = 0;
  std::optional<patch::CheckData> check_data;
};

void add_patcher(authoring::PendingOutputs& outputs, const std::string& out_name, const PreparedStub& stub,
                 const PatcherPatch& patch_part, std::array<char, patch::CHECK_BLOCK_SIZE>& block) {
  ByteSpan block_bytes;
  if (patch_part.check_data) {
    block = patch::encode_check_block(*patch_part.check_data);
    block_bytes = ByteSpan(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  }
  outputs.add(out_name, {stub.image, patch_part.ips, block_bytes});
}

// What the patcher is made of, said once it is written.
void report_patcher(const std::string& out_name, const PreparedStub& stub, const PatcherPatch& patch_part,
                    const authoring::BrandingOptions& branding) {
  std::printf("wrote %s: stub \"%s\" (%zu bytes) + patch %s (%s)%s%s\n", out_name.c_str(), stub.name.c_str(),
              stub.image.size(), counted(patch_part.ips.size(), "byte", "bytes").c_str(),
              counted(patch_part.records, "record", "records").c_str(),
              patch_part.check_data ? (" + check data (" + counted(patch::CHECK_BLOCK_SIZE, "byte", "bytes") + ")").c_str()
                                    : "",
              stub.date.empty() ? "" : (", creation date " + stub.date).c_str());
  if (patch_part.check_data) {
    std::printf("check data: original %s; modified %s\n", described(patch_part.check_data->original).c_str(),
                described(patch_part.check_data->modified).c_str());
  }
  if (stub.image.size() != stub.plain_size) {
    std::printf("branded: the stub %s from %zu to %zu bytes\n", stub.image.size() > stub.plain_size ? "grew" : "shrank",
                stub.plain_size, stub.image.size());
  }
  for (const std::string& note : stub.notes) std::printf("branded: %s\n", note.c_str());
  if (!branding.language.empty()) std::printf("texts: built-in language %s\n", branding.language.c_str());
  if (!branding.strings.empty()) std::printf("texts: from %s\n", branding.strings.c_str());
}

// The files the branding options name, as inputs no output may replace.
std::vector<Named> branding_inputs(const Options& o) {
  return {{"icon", &o.branding.icon}, {"picture", &o.branding.picture}, {"text", &o.branding.text},
          {"music", &o.branding.music}, {"strings file", &o.branding.strings}};
}

// ---- The kinds of work ----

int print_strings_template(const Options& o) {
  Options rest = o;
  rest.strings_template = false;
  rest.branding.language.clear();
  if (!rest.positional.empty() || !rest.output.empty() || !rest.original.empty() || !rest.modified.empty() ||
      !rest.ips_out.empty() || !rest.stub.empty() || !rest.date.empty() || !rest.list.empty() ||
      !rest.extract.empty() || rest.no_check || rest.force || rest.branding.any()) {
    throw UsageError("--strings-template takes --language and nothing else");
  }
  std::fputs(authoring::strings_template(o.branding.language.empty() ? "en" : o.branding.language).c_str(), stdout);
  return 0;
}

int list_patcher(const Options& o) {
  if (!o.positional.empty() || !o.output.empty() || !o.extract.empty() || !o.original.empty() ||
      !o.modified.empty() || !o.ips_out.empty() || !o.stub.empty() || !o.date.empty() || o.no_check || o.force ||
      o.branding.any()) {
    throw UsageError("--list takes the patcher file and nothing else");
  }
  Bytes file = read_input(o.list, "patcher");
  auto at = authoring::embedded_patch_offset(file);
  if (!at) {
    throw ToolError("\"" + o.list + "\" is neither a patcher nor an IPS patch: it holds no patch signature (four " +
                    "zero bytes followed by \"PATCH\") and does not begin with \"PATCH\"");
  }
  if (*at == 0) std::printf("%s is a plain IPS patch, not a patcher\n", o.list.c_str());
  bool defective = false;
  std::fputs(authoring::list_patch(ByteSpan(file).subspan(*at), *at, defective).c_str(), stdout);
  if (*at > 0) {
    if (auto date = authoring::read_date_slot(ByteSpan(file).first(*at))) {
      std::printf("creation date: %s\n", date->c_str());
    }
    // What the patcher embeds, when its image is a Windows program.
    try {
      std::string embedded = authoring::describe_branding(ByteSpan(file).first(*at));
      std::printf("embedded:\n%s", embedded.c_str());
    } catch (const ToolError&) {
    }
  }
  return defective ? 1 : 0;
}

int extract_patch(const Options& o) {
  if (o.output.empty()) throw UsageError("--extract needs -o PATCH.ips");
  if (!o.positional.empty() || !o.original.empty() || !o.modified.empty() || !o.ips_out.empty() ||
      !o.stub.empty() || !o.date.empty() || o.no_check || o.branding.any()) {
    throw UsageError("--extract takes the patcher file, -o and --force only");
  }
  check_outputs(o, {{"patcher", &o.extract}}, {{"output", &o.output}});
  Bytes file = read_input(o.extract, "patcher");
  auto at = authoring::embedded_patch_offset(file);
  if (!at) throw ToolError("\"" + o.extract + "\" holds no patch (no four zero bytes followed by \"PATCH\")");
  ByteSpan ips = ByteSpan(file).subspan(*at);
  authoring::IpsSummary check = authoring::check_ips(ips);
  if (!check.ok()) warn("the extracted patch is defective: " + check.defect->text);
  ips = without_check_block(ips, check);
  authoring::PendingOutputs outputs;
  outputs.add(o.output, {ips});
  outputs.commit();
  std::printf("wrote %s: %s from offset %llu of %s%s\n", o.output.c_str(), counted(ips.size(), "byte", "bytes").c_str(),
              static_cast<unsigned long long>(*at), o.extract.c_str(),
              check.check_data ? " (the check data after it left out)" : "");
  return 0;
}

int build_from_pair(const Options& o) {
  if (o.original.empty() || o.modified.empty()) throw UsageError("--original and --modified go together");
  if (o.output.empty() && o.ips_out.empty()) throw UsageError("say where to write: -o OUT.exe and/or --ips-out PATCH.ips");
  if (o.output.empty() && (!o.stub.empty() || !o.date.empty() || o.no_check)) {
    throw UsageError("--stub, --date and --no-check are for building a patcher (-o OUT.exe)");
  }
  if (o.output.empty() && o.branding.any()) {
    throw UsageError("the branding options are for building a patcher (-o OUT.exe)");
  }
  std::string stub_name = o.output.empty() ? std::string() : (o.stub.empty() ? default_stub() : o.stub);
  std::vector<Named> inputs = branding_inputs(o);
  inputs.insert(inputs.end(), {{"original", &o.original}, {"modified file", &o.modified}, {"stub", &stub_name}});
  check_outputs(o, inputs, {{"output", &o.output}, {"--ips-out file", &o.ips_out}});
  const std::string date = date_option(o);
  std::optional<PreparedStub> stub;
  if (!o.output.empty()) stub = prepare_stub(stub_name, date, o.branding);

  Bytes original = read_input(o.original, "original");
  Bytes modified = read_input(o.modified, "modified file");
  authoring::CreatedIps created;
  try {
    created = authoring::create_ips(original, modified);
  } catch (const authoring::IpsCreateError& e) {
    throw ToolError(e.what());
  }
  for (const std::string& w : created.warnings) warn(w);
  authoring::IpsSummary check = authoring::check_ips(created.ips);
  if (!check.ok()) throw ToolError("internal error: the created patch does not check: " + check.defect->text);
  PatcherPatch patch_part{created.ips, created.records, std::nullopt};
  if (stub && !o.no_check) patch_part.check_data = check_data_for(created.ips, original, o.original, &modified, o.modified);

  authoring::PendingOutputs outputs;
  std::array<char, patch::CHECK_BLOCK_SIZE> block{};
  if (stub) add_patcher(outputs, o.output, *stub, patch_part, block);
  if (!o.ips_out.empty()) outputs.add(o.ips_out, {created.ips});
  outputs.commit();

  std::printf("created patch: %s, %s%s\n", counted(created.ips.size(), "byte", "bytes").c_str(),
              counted(created.records, "record", "records").c_str(),
              created.run_records == 0
                  ? ""
                  : (" (" + counted(created.run_records, "run-length record", "run-length records") + ")").c_str());
  if (stub) report_patcher(o.output, *stub, patch_part, o.branding);
  if (!o.ips_out.empty()) std::printf("wrote %s\n", o.ips_out.c_str());
  return 0;
}

int build_from_ips(const Options& o) {
  if (!o.stub.empty() || !o.ips_out.empty()) throw UsageError("--stub and --ips-out go with --original/--modified");
  if (o.positional.size() != 2) throw UsageError("expected STUB PATCH.ips -o OUT.exe");
  if (o.output.empty()) throw UsageError("say where to write the patcher: -o OUT.exe");
  if (o.no_check && !o.original.empty()) throw UsageError("--no-check and --original contradict each other");
  const std::string& stub_name = o.positional[0];
  const std::string& ips_name = o.positional[1];
  std::vector<Named> inputs = branding_inputs(o);
  inputs.insert(inputs.end(),
                {{"stub", &stub_name}, {"patch", &ips_name}, {"original", &o.original}, {"modified file", &o.modified}});
  check_outputs(o, inputs, {{"output", &o.output}});
  const std::string date = date_option(o);

  Bytes ips = read_input(ips_name, "patch");
  const std::string patch_name = "\"" + ips_name + "\"";
  authoring::IpsSummary check = authoring::check_ips(ips);
  if (!check.ok()) throw ToolError(patch_name + ": " + check.defect->text);
  for (const std::string& w : check.warnings) warn(patch_name + ": " + w);
  PatcherPatch patch_part{without_check_block(ips, check), check.records, check.check_data};
  const bool kept_check_data = check.check_data && o.original.empty() && !o.no_check;
  if (!o.original.empty()) {
    Bytes original = read_input(o.original, "original");
    std::optional<Bytes> modified;
    if (!o.modified.empty()) modified = read_input(o.modified, "modified file");
    patch_part.check_data =
        check_data_for(patch_part.ips, original, o.original, modified ? &*modified : nullptr, o.modified);
  } else if (o.no_check) {
    patch_part.check_data.reset();
  }
  const PreparedStub stub = prepare_stub(stub_name, date, o.branding);

  authoring::PendingOutputs outputs;
  std::array<char, patch::CHECK_BLOCK_SIZE> block{};
  add_patcher(outputs, o.output, stub, patch_part, block);
  outputs.commit();

  if (kept_check_data) std::printf("%s carries check data already: the patcher keeps it\n", patch_name.c_str());
  report_patcher(o.output, stub, patch_part, o.branding);
  return 0;
}

int run(const std::vector<std::string>& args) {
  Options o = parse(args);
  if (o.help || args.empty()) {
    std::fputs(HELP, stdout);
    std::fputs(authoring::BRANDING_HELP, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("make-patcher %s\n", tools::VERSION);
    return 0;
  }
  if (auto wrong = authoring::branding_usage_error(o.branding)) throw UsageError(*wrong);
  if (o.strings_template) return print_strings_template(o);
  if (!o.list.empty()) return list_patcher(o);
  if (!o.extract.empty()) return extract_patch(o);
  if (o.positional.empty() && (!o.original.empty() || !o.modified.empty())) return build_from_pair(o);
  if (!o.modified.empty() && o.original.empty()) throw UsageError("--modified needs --original");
  return build_from_ips(o);
}

int run_and_report(const std::vector<std::string>& args) {
  try {
    return run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "make-patcher: error: %s\n(make-patcher --help shows every option)\n", e.what());
    return 2;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "make-patcher: error: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-patcher: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace

#ifdef _WIN32
// Arguments in any letters: the wide command line, turned into UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) {
    auto u8 = fs::path(argv[k]).u8string();
    args.emplace_back(u8.begin(), u8.end());
  }
  return run_and_report(args);
}
#else
int main(int argc, char** argv) { return run_and_report(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
