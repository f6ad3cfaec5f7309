#include "app/info_panel.hpp"

#include <exception>

#include "patch/stub_contract.hpp"
#include "patch/creation_date.hpp"
#include "patch/embedded_patch.hpp"
#include "platform/files.hpp"
#include "platform/resources.hpp"
#include "platform/utf8.hpp"

namespace app {
namespace {

// Windows-1251 bytes 0x80..0xBF as Unicode code points; 0xC0..0xFF are the
// Russian letters А..я, U+0410..U+044F, in order.
constexpr char16_t CP1251_HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98 (0x98 unassigned)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The whole file, from its start to its end, as raw bytes.
std::string read_whole_file(const std::string& path) {
  platform::File file = platform::File::open_existing(path, platform::File::Access::read_only);
  std::string bytes;
  char chunk[16 * 1024];
  while (std::size_t got = file.read_some(chunk, sizeof chunk)) bytes.append(chunk, got);
  file.close();
  return bytes;
}

}  // namespace

std::string program_name_of(const std::string& program_path) {
  std::string name = patch::file_name_of(program_path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string info_file_name(const std::string& program_path) { return program_name_of(program_path) + ".txt"; }

std::string music_file_name(const std::string& program_path) { return program_name_of(program_path) + ".xm"; }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8_sequence_at(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string windows1251_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else if (b < 0xC0)
      platform::append_utf8(out, CP1251_HIGH[b - 0x80]);
    else
      platform::append_utf8(out, 0x0410 + (b - 0xC0));
  }
  return out;
}

std::string sanitized_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8_sequence_at(bytes, at);
    if (length == 0) {
      platform::append_utf8(out, 0xFFFD);
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string panel_text_of(std::string_view file_bytes) {
  std::string_view text = file_bytes.substr(0, file_bytes.find('\0'));
  if (text.starts_with(UTF8_BOM)) return sanitized_utf8(text.substr(UTF8_BOM.size()));
  // Plain ASCII reads the same either way; only text with multi-byte
  // sequences that are all well-formed is taken for UTF-8. Windows-1251
  // Russian text is practically never valid UTF-8.
  if (is_valid_utf8(text)) return std::string(text);
  return windows1251_to_utf8(text);
}

std::string generated_info_lines(const std::string& program_path, const patch::Texts& t) {
  // The size as the directory entry gives it, read as a signed 32-bit number
  // (a file of 2 GiB and more shows a negative size); 0 without an entry.
  std::int32_t size = 0;
  if (auto bytes = platform::file_size(program_path))
    size = static_cast<std::int32_t>(static_cast<std::uint32_t>(*bytes & 0xFFFFFFFFu));
  using patch::Text;
  return t[Text::info_maker] + t[Text::info_parameters] +
         patch::filled(t[Text::info_date], {{"date", patch::patch_creation_date()}}) +
         patch::filled(t[Text::info_size], {{"size", std::to_string(size)}}) +
         patch::filled(t[Text::info_name], {{"name", program_name_of(program_path)}});
}

InfoPanelText startup_info_text(const std::string& program_path, const patch::Texts& texts) {
  InfoPanelText panel;
  std::string info_file = info_file_name(program_path);
  panel.info_file_found = platform::file_exists(info_file) ? 1 : 0;
  // Whether or not the file was found, it is read; any error on the way is
  // dropped and the panel keeps what it then holds.
  try {
    panel.info_text = read_whole_file(info_file);
    panel.panel_text = panel_text_of(panel.info_text);
  } catch (const std::exception&) {
  }
  if (panel.info_file_found == 0) {
    // Without the file, the text embedded in the program stands in for the
    // generated lines; a program without one shows them as always.
    const platform::RawResource embedded = platform::find_raw_resource(nullptr, patch::EMBEDDED_TEXT_RESOURCE);
    if (embedded.data != nullptr)
      panel.panel_text += panel_text_of(std::string_view(static_cast<const char*>(embedded.data), embedded.size));
    else
      panel.panel_text += generated_info_lines(program_path, texts);
  }
  return panel;
}

std::string first_status_text(const patch::Texts& texts) { return texts[patch::Text::status_waiting]; }

std::string forum_address() { return std::string(MAKER_SITE) + "/forum/"; }

std::string about_text(const patch::Texts& texts) {
  return patch::filled(texts[patch::Text::about_text], {{"site", MAKER_SITE}, {"forum", forum_address()}});
}

}  // namespace app
