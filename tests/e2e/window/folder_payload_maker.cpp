// The folder scenarios' helper: writes a hostile folder payload, one that
// make-patcher never makes, for the patcher to refuse.
//
//   folder-payload-maker --added <out> <anchor> <path> <contents> [<path> <contents>]...
//       a payload of added files laid out as given, past every check of the
//       names; its CRC-32 is right
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/folder_payload_writer.hpp"
#include "patch/crc32.hpp"

namespace {

int written(const std::string& out, const std::vector<std::uint8_t>& payload) {
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  if (file.good()) return 0;
  std::fprintf(stderr, "folder-payload-maker: cannot write %s\n", out.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 5 && args[0] == "--added" && (args.size() - 3) % 2 == 0) {
    std::vector<authoring::FolderPayloadEntry> entries;
    for (std::size_t k = 3; k < args.size(); k += 2) {
      authoring::FolderPayloadEntry e;
      e.entry.action = patch::FolderAction::add;
      e.entry.path = args[k];
      e.data.assign(args[k + 1].begin(), args[k + 1].end());
      e.entry.after = {e.data.size(), patch::crc32(0, e.data.data(), e.data.size())};
      entries.push_back(std::move(e));
    }
    return written(args[1], authoring::encode_folder_payload(std::move(entries), args[2]));
  }
  std::fprintf(stderr, "usage: folder-payload-maker --added <out> <anchor> <path> <contents>...\n");
  return 2;
}
