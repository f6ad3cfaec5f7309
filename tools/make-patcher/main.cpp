// make-patcher: builds a self-applying patcher from the patcher stub and an
// IPS patch, or creates the patch from an original and a modified file; lists
// and extracts the patch inside a patcher. See --help.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "branding_options.hpp"
#include "make_patcher.hpp"
#include "patch/ips_check.hpp"
#include "patch/ips_create.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;
using authoring::Bytes;
using authoring::ToolError;

namespace {

const char HELP[] = R"(make-patcher: makes a self-applying patcher (.exe) for Windows.

Usage:
  make-patcher STUB PATCH.ips -o OUT.exe [--date "M/D/YYYY H:MM:SS"]
      Appends PATCH.ips to the patcher stub and writes OUT.exe. The patch is
      checked first (it must read to its end marker "EOF"), and so is the stub
      (it must end in four zero bytes and hold no patch signature).
      Example: make-patcher patcher.exe fix.ips -o fix.exe

  make-patcher --original A --modified B -o OUT.exe [--stub STUB] [--date D]
      Creates the IPS patch that turns A into B (the smallest one in at most
      two layers: records side by side, and records laid on one run) and
      builds the patcher from it in one step.
      Example: make-patcher --original game.bin --modified game-fixed.bin -o fix.exe

  make-patcher --original A --modified B --ips-out PATCH.ips
      Creates the patch only (may be combined with -o OUT.exe).
      Example: make-patcher --original game.bin --modified game-fixed.bin --ips-out fix.ips

  make-patcher --list PATCHER.exe
      Lists the records of the patch inside a patcher (or of a plain .ips):
      where each lies, its target offset, data or run, size, first bytes;
      then the totals.
      Example: make-patcher --list fix.exe

  make-patcher --extract PATCHER.exe -o PATCH.ips
      Writes the patch inside a patcher back out, byte for byte.
      Example: make-patcher --extract fix.exe -o fix.ips

Options:
  -o, --output FILE   the file to write (the patcher, or the extracted patch)
  --original FILE     the unmodified file the patch will be applied to
  --modified FILE     the file as it must be after patching; it may be longer
                      than the original, never shorter, and may differ from it
                      only below 16 MiB (offset 0x1000000)
  --ips-out FILE      write the created patch to FILE
  --stub FILE         the patcher stub; by default patcher.exe next to
                      make-patcher)" R"(
  --date "M/D/YYYY H:MM:SS"
                      the creation date the patcher's information text shows;
                      by default the current local time. Example:
                      --date "11/7/2015 6:33:44"
  --list FILE         list the patch inside FILE
  --extract FILE      extract the patch inside FILE (needs -o)
  -h, --help          show this text

Nothing is written when an error is found; the exit code is then 1 (2 for a
mistake on the command line). Warnings go to standard error and do not stop
the work.
)";

struct Options {
  std::vector<std::string> positional;
  std::string output, original, modified, ips_out, stub, date, list, extract;
  authoring::BrandingOptions branding;
  bool help = false;
};

class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

void warn(const std::string& text) { std::fprintf(stderr, "make-patcher: warning: %s\n", text.c_str()); }

