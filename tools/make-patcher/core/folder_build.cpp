// make-patcher's folder patches: see folder_build.hpp.
#include "core/folder_build.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "authoring/folder_compare.hpp"
#include "authoring/folder_payload_writer.hpp"
#include "command_line.hpp"
#include "core/author_files.hpp"
#include "core/bps_build.hpp"
#include "core/build_steps.hpp"
#include "patch/bps_apply.hpp"
#include "patch/embedded_patch.hpp"
#include "patch/folder_payload.hpp"

namespace authoring {
namespace {

namespace fs = std::filesystem;
using patch::FolderAction;
using patch::FolderEntry;

// ---- Building ----

// True when `file` would lie inside `folder` (either may not exist yet).
bool lies_inside(const std::string& file, const std::string& folder) {
  // Both paths are made absolute and weakly canonical, which resolves the parts that exist. If
  // either path fails, the answer is false and the output is not refused.
  std::error_code ef, ed;
  const fs::path f = fs::weakly_canonical(fs::absolute(path_of(file)), ef);
  const fs::path d = fs::weakly_canonical(fs::absolute(path_of(folder)), ed);
  if (ef || ed) return false;
  // Components are compared in step: the file lies inside when every component of the folder
  // matches the file's leading components. For example, folder "a/b" and file "a/b/c.exe" match
  // through "b", so the answer is true. File "a/bc.exe" fails at "b" against "bc.exe". File "a"
  // runs out before folder "a/b" does and gives false.
  auto d_part = d.begin();
  for (auto f_part = f.begin(); d_part != d.end() && f_part != f.end(); ++d_part, ++f_part) {
    // A path ending in a separator iterates to an empty last component. That component counts as
    // the folder's end.
    if (d_part->empty()) break;  // a folder named with a separator at its end
    if (*d_part != *f_part) return false;
  }
  return d_part == d.end() || d_part->empty();
}

// An output inside one of the folders would be read by the comparison it
// comes from, or replace a file the author compares.
void refuse_outputs_inside(const BuildRequest& r) {
  // Each given output is tested against both folders. The first one it lies inside is refused.
  const Named outputs[] = {{"output", &r.output}, {"--patch-out file", &r.patch_out}};
  const Named folders[] = {{"original folder", &r.original_dir}, {"modified folder", &r.modified_dir}};
  for (const Named& out : outputs) {
    if (out.name->empty()) continue;
    for (const Named& folder : folders) {
      if (lies_inside(*out.name, *folder.name)) {
        throw UsageError(std::string("the ") + out.role + " \"" + *out.name + "\" lies inside the " + folder.role +
                         " \"" + *folder.name + "\": write it outside both folders");
      }
    }
  }
}

// The u8string's bytes are copied unchanged, so messages and map_input get UTF-8 whatever the
// platform's native path encoding.
std::string utf8_of(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// What the new patch makes, checked before anything is written: the payload
// reads as the patcher reads it, every changed file's patch applied to its
// original gives the modified file byte for byte, and every added file is the
// modified folder's.
std::vector<FolderEntry> check_made(ByteSpan payload, const FolderComparison& comparison) {
  // The payload is read as the patcher reads it. Its entries must then match the comparison's
  // changes one to one and in the same order, compared by index on path and action.
  std::vector<FolderEntry> entries;
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
  if (!outcome.ok()) {
    throw ToolError("internal error: the created folder patch does not read: " +
                    patch::folder_outcome_text(outcome, entries));
  }
  // A count mismatch is caught here, before `comparison.changes[k]` is indexed for every entry.
  if (entries.size() != comparison.changes.size()) throw ToolError("internal error: the folder patch lost a file");
  TerminalProgress progress("checking the folder patch");
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const FolderEntry& e = entries[k];
    const FolderChange& change = comparison.changes[k];
    // Progress is reported before each entry, so it runs from 0 of n up to n-1 of n. The line is
    // cleared when `progress` is destroyed.
    progress(k, entries.size());
    if (e.path != change.path || e.action != change.action) {
      throw ToolError("internal error: the folder patch's entry \"" + e.path + "\" is not the comparison's");
    }
    // A removed file carries no data, so there is nothing to apply or compare.
    if (e.action == FolderAction::remove) continue;
    const platform::MappedFile modified = map_input(utf8_of(change.modified), "modified file");
    Bytes made;
    if (e.action == FolderAction::change) {
      const platform::MappedFile original = map_input(utf8_of(change.original), "original");
      // The changed file's BPS patch is applied to the mapped original, and the whole result is
      // built in memory in `made`.
      const patch::BpsOutcome applied =
          patch::apply_bps(patch::folder_entry_data(payload, e), original.bytes(), made);
      if (!applied.ok()) {
        throw ToolError("internal error: the patch of \"" + e.path + "\" does not apply: " +
                        bps_defect_text(applied));
      }
    } else {
      // An added file's data is the whole file, copied as it stands.
      const ByteSpan data = patch::folder_entry_data(payload, e);
      made.assign(data.begin(), data.end());
    }
    // The four-iterator std::equal also compares lengths, so a result that is shorter or longer
    // than the modified file fails.
    if (!std::equal(made.begin(), made.end(), modified.bytes().begin(), modified.bytes().end())) {
      throw ToolError("internal error: the folder patch makes of \"" + e.path +
                      "\" another file than the modified folder's");
    }
  }
  return entries;
}

// Counts per action and the bytes each carries. `patch_bytes` sums the changed files' BPS patches
// and `added_bytes` the added files themselves; removed files carry nothing.
struct Tally {
  std::uint64_t changed = 0, added = 0, removed = 0;
  std::uint64_t patch_bytes = 0, added_bytes = 0;
};

Tally tally(const std::vector<FolderEntry>& entries) {
  Tally t;
  for (const FolderEntry& e : entries) {
    switch (e.action) {
      case FolderAction::change: ++t.changed; t.patch_bytes += e.data_size; break;
      case FolderAction::add: ++t.added; t.added_bytes += e.data_size; break;
      case FolderAction::remove: ++t.removed; break;
    }
  }
  return t;
}

// For example, "3 changed, 1 added, 0 removed".
std::string actions_text(const Tally& t) {
  return std::to_string(t.changed) + " changed, " + std::to_string(t.added) + " added, " +
         std::to_string(t.removed) + " removed";
}

// ---- Listing ----

// One file's line in the tree: its name, what the patch does to it, its
// sizes and CRC-32s.
std::string entry_words(const FolderEntry& e) {
  switch (e.action) {
    case FolderAction::change:
      return "changed: " + described(e.before) + " -> " + described(e.after) + " (BPS patch " +
             counted(e.data_size, "byte", "bytes") + ")";
    case FolderAction::add:
      return "added: " + described(e.after);
    case FolderAction::remove:
      return "removed: " + described(e.before);
  }
  // Reached only for an action value outside the three handled cases.
  return {};
}

// The entries as a tree: each folder once, on a line of its own ending in
// '/', its files and folders below it indented. The entries are sorted by
// their paths' bytes, so the files of one folder come together.
std::string tree_text(const std::vector<FolderEntry>& entries) {
  // `open` holds the folder parts of the previous entry's path. Only the folders this entry does
  // not share with it are printed, each indented two spaces per depth after the two-space margin.
  // For example, after "a/b/x" comes "a/c/y": parts are a, c, y and `same` is 1. The line "    c/"
  // is printed, then "      y" with its words.
  std::string out;
  std::vector<std::string> open;  // the folders of the line before
  for (const FolderEntry& e : entries) {
    std::vector<std::string> parts;
    // Splitting at each '/' keeps the file name as the last part. A path without a slash gives one
    // part, a file at depth 0.
    for (std::size_t from = 0;;) {
      const std::size_t slash = e.path.find('/', from);
      parts.push_back(e.path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    std::size_t same = 0;
    while (same < open.size() && same + 1 < parts.size() && open[same] == parts[same]) ++same;
    for (std::size_t k = same; k + 1 < parts.size(); ++k) out += "  " + std::string(2 * k, ' ') + parts[k] + "/\n";
    open.assign(parts.begin(), parts.end() - 1);
    out += "  " + std::string(2 * open.size(), ' ') + parts.back() + "  " + entry_words(e) + "\n";
  }
  return out;
}

// The folder patch at `at`: from there to the end of the file (a signed
// patcher's certificate table after it is not the patch's, and its own size
// says where it ends).
Bytes read_payload(platform::File& file, std::uint64_t at) {
  // Everything from `at` to the end of the file is read into memory. A short read is reported as
  // reaching the end of the file.
  Bytes payload(static_cast<std::size_t>(file.size() - at));
  if (file.read_some_at(at, payload.data(), payload.size()) != payload.size()) {
    throw platform::IoError(platform::IO_END_OF_FILE);
  }
  return payload;
}

std::string entries_line(const std::vector<FolderEntry>& entries, const std::string& anchor) {
  return counted(entries.size(), "file", "files") + ": " + actions_text(tally(entries)) + "; the user picks \"" +
         anchor + "\" to name the folder";
}

// ---- Extracting ----

void write_part(const fs::path& path, ByteSpan bytes) {
  // Parent folders are created first. The stream is closed before it is tested, so a failure while
  // flushing its buffer is caught too.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ToolError("cannot write \"" + utf8_of(path) + "\"");
}

// The parts written into `folder`: changed/PATH.bps, added/PATH, removed.txt.
void write_parts(const fs::path& folder, ByteSpan payload, const std::vector<FolderEntry>& entries) {
  // Only `folder` itself is created here. Each part creates its own subfolders below it.
  fs::create_directory(folder);
  std::string removed;
  for (const FolderEntry& e : entries) {
    const fs::path relative = path_of(e.path);
    switch (e.action) {
      case FolderAction::change:
        // ".bps" is appended to the full file name, keeping its extension. For example,
        // "dir/a.bin" becomes changed/dir/a.bin.bps.
        write_part(folder / "changed" / (relative.native() + path_of(".bps").native()),
                   patch::folder_entry_data(payload, e));
        break;
      case FolderAction::add:
        write_part(folder / "added" / relative, patch::folder_entry_data(payload, e));
        break;
      case FolderAction::remove:
        // Removed paths are gathered one per line, as the payload spells them. removed.txt is
        // written only when some file is removed.
        removed += e.path + "\n";
        break;
    }
  }
  if (!removed.empty()) {
    write_part(folder / "removed.txt", ByteSpan(reinterpret_cast<const std::uint8_t*>(removed.data()), removed.size()));
  }
}

// Where the parts may go: a new folder, or an empty one (which they replace).
void check_output_folder(const std::string& output) {
  // Nothing at the name is accepted, and so is an existing folder that reads as empty. An is_empty
  // error counts as not empty, and every other kind of place is refused as a file.
  const fs::path path = path_of(output);
  std::error_code ec;
  switch (output_place(output)) {
    case OutputPlace::free:
      return;
    case OutputPlace::folder:
      if (fs::is_empty(path, ec) && !ec) return;
      throw ToolError("the output folder \"" + output +
                      "\" is not empty: a folder patch's parts go into a new or empty folder");
    default:
      throw ToolError("the output \"" + output + "\" is a file: a folder patch's parts go into a folder");
  }
}

}  // namespace

std::optional<std::uint64_t> folder_payload_offset(platform::File& file) {
  std::uint8_t magic[4] = {};
  // A file starting with the folder magic is a plain folder patch at offset 0. Otherwise the
  // patcher's own search is asked. A read error, or a payload of another kind, gives none.
  if (file.read_some_at(0, magic, sizeof magic) == sizeof magic && patch::is_folder_magic_at(magic)) return 0;
  try {
    const patch::Payload payload = patch::find_payload(file);
    if (payload.kind == patch::PayloadKind::folder) return payload.header_at;
  } catch (const platform::IoError&) {
  }
  return std::nullopt;
}

int build_from_folders(const BuildRequest& r) {
  // Every command-line check comes before the folders are compared: outputs against the folders,
  // outputs against inputs and each other, and the date. The stub is prepared only when a patcher
  // is to be written, so a bad stub also fails before the long comparison.
  refuse_outputs_inside(r);
  check_outputs(r.force, {{"stub", &r.stub}, {"icon", &r.branding.icon}, {"picture", &r.branding.picture},
                          {"text", &r.branding.text}, {"music", &r.branding.music},
                          {"strings file", &r.branding.strings}},
                {{"output", &r.output}, {"--patch-out file", &r.patch_out}});
  const std::string date = date_option(r.date);
  std::optional<PreparedStub> stub;
  if (!r.output.empty()) stub = prepare_stub(r.stub, date, r.branding);

  FolderComparison comparison;
  Bytes payload;
  try {
    comparison = compare_folders(path_of(r.original_dir), path_of(r.modified_dir));
    TerminalProgress progress("creating the folder patch");
    // `done` counts the files written so far; the writer calls back once per file.
    std::size_t done = 0;
    payload = write_folder_payload(comparison, r.anchor,
                                   [&](const std::string&) { progress(done++, comparison.changes.size()); });
  } catch (const FolderCompareError& e) {
    throw ToolError(e.what());
  } catch (const fs::filesystem_error& e) {
    // A filesystem error names the first path involved, in UTF-8, with the system's message.
    throw ToolError("cannot read \"" + utf8_of(e.path1()) + "\": " + e.code().message());
  }
  // The patch is verified before anything is written, so a failed check leaves no output behind.
  const std::vector<FolderEntry> entries = check_made(payload, comparison);

  PendingOutputs outputs;
  // The patcher is the stub's image followed by the payload, and --patch-out gets the payload
  // alone. Both are added first and then committed together.
  if (stub) outputs.add(r.output, {stub->image, payload});
  if (!r.patch_out.empty()) outputs.add(r.patch_out, {payload});
  outputs.commit();

  const Tally t = tally(entries);
  std::printf("compared: %s differ (%s), %s the same (not carried)\n",
              counted(entries.size(), "file", "files").c_str(), actions_text(t).c_str(),
              counted(comparison.unchanged.size(), "file", "files").c_str());
  std::printf("created folder patch: %s; the user picks \"%s\" to name the folder\n",
              counted(payload.size(), "byte", "bytes").c_str(), r.anchor.c_str());
  if (stub) {
    // A folder patch here carries no check block and no checksum line.
    report_patcher(r.output, *stub,
                   {"folder patch " + counted(payload.size(), "byte", "bytes") + " (" +
                        counted(entries.size(), "file", "files") + ")",
                    false, ""},
                   r.branding);
  }
  if (!r.patch_out.empty()) {
    std::printf("wrote %s: folder patch, %s\n", r.patch_out.c_str(), counted(payload.size(), "byte", "bytes").c_str());
  }
  // This line is printed only after check_made has passed, which also compared every added file.
  std::printf("checked: each changed file's patch applied to its original gives the modified file byte for byte\n");
  return 0;
}

int list_folder_patch(const std::string& name, platform::File& file, std::uint64_t at) {
  const Bytes payload = read_payload(file, at);
  std::vector<FolderEntry> entries;
  std::string anchor;
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries, &anchor);
  if (at == 0) {
    std::printf("%s is a plain folder patch, not a patcher\n", name.c_str());
  } else {
    std::printf("folder patch at offset %llu\n", static_cast<unsigned long long>(at));
  }
  // A damaged payload is listed as a defect with exit status 1 rather than thrown.
  if (!outcome.ok()) {
    std::printf("defect: %s\n", patch::folder_outcome_text(outcome, entries).c_str());
    return 1;
  }
  std::uint64_t size = 0;
  // The 8-byte size field is little-endian. Reading from byte 7 down shifts the last byte highest;
  // for example, 10 00 00 00 00 00 00 00 gives 16.
  for (int k = 7; k >= 0; --k) size = size << 8 | payload[patch::folder_field::PAYLOAD_SIZE + k];
  std::printf("%s, %s\n%s", counted(size, "byte", "bytes").c_str(), entries_line(entries, anchor).c_str(),
              tree_text(entries).c_str());
  const Tally t = tally(entries);
  std::printf("totals: %s; BPS patches %s, added files %s\n", actions_text(t).c_str(),
              counted(t.patch_bytes, "byte", "bytes").c_str(), counted(t.added_bytes, "byte", "bytes").c_str());
  // A plain folder patch has no stub, certificate table or signature to list.
  if (at == 0) return 0;
  // The certificate table is judged against the payload's own range [at, at + size).
  const patch::CertificateVerdict verdict = certificate_verdict_of(file, at, at + size);
  const std::string overlap = certificate_overlap_text(verdict, at, at + size);
  if (range_over_patch(verdict)) {
    std::fputs(overlap.c_str(), stdout);
    return 1;
  }
  // `head` is everything before the payload: the stub's image. placed reads any byte beyond it
  // from the file.
  Bytes head(static_cast<std::size_t>(at));
  file.read_some_at(0, head.data(), head.size());
  PatchPlace place = placed(head, file, name);
  // Overlap text not covering the patch is printed only after the place is found, so a damaged
  // signature is reported first, and it still fails the listing.
  if (!overlap.empty()) {
    std::fputs(overlap.c_str(), stdout);
    return 1;
  }
  // The alignment is the gap between the payload's end and the signature. For example, at 1000
  // with size 500 and the signature at 1504, it is 4.
  if (place.signature) place.alignment = place.signature->offset - (at + size);
  std::fputs(signature_line(place).c_str(), stdout);
  list_image(name, head);
  return 0;
}

// The payload is read and checked, and the output folder checked, before anything is written.
// Parts are built under the partial name and then renamed, so the output either appears whole or
// not at all.
int extract_folder_patch(const std::string& name, platform::File& file, std::uint64_t at, const std::string& output) {
  const Bytes payload = read_payload(file, at);
  std::vector<FolderEntry> entries;
  const patch::FolderOutcome outcome = patch::read_folder_payload(payload, entries);
  if (!outcome.ok()) {
    throw ToolError("\"" + name + "\": its folder patch is damaged: " + patch::folder_outcome_text(outcome, entries));
  }
  check_output_folder(output);
  const fs::path target = path_of(output);
  const fs::path partial = path_of(tools::partial_name(output));
  std::error_code ec;
  // symlink_status counts even a dangling link at the partial name as present.
  if (fs::exists(fs::symlink_status(partial, ec))) {
    throw ToolError("\"" + utf8_of(partial) + "\" is there already: make-patcher puts the parts together there; " +
                    "remove it first");
  }
  try {
    write_parts(partial, payload, entries);
    // A target that exists was found empty by check_output_folder. It is removed so the rename can
    // take its name.
    if (fs::is_directory(target, ec)) fs::remove(target);  // empty: checked above
    fs::rename(partial, target);
  } catch (...) {
    // On any failure the partial folder is removed, ignoring errors through `ec`, and the
    // exception goes on.
    fs::remove_all(partial, ec);
    throw;
  }
  const Tally t = tally(entries);
  std::printf("wrote %s: %s, %s, %s (the folder patch at offset %llu of %s)\n", output.c_str(),
              counted(t.changed, "changed file's patch", "changed files' patches").c_str(),
              counted(t.added, "added file", "added files").c_str(),
              counted(t.removed, "removed file listed", "removed files listed").c_str(),
              static_cast<unsigned long long>(at), name.c_str());
  return 0;
}

}  // namespace authoring
