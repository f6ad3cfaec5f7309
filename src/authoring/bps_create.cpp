// Creating a BPS patch: the writer, the matcher, and the files behind them.
#include "authoring/bps_create.hpp"

#include "platform/mapped_file.hpp"

namespace authoring {

BpsCreated create_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                      const BpsSink& sink, const BpsOptions& options, const BpsCreateProgress& progress) {
  // The writer gets both sizes and the metadata before matching starts. The checksums that
  // match_pair computes while it matches go to finish afterwards.
  BpsWriter out(sink, source.size(), target.size(), options.metadata);
  BpsChecksums sums = match_pair(source, target, out, options.match, progress);
  out.finish(sums.source_crc, sums.target_crc);
  return BpsCreated{out.patch_size(), sums.source_crc, sums.target_crc, out.patch_crc(), out.counts()};
}

std::vector<std::uint8_t> create_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                                     const BpsOptions& options, const BpsCreateProgress& progress) {
  std::vector<std::uint8_t> patch;
  // Each chunk handed to the sink is appended to the vector. The summary the streaming overload
  // returns is dropped.
  create_bps(source, target, [&](std::span<const std::uint8_t> bytes) { patch.insert(patch.end(), bytes.begin(), bytes.end()); },
             options, progress);
  return patch;
}

BpsCreated create_bps_from_files(std::string_view source_path, std::string_view target_path,
                                 const BpsSink& sink, const BpsOptions& options, const BpsCreateProgress& progress) {
  // Both mappings stay open until create_bps returns, because the spans it reads point into them.
  // Open throws platform::IoError when a file cannot be opened or mapped.
  platform::MappedFile source = platform::MappedFile::open(source_path);
  platform::MappedFile target = platform::MappedFile::open(target_path);
  return create_bps(source.bytes(), target.bytes(), sink, options, progress);
}

}  // namespace authoring