Bytes read_file(const std::string& name, const char* role) {
  fs::path p = path_of(name);
  std::error_code ec;
  if (fs::is_directory(p, ec)) throw ToolError(std::string(role) + " \"" + name + "\" is a folder, not a file");
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    bool there = fs::exists(p, ec);
    throw ToolError(std::string("cannot read the ") + role + " \"" + name + "\": " +
                    (there ? "access denied" : "no such file"));
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  Bytes data(size > 0 ? static_cast<std::size_t>(size) : 0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (size < 0 || in.gcount() != static_cast<std::streamsize>(data.size())) {
    throw ToolError(std::string("cannot read the ") + role + " \"" + name + "\": read error");
  }
  return data;
}

void put_pieces(std::ofstream& out, std::initializer_list<authoring::ByteSpan> pieces) {
  for (authoring::ByteSpan piece : pieces) {
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
  }
}

// Writes the pieces to a temporary file beside `name` and renames it into
// place only when everything was written: an error never leaves a file behind
// (nor touches a file that was there before).
void write_file(const std::string& name, std::initializer_list<authoring::ByteSpan> pieces) {
  fs::path target = path_of(name);
  fs::path temp = target;
  temp += ".make-patcher-partial";
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw ToolError("the output \"" + name + "\" is a folder");
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
    // A device or a pipe (/dev/null, /dev/stdout): written to as it is, never
    // replaced.
    std::ofstream out(target, std::ios::binary);
    put_pieces(out, pieces);
    out.flush();
    if (!out) throw ToolError("cannot write \"" + name + "\"");
    return;
  }
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError("cannot write \"" + name + "\": the folder is missing or not writable");
    put_pieces(out, pieces);
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      throw ToolError("cannot write \"" + name + "\": the disk may be full");
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw ToolError("cannot write \"" + name + "\": the finished file could not take its place (" +
                    ec.message() + ")");
  }
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  auto value = [&](std::size_t& k, std::string& into) {
    if (k + 1 >= args.size()) throw UsageError(args[k] + " needs a value");
    if (!into.empty()) throw UsageError(args[k] + " given twice");
    into = args[++k];
    if (into.empty()) throw UsageError(args[k - 1] + " needs a non-empty value");
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-o" || a == "--output") {
      value(k, o.output);
    } else if (a == "--original") {
      value(k, o.original);
    } else if (a == "--modified") {
      value(k, o.modified);
    } else if (a == "--ips-out") {
      value(k, o.ips_out);
    } else if (a == "--stub") {
      value(k, o.stub);
    } else if (a == "--date") {
      value(k, o.date);
    } else if (a == "--list") {
      value(k, o.list);
    } else if (a == "--extract") {
      value(k, o.extract);
    } else if (std::string* slot = authoring::branding_option(o.branding, a)) {
      value(k, *slot);
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// The stub when --stub is not given: patcher.exe next to make-patcher, or the
// one a win64 build tree named at configure time holds.
std::string default_stub() {
  std::vector<fs::path> tried;
  std::string self = platform::module_path();
  if (!self.empty()) tried.push_back(path_of(self).parent_path() / "patcher.exe");
#ifdef MAKE_PATCHER_BUILT_STUB
  tried.push_back(path_of(MAKE_PATCHER_BUILT_STUB));
#endif
  std::string names;
  for (const fs::path& p : tried) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      auto u8 = p.u8string();
      return std::string(u8.begin(), u8.end());
    }
    auto u8 = p.u8string();
    names += (names.empty() ? "" : ", ") + std::string(u8.begin(), u8.end());
  }
  throw UsageError("no patcher stub found (looked for " + (names.empty() ? std::string("patcher.exe") : names) +
                   "): give one with --stub");
}

// Stub + patch -> patcher, with the date written into the stub's slot and
// the author's branding in its resources.
void build_patcher(const std::string& stub_name, const Bytes& ips, const std::string& patch_name,
                   const std::string& date_option, const authoring::BrandingOptions& branding_options,
                   const std::string& out_name) {
  patch::IpsSummary check = patch::check_ips(ips);
  if (!check.ok()) throw ToolError(patch_name + ": " + check.defect->text);
  for (const std::string& w : check.warnings) warn(patch_name + ": " + w);

  Bytes stub = read_file(stub_name, "stub");
  if (auto defect = authoring::stub_defect(stub)) throw ToolError("\"" + stub_name + "\": " + *defect);
  std::size_t plain_size = stub.size();
  if (branding_options.any()) {
    stub = authoring::brand_stub(stub, authoring::load_branding(branding_options, read_file));
  }
  std::string date = date_option.empty() ? authoring::date_now() : authoring::normalize_date(date_option);
  if (authoring::fill_date_slot(stub, date) == authoring::DateSlotFill::no_slot) {
    warn("\"" + stub_name + "\" has no creation-date slot: its information text keeps the date it was built with");
    date.clear();
  }
  // The filled slot holds no zero byte and no 'P': the image check cannot
  // change, but it is cheap to be sure.
  if (auto defect = authoring::stub_defect(stub)) throw ToolError("after writing the date: " + *defect);

  write_file(out_name, {stub, ips});
  std::printf("wrote %s: stub %zu bytes + patch %zu bytes (%llu records)%s\n", out_name.c_str(), stub.size(),
              ips.size(), static_cast<unsigned long long>(check.records),
              date.empty() ? "" : (", creation date " + date).c_str());
  if (branding_options.any()) std::printf("branded: the stub grew from %zu to %zu bytes\n", plain_size, stub.size());
}

