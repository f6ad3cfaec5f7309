// make-patcher's kinds of work: see patcher_build.hpp.
#include "core/patcher_build.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "authoring/ips_check.hpp"
#include "authoring/ips_create.hpp"
#include "command_line.hpp"
#include "core/author_files.hpp"
#include "core/bps_build.hpp"
#include "core/build_steps.hpp"
#include "core/folder_build.hpp"
#include "core/make_patcher.hpp"
#include "patch/check_block.hpp"
#include "patch/bps_payload.hpp"
#include "patch/crc32.hpp"
#include "patch/embedded_patch.hpp"
#include "pe/pe_layout.hpp"

namespace authoring {
namespace {



// The files a build reads, as inputs no output may replace.
std::vector<Named> build_inputs(const BuildRequest& r) {
  return {{"icon", &r.branding.icon},     {"picture", &r.branding.picture}, {"text", &r.branding.text},
          {"music", &r.branding.music},   {"strings file", &r.branding.strings}, {"stub", &r.stub},
          {"patch", &r.patch},              {"original", &r.original},       {"modified file", &r.modified}};
}



// ---- The patch and its check data ----

patch::FileCheck check_of(ByteSpan bytes) { return {bytes.size(), patch::crc32(0, bytes.data(), bytes.size())}; }

// The patch a patcher carries, with what the author is told of it.
struct PatcherPatch {
  ByteSpan ips;  // without a check block of ours (an IPS taken from a patcher by hand carries one)
  std::uint64_t records = 0;
  std::optional<patch::CheckData> check_data;
};

// The check data of a patch for `original`, from the file the patch makes of
// it (applied in memory as the patcher applies it); with `modified`, that
// file must be it.
patch::CheckData check_data_of(const Bytes& original, const Bytes& result, const BuildRequest& r,
                               const Bytes* modified) {
  patch::CheckData data{check_of(original), check_of(result)};
  if (modified && result != *modified) {
    throw ToolError("the patch applied to \"" + r.original + "\" gives " + described(data.modified) + ", but \"" +
                    r.modified + "\" has " + described(check_of(*modified)) + ": is \"" + r.original +
                    "\" the file the patch was made for?");
  }
  return data;
}

// ---- Writing and reporting ----

// The outputs written together: the patcher (stub, patch, check data) and the
// created patch alone.
void write_outputs(const std::string& output, const PreparedStub* stub, const PatcherPatch& part,
                   const std::string& ips_out, ByteSpan plain_ips) {
  PendingOutputs outputs;
  std::array<char, patch::CHECK_BLOCK_SIZE> block{};
  if (stub) {
    ByteSpan block_bytes;
    if (part.check_data) {
      block = patch::encode_check_block(*part.check_data);
      block_bytes = ByteSpan(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    }
    outputs.add(output, {stub->image, part.ips, block_bytes});
  }
  if (!ips_out.empty()) outputs.add(ips_out, {plain_ips});
  outputs.commit();
}


PatchWords words_of(const PatcherPatch& part) {
  PatchWords w{"patch " + counted(part.ips.size(), "byte", "bytes") + " (" +
                   counted(part.records, "record", "records") + ")",
               part.check_data.has_value(), {}};
  if (part.check_data) {
    w.checksums = "check data: original " + described(part.check_data->original) + "; modified " +
                  described(part.check_data->modified);
  }
  return w;
}

PatchWords words_of_bps(const patch::BpsSummary& s) {
  std::uint64_t actions[4];
  std::copy(s.actions.begin(), s.actions.end(), actions);
  std::uint64_t total = actions[0] + actions[1] + actions[2] + actions[3];
  return {"BPS patch " + counted(s.header.actions_end + patch::BPS_FOOTER_SIZE, "byte", "bytes") + " (" +
              counted(total, "action", "actions") + ")",
          false,
          "checksums: source " + described(s.header.source()) + "; target " + described(s.header.target())};
}



// ---- BPS ----

const char NO_CHECK_FOR_BPS[] =
    "--no-check is for IPS patchers: a BPS patch carries the size and CRC-32 of both files, and the patcher "
    "always checks them";

// Where the patcher's BPS patch begins in `name`: a patcher's first signature
// is a BPS one (as the patcher finds it), or the file is a plain BPS patch
// (0). None for an IPS patcher or patch, or a file without a patch.
std::optional<std::uint64_t> bps_patch_offset(platform::File& file) {
  std::uint8_t magic[patch::BPS_MAGIC_SIZE] = {};
  if (file.read_some_at(0, magic, sizeof magic) == sizeof magic && std::equal(magic, magic + 4, patch::BPS_MAGIC)) {
    return 0;
  }
  try {
    const patch::Payload payload = patch::find_payload(file);
    if (payload.kind == patch::PayloadKind::bps) return payload.header_at;
  } catch (const platform::IoError&) {
  }
  return std::nullopt;
}

// The BPS patch in a patcher: from its magic to the end of the file, or in a
// signed patcher to its certificate table, as the patcher takes it.
FileRange bps_range(platform::File& file, std::uint64_t at) {
  return {&file, at, at == 0 ? file.size() : patch::bps_payload_size(file, at)};
}

// A BPS patcher or a plain BPS file, opened when it is one.
struct OpenedBps {
  platform::File file;
  std::optional<std::uint64_t> at;
};

OpenedBps open_if_bps(const std::string& name, const char* role) {
  OpenedBps opened;
  try {
    opened.file = open_input(name, role);
  } catch (const ToolError&) {
    return opened;  // the IPS side reads it again and says what is wrong
  }
  opened.at = bps_patch_offset(opened.file);
  return opened;
}

void say_checked(const BuildRequest& r) {
  if (r.original.empty()) return;
  std::printf("checked: applied to \"%s\", the patch gives its target%s\n", r.original.c_str(),
              r.modified.empty() ? "" : (", \"" + r.modified + "\" byte for byte").c_str());
}

// The pair as a BPS patch: made into a scratch file, checked there as the
// patcher checks it and applied to the original (the result must be the
// modified file), then copied into the outputs.
int build_bps_from_pair(const BuildRequest& r, const std::optional<PreparedStub>& stub,
                        const std::optional<std::string>& misfit, ByteSpan original, ByteSpan modified) {
  if (r.no_check) throw UsageError(NO_CHECK_FOR_BPS);
  const std::string& first_output = r.output.empty() ? r.patch_out : r.output;
  ScratchFile made(first_output, "bps");
  const BpsCreated created = create_bps_into(original, modified, made.file());
  const FileRange range{&made.file(), 0, created.patch_size};
  patch::BpsSummary summary;
  try {
    summary = check_bps_file(range, "the created patch");
  } catch (const ToolError& e) {
    throw ToolError(std::string("internal error: ") + e.what());
  }
  check_bps_round_trip({range, "the created patch", &summary.header, r.original, r.modified, first_output, true});

  PendingOutputs outputs;
  if (stub) outputs.add(r.output, {stub->image}, range);
  if (!r.patch_out.empty()) outputs.add(r.patch_out, {}, range);
  outputs.commit();
  if (misfit) std::printf("format: BPS, as the pair cannot be an IPS patch: %s\n", misfit->c_str());
  std::printf("created patch: BPS, %s, %s\n", counted(created.patch_size, "byte", "bytes").c_str(),
              bps_actions_text(created.counts.actions).c_str());
  if (stub) report_patcher(r.output, *stub, words_of_bps(summary), r.branding);
  if (!r.patch_out.empty()) {
    std::printf("wrote %s: BPS patch, %s\n", r.patch_out.c_str(), counted(created.patch_size, "byte", "bytes").c_str());
  }
  return 0;
}

// A BPS patch file into a patcher: checked whole with the patcher's reader,
// applied to the original when one is given, copied after the stub.
int build_from_bps(const BuildRequest& r, platform::File& file) {
  check_outputs(r.force, build_inputs(r), {{"output", &r.output}});
  const std::string date = date_option(r.date);
  if (r.no_check) throw UsageError(NO_CHECK_FOR_BPS);
  const FileRange range{&file, 0, file.size()};
  const patch::BpsSummary summary = check_bps_file(range, r.patch);
  if (!r.original.empty()) {
    check_bps_round_trip({range, r.patch, &summary.header, r.original, r.modified, r.output, false});
  }
  const PreparedStub stub = prepare_stub(r.stub, date, r.branding);
  PendingOutputs outputs;
  outputs.add(r.output, {stub.image}, range);
  outputs.commit();
  report_patcher(r.output, stub, words_of_bps(summary), r.branding);
  say_checked(r);
  return 0;
}


// ---- A patcher's patch ----


int list_bps_patcher(const std::string& name, OpenedBps& opened) {
  const FileRange range = bps_range(opened.file, *opened.at);
  if (*opened.at == 0) std::printf("%s is a plain BPS patch, not a patcher\n", name.c_str());
  bool defective = false;
  std::fputs(list_bps(range, defective).c_str(), stdout);
  if (*opened.at != 0) {
    const patch::CertificateVerdict verdict =
        certificate_verdict_of(opened.file, range.offset, range.offset + range.size);
    const std::string overlap = certificate_overlap_text(verdict, range.offset, range.offset + range.size);
    if (range_over_patch(verdict)) {
      std::fputs(overlap.c_str(), stdout);
      return 1;
    }
    Bytes image(static_cast<std::size_t>(*opened.at));
    opened.file.read_some_at(0, image.data(), image.size());
    PatchPlace place = placed(image, opened.file, name);
    if (!overlap.empty()) {
      std::fputs(overlap.c_str(), stdout);
      return 1;
    }
    // The patch's own end, not the zero bytes before the table: a BPS patch
    // may end in zero bytes of its CRC-32.
    if (place.signature) place.alignment = place.signature->offset - (range.offset + range.size);
    std::fputs(signature_line(place).c_str(), stdout);
    list_image(name, image);
  }
  return defective ? 1 : 0;
}

int extract_bps(const std::string& name, const std::string& output, OpenedBps& opened) {
  const FileRange range = bps_range(opened.file, *opened.at);
  const patch::BpsSummary check = check_bps_range(range);
  if (!check.ok()) warn("the extracted patch is defective: " + bps_defect_text(check.outcome));
  PendingOutputs outputs;
  outputs.add(output, {}, range);
  outputs.commit();
  std::printf("wrote %s: BPS patch, %s from offset %llu of %s\n", output.c_str(),
              counted(range.size, "byte", "bytes").c_str(), static_cast<unsigned long long>(range.offset), name.c_str());
  return 0;
}

}  // namespace

int build_from_pair(const BuildRequest& r) {
  check_outputs(r.force, build_inputs(r),
                {{"output", &r.output}, {"--ips-out file", &r.ips_out}, {"--patch-out file", &r.patch_out}});
  const std::string date = date_option(r.date);
  std::optional<PreparedStub> stub;
  if (!r.output.empty()) stub = prepare_stub(r.stub, date, r.branding);

  // The format: as the author asks (--ips-out asks for IPS); otherwise IPS when
  // the patcher can apply the pair as one, BPS when it cannot.
  std::optional<std::string> misfit;
  if ((r.ips_out.empty() && r.format != "ips") || r.format == "bps") {
    const platform::MappedFile o = map_input(r.original, "original");
    const platform::MappedFile m = map_input(r.modified, "modified file");
    if (r.format != "bps") misfit = ips_misfit(o.bytes(), m.bytes());
    if (r.format == "bps" || misfit) return build_bps_from_pair(r, stub, misfit, o.bytes(), m.bytes());
  } else if (r.format == "ips") {
    const platform::MappedFile o = map_input(r.original, "original");
    const platform::MappedFile m = map_input(r.modified, "modified file");
    if (auto why = ips_misfit(o.bytes(), m.bytes())) {
      throw ToolError("--format ips: the pair cannot be an IPS patch: " + *why + " (--format bps makes a BPS patch)");
    }
  }

  const Bytes original = read_input(r.original, "original");
  const Bytes modified = read_input(r.modified, "modified file");
  CreatedIps created;
  try {
    created = create_ips(original, modified);
  } catch (const IpsCreateError& e) {
    throw ToolError(e.what());
  }
  for (const std::string& w : created.warnings) warn(w);
  // One walk of the created patch: it must read as the patcher reads it, and
  // what it makes of the original gives the check data.
  const AppliedIps applied = check_and_apply(created.ips, original);
  if (!applied.summary.ok()) {
    throw ToolError("internal error: the created patch does not check: " + applied.summary.defect->text);
  }
  PatcherPatch part{created.ips, created.records, std::nullopt};
  if (stub && !r.no_check) part.check_data = check_data_of(original, applied.result, r, &modified);
  if (r.format.empty()) {
    if (auto hint = bps_hint(created.ips.size(), original, modified)) warn(*hint);
  }

  const std::string& plain_out = r.ips_out.empty() ? r.patch_out : r.ips_out;
  write_outputs(r.output, stub ? &*stub : nullptr, part, plain_out, created.ips);
  std::printf("created patch: %s, %s%s\n", counted(created.ips.size(), "byte", "bytes").c_str(),
              counted(created.records, "record", "records").c_str(),
              created.run_records == 0
                  ? ""
                  : (" (" + counted(created.run_records, "run-length record", "run-length records") + ")").c_str());
  if (stub) report_patcher(r.output, *stub, words_of(part), r.branding);
  if (!plain_out.empty()) std::printf("wrote %s\n", plain_out.c_str());
  return 0;
}

int build_from_patch(const BuildRequest& r) {
  OpenedBps bps = open_if_bps(r.patch, "patch");
  if (bps.at == std::optional<std::uint64_t>(0)) return build_from_bps(r, bps.file);
  if (bps.file.is_open()) bps.file.close();
  check_outputs(r.force, build_inputs(r), {{"output", &r.output}});
  const std::string date = date_option(r.date);

  const Bytes ips = read_input(r.patch, "patch");
  const std::string patch_name = "\"" + r.patch + "\"";
  // One walk of the patch: its check and, with the original, what it makes
  // of it. The patch's own defects are told first, as they come first.
  Bytes original;
  std::exception_ptr original_unread;
  try {
    if (!r.original.empty()) original = read_input(r.original, "original");
  } catch (const ToolError&) {
    original_unread = std::current_exception();
  }
  const AppliedIps applied = check_and_apply(ips, original);
  const IpsSummary& check = applied.summary;
  if (!check.ok()) throw ToolError(patch_name + ": " + check.defect->text);
  for (const std::string& w : check.warnings) warn(patch_name + ": " + w);
  if (original_unread) std::rethrow_exception(original_unread);
  PatcherPatch part{check.check_data ? ByteSpan(ips).first(check.check_block_at) : ByteSpan(ips), check.records,
                    check.check_data};
  const bool kept_check_data = check.check_data && r.original.empty() && !r.no_check;
  if (!r.original.empty()) {
    std::optional<Bytes> modified;
    if (!r.modified.empty()) modified = read_input(r.modified, "modified file");
    part.check_data = check_data_of(original, applied.result, r, modified ? &*modified : nullptr);
  } else if (r.no_check) {
    part.check_data.reset();
  }
  const PreparedStub stub = prepare_stub(r.stub, date, r.branding);

  write_outputs(r.output, &stub, part, {}, {});
  if (kept_check_data) std::printf("%s carries check data already: the patcher keeps it\n", patch_name.c_str());
  report_patcher(r.output, stub, words_of(part), r.branding);
  return 0;
}

int list_patcher(const std::string& name) {
  OpenedBps bps = open_if_bps(name, "patcher");
  if (!bps.at && bps.file.is_open()) {
    if (auto at = folder_payload_offset(bps.file)) return list_folder_patch(name, bps.file, *at);
  }
  if (bps.at) return list_bps_patcher(name, bps);
  if (bps.file.is_open()) bps.file.close();
  const Bytes file = read_input(name, "patcher");
  const auto at = embedded_patch_offset(file);
  if (!at) {
    throw ToolError("\"" + name + "\" is neither a patcher nor an IPS patch: it holds no patch signature (four " +
                    "zero bytes followed by \"PATCH\") and does not begin with \"PATCH\"");
  }
  if (*at == 0) std::printf("%s is a plain IPS patch, not a patcher\n", name.c_str());
  // The signature leaves the security directory out of its hash: one
  // forged over the patch or its check data is a damaged patcher, said before
  // the directory is read any further.
  patch::CertificateVerdict verdict;
  const std::optional<std::uint64_t> end = *at == 0 ? std::nullopt : ips_patch_end(file, *at);
  if (end) verdict = certificate_verdict_of(file, *at, *end);
  const auto refuse = [&] {
    std::printf("patch: %s at offset %llu, to its end marker\n", counted(*end - *at, "byte", "bytes").c_str(),
                static_cast<unsigned long long>(*at));
    std::fputs(certificate_overlap_text(verdict, *at, *end).c_str(), stdout);
    return 1;
  };
  if (range_over_patch(verdict)) return refuse();
  const PatchPlace place = placed(file, name, *at);
  if (verdict.overlap != patch::CertificateOverlap::none) return refuse();
  bool defective = false;
  std::fputs(list_patch(ByteSpan(file).subspan(*at, place.end - *at), *at, defective).c_str(), stdout);
  if (*at == 0) return defective ? 1 : 0;
  std::fputs(signature_line(place).c_str(), stdout);
  list_image(name, ByteSpan(file).first(*at));
  return defective ? 1 : 0;
}

int extract_patch(const std::string& name, const std::string& output, bool force) {
  refuse_overwriting({{"patcher", &name}}, {{"output", &output}});
  OpenedBps bps = open_if_bps(name, "patcher");
  if (!bps.at && bps.file.is_open()) {
    if (auto at = folder_payload_offset(bps.file)) return extract_folder_patch(name, bps.file, *at, output);
  }
  check_outputs(force, {{"patcher", &name}}, {{"output", &output}});
  if (bps.at) return extract_bps(name, output, bps);
  if (bps.file.is_open()) bps.file.close();
  const Bytes file = read_input(name, "patcher");
  const auto at = embedded_patch_offset(file);
  if (!at) throw ToolError("\"" + name + "\" holds no patch (no four zero bytes followed by \"PATCH\")");
  const PatchPlace place = placed(file, name, *at);
  ByteSpan ips = ByteSpan(file).subspan(*at, place.end - *at);
  const IpsSummary check = check_ips(ips);
  if (!check.ok()) warn("the extracted patch is defective: " + check.defect->text);
  if (check.check_data) ips = ips.first(check.check_block_at);
  PendingOutputs outputs;
  outputs.add(output, {ips});
  outputs.commit();
  std::printf("wrote %s: %s from offset %llu of %s%s\n", output.c_str(), counted(ips.size(), "byte", "bytes").c_str(),
              static_cast<unsigned long long>(*at), name.c_str(),
              check.check_data ? " (the check data after it left out)" : "");
  return 0;
}

}  // namespace authoring