int run(const std::vector<std::string>& args) {
  Options o = parse(args);
  if (o.help || args.empty()) {
    std::fputs(HELP, stdout);
    std::fputs(authoring::BRANDING_HELP, stdout);
    return 0;
  }
  if (!o.list.empty()) {
    if (!o.positional.empty() || !o.output.empty() || !o.extract.empty() || !o.original.empty() ||
        !o.modified.empty() || o.branding.any()) {
      throw UsageError("--list takes the patcher file and nothing else");
    }
    Bytes file = read_file(o.list, "patcher");
    auto at = authoring::embedded_patch_offset(file);
    if (!at) throw ToolError("\"" + o.list + "\" holds no patch (no four zero bytes followed by \"PATCH\")");
    bool defective = false;
    std::fputs(authoring::list_patch(authoring::ByteSpan(file).subspan(*at), *at, defective).c_str(), stdout);
    if (auto date = authoring::read_date_slot(authoring::ByteSpan(file).first(*at))) {
      std::printf("creation date: %s\n", date->c_str());
    }
    // What the patcher embeds, when its image is a Windows executable.
    try {
      std::string embedded = authoring::describe_branding(authoring::ByteSpan(file).first(*at));
      std::printf("embedded:\n%s", embedded.c_str());
    } catch (const ToolError&) {
    }
    return defective ? 1 : 0;
  }
  if (!o.extract.empty()) {
    if (o.output.empty()) throw UsageError("--extract needs -o PATCH.ips");
    if (!o.positional.empty() || !o.original.empty() || !o.modified.empty() || o.branding.any()) {
      throw UsageError("--extract takes the patcher file and -o only");
    }
    Bytes file = read_file(o.extract, "patcher");
    auto at = authoring::embedded_patch_offset(file);
    if (!at) throw ToolError("\"" + o.extract + "\" holds no patch (no four zero bytes followed by \"PATCH\")");
    authoring::ByteSpan ips = authoring::ByteSpan(file).subspan(*at);
    patch::IpsSummary check = patch::check_ips(ips);
    if (!check.ok()) warn("the extracted patch is defective: " + check.defect->text);
    write_file(o.output, {ips});
    std::printf("wrote %s: %zu bytes from offset %llu of %s\n", o.output.c_str(), ips.size(),
                static_cast<unsigned long long>(*at), o.extract.c_str());
    return 0;
  }
  if (!o.original.empty() || !o.modified.empty()) {
    if (o.original.empty() || o.modified.empty()) throw UsageError("--original and --modified go together");
    if (!o.positional.empty()) throw UsageError("unexpected argument " + o.positional[0]);
    if (o.output.empty() && o.ips_out.empty()) throw UsageError("say where to write: -o OUT.exe and/or --ips-out PATCH.ips");
    if (o.output.empty() && (!o.stub.empty() || !o.date.empty())) {
      throw UsageError("--stub and --date are for building a patcher (-o OUT.exe)");
    }
    if (o.output.empty() && o.branding.any()) {
      throw UsageError("the branding options are for building a patcher (-o OUT.exe)");
    }
    std::string stub = o.output.empty() ? std::string() : (o.stub.empty() ? default_stub() : o.stub);
    if (!o.date.empty()) authoring::normalize_date(o.date);  // a bad date stops before any work
    Bytes original = read_file(o.original, "original");
    Bytes modified = read_file(o.modified, "modified file");
    patch::CreatedIps created;
    try {
      created = patch::create_ips(original, modified);
    } catch (const patch::IpsCreateError& e) {
      throw ToolError(e.what());
    }
    for (const std::string& w : created.warnings) warn(w);
    patch::IpsSummary check = patch::check_ips(created.ips);
    if (!check.ok()) throw ToolError("internal error: the created patch does not check: " + check.defect->text);
    std::printf("created patch: %zu bytes, %llu records (%llu run)\n", created.ips.size(),
                static_cast<unsigned long long>(created.records), static_cast<unsigned long long>(created.run_records));
    if (!o.output.empty()) build_patcher(stub, created.ips, "the created patch", o.date, o.branding, o.output);
    if (!o.ips_out.empty()) {
      write_file(o.ips_out, {created.ips});
      std::printf("wrote %s\n", o.ips_out.c_str());
    }
    return 0;
  }
  if (!o.stub.empty() || !o.ips_out.empty()) throw UsageError("--stub and --ips-out go with --original/--modified");
  if (o.positional.size() != 2) {
    throw UsageError("expected STUB PATCH.ips -o OUT.exe");
  }
  if (o.output.empty()) throw UsageError("say where to write the patcher: -o OUT.exe");
  Bytes ips = read_file(o.positional[1], "patch");
  build_patcher(o.positional[0], ips, "\"" + o.positional[1] + "\"", o.date, o.branding, o.output);
  return 0;
}

int run_and_report(const std::vector<std::string>& args) {
  try {
    return run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "make-patcher: %s\n(make-patcher --help shows every option)\n", e.what());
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
