// Reads make-xm's text description into a Module. Line based: a statement
// per line, pattern rows under their `pattern`, instrument details under
// their `instrument`. Errors name the line.
#include "xm_description.hpp"

#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace xmwriter {

namespace {

// One statement's tokens together with its 1-based line number, which every error message raised
// for the statement carries through fail.
struct Line {
  int number;
  std::vector<std::string> tokens;
};

// Every parse error goes through here, so each DescriptionError message begins with "line N: ".
[[noreturn]] void fail(int line, const std::string& message) {
  throw DescriptionError("line " + std::to_string(line) + ": " + message);
}

// Gives the value 0..15 of a hex digit in either case, or -1, so callers can reject a character
// with one comparison.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into tokens: quoted strings (with \xNN, \\ and \" escapes)
// become one token holding the bytes, `|` is a token of its own, and `#` at
// the start of a token begins a comment (so C#4 stays a note).
std::vector<std::string> tokenize(std::string_view text, int line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '#') break;
    if (c == '|') { tokens.emplace_back("|"); ++i; continue; }
    std::string token;
    bool quoted = false;
    while (i < text.size()) {
      const char d = text[i];
      // Outside quotes, whitespace or `|` ends the token. Inside quotes both are kept, so a quoted
      // "a b" becomes one token.
      if (!quoted && (std::isspace(static_cast<unsigned char>(d)) || d == '|')) break;
      // Quotes toggle and are dropped, so they can cover part of a token: name="My Song" yields
      // the single token name=My Song.
      if (d == '"') { quoted = !quoted; ++i; continue; }
      if (quoted && d == '\\' && i + 1 < text.size()) {
        const char e = text[i + 1];
        // \x needs two hex digits after it. Example: \x41 pushes the byte 0x41 and skips four
        // characters, while \xZZ falls to the else branch and keeps only the 'x'.
        if (e == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
          token.push_back(static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
          i += 4;
        } else {
          token.push_back(e);
          i += 2;
        }
        continue;
      }
      token.push_back(d);
      ++i;
    }
    // Reaching the end of the line with a quote still open is an error rather than a silent token.
    if (quoted) fail(line, "unterminated quote");
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Accepts an optional sign, then decimal digits or 0x followed by hex digits. "0x" alone stays
// decimal and fails on the 'x'.
long long parse_number(const std::string& s, int line) {
  if (s.empty()) fail(line, "number expected");
  std::size_t pos = 0;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') negative = s[0] == '-', pos = 1;
  int base = 10;
  if (s.size() > pos + 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) base = 16, pos += 2;
  if (pos >= s.size()) fail(line, "bad number '" + s + "'");
  long long value = 0;
  for (; pos < s.size(); ++pos) {
    const int d = hex_digit(s[pos]);
    // hex_digit also accepts a..f, so this base test is what rejects them in decimal input such as
    // "12a".
    if (d < 0 || d >= base) fail(line, "bad number '" + s + "'");
    value = value * base + d;
    // Checked after every digit, so the magnitude stays at most 2^40 and never overflows long
    // long; callers narrow it further with ranged.
    if (value > (1LL << 40)) fail(line, "number too large '" + s + "'");
  }
  return negative ? -value : value;
}

// Both bounds are inclusive, and the error names the accepted range.
long long ranged(const std::string& s, int line, long long low, long long high) {
  const long long v = parse_number(s, line);
  if (v < low || v > high)
    fail(line, "'" + s + "' out of range " + std::to_string(low) + ".." + std::to_string(high));
  return v;
}

// The narrowing casts are exact because ranged has already bounded the value to the target type.
std::uint8_t u8(const std::string& s, int line) { return static_cast<std::uint8_t>(ranged(s, line, 0, 255)); }
std::uint16_t u16(const std::string& s, int line) { return static_cast<std::uint16_t>(ranged(s, line, 0, 65535)); }
std::uint32_t u32(const std::string& s, int line) {
  return static_cast<std::uint32_t>(ranged(s, line, 0, 0xFFFFFFFFLL));
}
std::int8_t s8(const std::string& s, int line) { return static_cast<std::int8_t>(ranged(s, line, -128, 127)); }

// Commas and underscores are only separators, so "12_34,56" gives the bytes 12 34 56. An empty
// string gives no bytes.
std::vector<std::uint8_t> parse_hex_bytes(const std::string& s, int line) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : s)
    if (c != ',' && c != '_') digits.push_back(c);
  // Odd counts are rejected before pairing, so digits[i + 1] is always in bounds.
  if (digits.size() % 2 != 0) fail(line, "odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) fail(line, "bad hex byte in '" + s + "'");
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// Always returns at least one part and keeps empty pieces: "a::b" split on ':' gives a, "", b, and
// "" gives one empty part.
std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// key=value options after a statement's positional arguments.
std::map<std::string, std::string> options(const Line& l, std::size_t from) {
  std::map<std::string, std::string> result;
  for (std::size_t i = from; i < l.tokens.size(); ++i) {
    const std::string& t = l.tokens[i];
    const std::size_t eq = t.find('=');
    // A token without '=' becomes a key with an empty value, which flags such as invert and
    // unpacked rely on. A repeated key keeps its last value.
    if (eq == std::string::npos) result[t] = "";
    else result[t.substr(0, eq)] = t.substr(eq + 1);
  }
  return result;
}

// True for a non-empty run of only '.' and '-', so "...", "--" and "-" all mark an unset field;
// the empty string does not.
bool is_empty_field(const std::string& t) {
  return !t.empty() && t.find_first_not_of(".-") == std::string::npos;
}

// Note names: C-4, C#4, ... (C-0 is 1, B-7 is 96); --- or ... none;
// OFF, === or ^^^ key off; nNN a raw note byte.
std::uint8_t parse_note(const std::string& t, int line) {
  if (is_empty_field(t)) return 0;
  // Key off is 97, one past B-7.
  if (t == "OFF" || t == "off" || t == "===" || t == "^^^") return 97;
  // nNN skips name parsing and allows any byte 0..255.
  if (t.size() >= 2 && (t[0] == 'n' || t[0] == 'N') && std::isdigit(static_cast<unsigned char>(t[1])))
    return u8(t.substr(1), line);
  static const std::map<char, int> semitones = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                {'G', 7}, {'A', 9}, {'B', 11}};
  if (t.size() != 3) fail(line, "bad note '" + t + "'");
  const auto it = semitones.find(static_cast<char>(std::toupper(static_cast<unsigned char>(t[0]))));
  if (it == semitones.end() || (t[1] != '-' && t[1] != '#') || t[2] < '0' || t[2] > '7')
    fail(line, "bad note '" + t + "'");
  // Worked values: C#4 is 4*12 + 0 + 1 + 1 = 50, A-4 is 48 + 9 + 1 = 58, and B-7 is 84 + 11 + 1 =
  // 96.
  const int note = (t[2] - '0') * 12 + it->second + (t[1] == '#' ? 1 : 0) + 1;
  // Only B#7, which is 97, passes the checks above yet exceeds 96.
  if (note > 96) fail(line, "note '" + t + "' above B-7");
  return static_cast<std::uint8_t>(note);
}

// A note given as a name (C-4) or a 0-based index (0..95), for sample maps.
int parse_map_note(const std::string& t, int line) {
  // A leading digit means a plain 0-based index. Otherwise the name is turned into 1..96 and
  // shifted down by one, so C-4 (49) becomes 48.
  if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) return static_cast<int>(ranged(t, line, 0, 95));
  const int n = parse_note(t, line);
  // Rejects names that parse_note maps to 0 or 97, such as --- or OFF, and nNN values outside
  // 1..96.
  if (n < 1 || n > 96) fail(line, "bad note '" + t + "'");
  return n - 1;
}

// Exactly two hex digits are required, e.g. "1F" gives 31; placeholders give 0.
std::uint8_t parse_hex_field(const std::string& t, int line) {
  if (is_empty_field(t)) return 0;
  if (t.size() != 2 || hex_digit(t[0]) < 0 || hex_digit(t[1]) < 0) fail(line, "bad hex field '" + t + "'");
  return static_cast<std::uint8_t>(hex_digit(t[0]) * 16 + hex_digit(t[1]));
}

// The effect character maps 0-9 to 0..9 and A-Z to 10..35, so "F06" sets effect 15 with param
// 0x06. A placeholder leaves both fields as they were.
void parse_effect(const std::string& t, int line, Cell& cell) {
  if (is_empty_field(t)) return;
  if (t.size() != 3) fail(line, "bad effect '" + t + "'");
  const char e = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (e >= '0' && e <= '9') cell.effect = static_cast<std::uint8_t>(e - '0');
  else if (e >= 'A' && e <= 'Z') cell.effect = static_cast<std::uint8_t>(e - 'A' + 10);
  else fail(line, "bad effect '" + t + "'");
  // The last two characters go through parse_hex_field, so "F.." sets the effect with param 0.
  cell.param = parse_hex_field(t.substr(1), line);
}

// Fields are positional and may be left off from the right; fields that are missing keep Cell's
// defaults.
Cell parse_cell(const std::vector<std::string>& tokens, int line) {
  if (tokens.size() > 4) fail(line, "a cell has at most note, instrument, volume and effect");
  Cell cell;
  if (tokens.size() > 0) cell.note = parse_note(tokens[0], line);
  if (tokens.size() > 1) cell.instrument = parse_hex_field(tokens[1], line);
  if (tokens.size() > 2) cell.volume = parse_hex_field(tokens[2], line);
  if (tokens.size() > 3) parse_effect(tokens[3], line, cell);
  return cell;
}

void parse_envelope(const Line& l, Envelope& e) {
  // Starts from a fresh Envelope, so a second envelope line for the same instrument replaces the
  // first instead of adding to it.
  e = Envelope{};
  for (std::size_t i = 1; i < l.tokens.size(); ++i) {
    const std::string& t = l.tokens[i];
    const std::size_t eq = t.find('=');
    const std::string key = eq == std::string::npos ? t : t.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : t.substr(eq + 1);
    if (key == "off") {
      e.on = false;
    } else if (key == "sustain") {
      e.sustain = static_cast<int>(ranged(value, l.number, 0, 255));
    } else if (key == "loop") {
      auto parts = split(value, ':');
      if (parts.size() != 2) fail(l.number, "loop=START:END expected");
      e.loop_start = static_cast<int>(ranged(parts[0], l.number, 0, 255));
      e.loop_end = static_cast<int>(ranged(parts[1], l.number, 0, 255));
    } else if (key == "type") {
      e.type = u8(value, l.number);
    } else if (key == "count") {
      e.count = u8(value, l.number);
    } else if (eq == std::string::npos && t.find(':') != std::string::npos) {
      auto parts = split(t, ':');
      if (parts.size() != 2) fail(l.number, "envelope point TICK:VALUE expected");
      e.points.push_back({u16(parts[0], l.number), u16(parts[1], l.number)});
    } else {
      fail(l.number, "unknown envelope item '" + t + "'");
    }
  }
  // The count is checked after all items are read, so points beyond twelve are reported for the
  // whole line.
  if (e.points.size() > 12) fail(l.number, "at most 12 envelope points");
}

// Builds length values of one wave shape, where period is measured in values and the phase is i %
// period.
std::vector<std::int32_t> synthesise(const std::string& wave, std::uint32_t length, std::uint32_t period,
                                     std::int32_t amplitude, std::uint32_t seed, int line) {
  std::vector<std::int32_t> values(length);
  if (period == 0) fail(line, "period must not be 0");
  std::uint32_t state = seed;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t phase = i % period;
    std::int32_t v = 0;
    if (wave == "square") {
      // The first half of each period is +amplitude and the rest is -amplitude. With period 1,
      // period / 2 is 0, so every value is -amplitude.
      v = phase < period / 2 ? amplitude : -amplitude;
    } else if (wave == "saw") {
      // Rises from -amplitude. With amplitude 64 and period 32, phase 16 gives -64 + 2*64*16/32 =
      // 0.
      v = static_cast<std::int32_t>(-amplitude + (2LL * amplitude * phase) / period);
    } else if (wave == "triangle") {
      // half is at least 1, so a period of 1 never divides by zero.
      const long long half = period / 2 ? period / 2 : 1;
      // Example: with period 32, half is 16; phase 20 gives up 12 and, with amplitude 64, -64 +
      // 128*12/16 = 32.
      const long long up = phase < half ? phase : period - phase;
      v = static_cast<std::int32_t>(-amplitude + (2LL * amplitude * up) / half);
    } else if (wave == "sine") {
      v = static_cast<std::int32_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * phase / period)));
    } else if (wave == "noise") {
      // A linear congruential step on unsigned 32-bit state that wraps modulo 2^32, so the same
      // seed always gives the same noise.
      state = state * 1664525u + 1013904223u;
      // Taking the shifted state modulo 2*amplitude+1 and subtracting amplitude keeps v within
      // -amplitude..amplitude; amplitude 0 gives 0.
      v = static_cast<std::int32_t>(static_cast<long long>(state >> 8) % (2LL * amplitude + 1) - amplitude);
    } else if (wave == "silence") {
      v = 0;
    } else {
      fail(line, "unknown wave '" + wave + "'");
    }
    values[i] = v;
  }
  return values;
}

// Reads one sample line entirely from key=value options; token 0 is the keyword itself.
Sample parse_sample(const Line& l) {
  const int n = l.number;
  const auto opts = options(l, 1);
  static const char* known[] = {"name", "wave", "values", "length", "period", "amplitude", "bits", "loop",
                                "loop_start", "loop_length", "volume", "finetune", "panning", "relnote",
                                "pack", "table", "seed", "invert", "length_bytes", "loop_start_bytes",
                                "loop_length_bytes", "type", "reserved", "data"};
  // Every key is checked against the list before any is used, so a misspelt option fails instead
  // of being ignored.
  for (const auto& [key, value] : opts) {
    bool found = false;
    for (const char* k : known) found = found || key == k;
    if (!found) fail(n, "unknown sample option '" + key + "'");
  }
  // Returns a pointer into opts, or null when the key is absent, so presence and value are tested
  // together.
  auto get = [&](const char* key) -> const std::string* {
    auto it = opts.find(key);
    return it == opts.end() ? nullptr : &it->second;
  };
  Sample s;
  if (auto v = get("name")) s.name = *v;
  // bits is read first because the value limit below depends on it.
  if (auto v = get("bits")) {
    const long long bits = parse_number(*v, n);
    if (bits != 8 && bits != 16) fail(n, "bits must be 8 or 16");
    s.is_16bit = bits == 16;
  }
  // The limit is 127 for 8-bit and 32767 for 16-bit, and values may range over -limit-1..limit.
  const long long limit = s.is_16bit ? 32767 : 127;
  // Explicit comma-separated values, e.g. values=0,64,-64, take the place of every wave option.
  if (auto v = get("values")) {
    for (const std::string& part : split(*v, ','))
      s.values.push_back(static_cast<std::int32_t>(ranged(part, n, -limit - 1, limit)));
  } else {
    // Without options: 256 values of a square wave with period 32, an amplitude of half the range
    // (64 or 16384) and seed 1.
    const std::uint32_t length = get("length") ? u32(*get("length"), n) : 256;
    if (length > (1u << 24)) fail(n, "length above 16777216 samples");
    const std::uint32_t period = get("period") ? u32(*get("period"), n) : 32;
    const std::int32_t amplitude = static_cast<std::int32_t>(
        get("amplitude") ? ranged(*get("amplitude"), n, 0, limit) : (limit + 1) / 2);
    const std::uint32_t seed = get("seed") ? u32(*get("seed"), n) : 1;
    s.values = synthesise(get("wave") ? *get("wave") : "square", length, period, amplitude, seed, n);
  }
  if (get("invert"))
    for (auto& v : s.values) v = v == -limit - 1 ? limit : -v;
  // Loop positions are counted in values, after synthesis and inversion.
  const std::uint32_t length = static_cast<std::uint32_t>(s.values.size());
  if (auto v = get("loop")) {
    auto parts = split(*v, ':');
    // The kind may be a name or a number 0..3. parts[0] always exists because split never returns
    // an empty list.
    const std::string& kind = parts[0];
    if (kind == "none") s.loop_kind = 0;
    else if (kind == "forward") s.loop_kind = 1;
    else if (kind == "pingpong") s.loop_kind = 2;
    else s.loop_kind = static_cast<std::uint8_t>(ranged(kind, n, 0, 3));
    if (parts.size() == 3) {
      s.loop_start = u32(parts[1], n);
      s.loop_length = u32(parts[2], n);
    } else if (parts.size() == 1) {
      s.loop_start = 0;
      // loop=forward on its own loops the whole sample, while loop=none on its own sets both start
      // and length to 0.
      s.loop_length = s.loop_kind ? length : 0;
    } else {
      fail(n, "loop=KIND or loop=KIND:START:LENGTH expected");
    }
  }
  // These are applied after loop=, so they override the positions it set.
  if (auto v = get("loop_start")) s.loop_start = u32(*v, n);
  if (auto v = get("loop_length")) s.loop_length = u32(*v, n);
  if (auto v = get("volume")) s.volume = u8(*v, n);
  if (auto v = get("finetune")) s.finetune = s8(*v, n);
  if (auto v = get("panning")) s.panning = u8(*v, n);
  if (auto v = get("relnote")) s.relative_note = s8(*v, n);
  if (auto v = get("pack")) {
    if (*v != "adpcm") fail(n, "pack=adpcm is the only packing");
    // ADPCM packing needs 8-bit data, so pack=adpcm cannot appear together with bits=16.
    if (s.is_16bit) fail(n, "4-bit packing is for 8-bit samples");
    s.adpcm = true;
  }
  if (auto v = get("table")) {
    auto parts = split(*v, ',');
    if (parts.size() != 16) fail(n, "table needs 16 values");
    // Sixteen signed byte steps used by the ADPCM encoder.
    for (std::size_t i = 0; i < 16; ++i) s.adpcm_table[i] = s8(parts[i], n);
  }
  // These options set stored header fields or the data bytes directly instead of deriving them
  // from the values.
  if (auto v = get("length_bytes")) s.length_bytes = u32(*v, n);
  if (auto v = get("loop_start_bytes")) s.loop_start_bytes = u32(*v, n);
  if (auto v = get("loop_length_bytes")) s.loop_length_bytes = u32(*v, n);
  if (auto v = get("type")) s.type = u8(*v, n);
  if (auto v = get("reserved")) s.reserved = u8(*v, n);
  if (auto v = get("data")) s.raw_data = parse_hex_bytes(*v, n);
  return s;
}

// Walks the text line by line, keeping the current section and the index of the last pattern or
// instrument so that detail lines attach to it.
class Parser {
 public:
  Module run(std::string_view text) {
    int number = 0;
    std::size_t start = 0;
    // `<=` lets the last line be read even without a trailing newline. Text ending in '\n' yields
    // one extra empty line, which is skipped.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      // Numbering counts blank and comment-only lines too, so error numbers match the text.
      Line line{number, tokenize(text.substr(start, end - start), number)};
      if (!line.tokens.empty()) statement(line);
      start = end + 1;
    }
    return module_;
  }

 private:
  // song applies before any pattern or instrument line. After that, the header seen last decides
  // how statements that are not song keywords are read.
  enum class Section { song, pattern, instrument };

  // Song-wide keywords are matched first in every section, so a pattern row cannot begin with a
  // token such as name or speed.
  void statement(const Line& l) {
    const std::string& key = l.tokens[0];
    const int n = l.number;
    // Fails naming the keyword instead of reading past the end of the tokens.
    auto arg = [&](std::size_t i) -> const std::string& {
      if (i >= l.tokens.size()) fail(n, "'" + key + "' needs more arguments");
      return l.tokens[i];
    };
    if (key == "name") module_.name = arg(1);
    else if (key == "tracker") module_.tracker = arg(1);
    else if (key == "channels") {
      // A pattern sizes its cell grid by the channel count when it is declared, so the count must
      // be settled before then.
      if (!module_.patterns.empty()) fail(n, "'channels' must come before the first pattern");
      module_.channels = static_cast<std::uint16_t>(ranged(arg(1), n, 1, 256));
    } else if (key == "speed") module_.speed = u16(arg(1), n);
    else if (key == "bpm") module_.bpm = u16(arg(1), n);
    else if (key == "restart") module_.restart = u16(arg(1), n);
    else if (key == "frequencies") {
      // linear sets bit 0 of flags and amiga clears it, leaving the other bits alone. A later
      // flags line replaces the whole value.
      if (arg(1) == "linear") module_.flags |= 1;
      else if (arg(1) == "amiga") module_.flags &= ~1;
      else fail(n, "frequencies linear or amiga");
    } else if (key == "flags") module_.flags = u16(arg(1), n);
    else if (key == "version") module_.version = u16(arg(1), n);
    else if (key == "orders") {
      // A second orders line replaces the first; the limit of 256 is checked after collecting.
      module_.orders.clear();
      for (std::size_t i = 1; i < l.tokens.size(); ++i) module_.orders.push_back(u8(l.tokens[i], n));
      if (module_.orders.size() > 256) fail(n, "at most 256 orders");
    } else if (key == "song_length") module_.song_length = u16(arg(1), n);
    else if (key == "header_size") module_.header_size = u32(arg(1), n);
    else if (key == "channel_field") module_.channel_field = u16(arg(1), n);
    else if (key == "pattern_count") module_.pattern_count = u16(arg(1), n);
    else if (key == "instrument_count") module_.instrument_count = u16(arg(1), n);
    else if (key == "append") {
      // Every token's bytes go onto the end of tail in order, and successive append lines keep
      // adding.
      for (std::size_t i = 1; i < l.tokens.size(); ++i) {
        auto bytes = parse_hex_bytes(l.tokens[i], n);
        module_.tail.insert(module_.tail.end(), bytes.begin(), bytes.end());
      }
    } else if (key == "truncate") module_.truncate = u32(arg(1), n);
    else if (key == "poke") {
      // The offset may be up to 2^28, and the remaining tokens give the bytes. Pokes accumulate in
      // the order written.
      const std::size_t offset = static_cast<std::size_t>(ranged(arg(1), n, 0, 1 << 28));
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 2; i < l.tokens.size(); ++i) {
        auto more = parse_hex_bytes(l.tokens[i], n);
        bytes.insert(bytes.end(), more.begin(), more.end());
      }
      module_.pokes.emplace_back(offset, std::move(bytes));
    }
    else if (key == "pattern") pattern(l);
    else if (key == "instrument") instrument(l);
    else if (section_ == Section::instrument && instrument_statement(l)) {
    } else if (section_ == Section::pattern) row(l);
    else fail(n, "unknown statement '" + key + "'");
  }

  // Patterns are numbered 0..255. Lower numbers not yet declared are created as default patterns,
  // and declaring a number again resets it.
  void pattern(const Line& l) {
    const int n = l.number;
    if (l.tokens.size() < 2) fail(n, "pattern NUMBER expected");
    const std::size_t index = static_cast<std::size_t>(ranged(l.tokens[1], n, 0, 255));
    if (module_.patterns.size() <= index) module_.patterns.resize(index + 1);
    Pattern& p = module_.patterns[index];
    p = Pattern{};
    // options returns a std::map, so keys are visited in sorted order; all of them are read before
    // the grid is sized.
    for (const auto& [key, value] : options(l, 2)) {
      if (key == "rows") p.rows = u16(value, n);
      else if (key == "header_length") p.header_length = u32(value, n);
      else if (key == "packed_size") p.packed_size = u16(value, n);
      else if (key == "packing_type") p.packing_type = u8(value, n);
      else if (key == "raw") p.raw_data = parse_hex_bytes(value, n);
      else if (key == "unpacked") p.unpacked = true;
      else fail(n, "unknown pattern option '" + key + "'");
    }
    // The grid is row-major: cell (row, channel) sits at row*channels + channel, and every cell
    // starts as Cell{}.
    p.cells.assign(static_cast<std::size_t>(p.rows) * module_.channels, Cell{});
    section_ = Section::pattern;
    current_ = index;
    // Unlabelled rows fill from row 0 upward.
    next_row_ = 0;
  }

  // A row line is an optional "N:" label followed by cells separated by "|", each cell having up
  // to four tokens.
  void row(const Line& l) {
    const int n = l.number;
    Pattern& p = module_.patterns[current_];
    std::size_t i = 0;
    std::uint32_t row = next_row_;
    const std::string& first = l.tokens[0];
    // A label needs at least one character before the colon. "12:" sets row 12, and an unlabelled
    // line after it goes to row 13.
    if (first.size() > 1 && first.back() == ':') {
      row = static_cast<std::uint32_t>(ranged(first.substr(0, first.size() - 1), n, 0, 65535));
      i = 1;
    }
    // The row must lie inside the rows the pattern declared.
    if (row >= p.rows) fail(n, "row " + std::to_string(row) + " beyond the pattern's " + std::to_string(p.rows));
    std::uint32_t channel = 0;
    std::vector<std::string> cell;
    // Stores the collected tokens as the next channel's cell. Nothing collected between two bars
    // stores a default cell.
    auto flush = [&] {
      if (channel >= module_.channels) fail(n, "more cells than channels");
      p.cells[static_cast<std::size_t>(row) * module_.channels + channel] = parse_cell(cell, n);
      cell.clear();
      ++channel;
    };
    for (; i < l.tokens.size(); ++i) {
      if (l.tokens[i] == "|") flush();
      else cell.push_back(l.tokens[i]);
    }
    // A last cell without a closing bar is still stored. Channels the line does not reach keep
    // their earlier contents.
    if (!cell.empty()) flush();
    // Counting continues from this row even when it was labelled.
    next_row_ = row + 1;
  }

  // Instruments are numbered 1..255 and stored at index number-1. Lower numbers not yet declared
  // are created as defaults, and declaring a number again resets it.
  void instrument(const Line& l) {
    const int n = l.number;
    if (l.tokens.size() < 2) fail(n, "instrument NUMBER expected");
    const std::size_t number = static_cast<std::size_t>(ranged(l.tokens[1], n, 1, 255));
    if (module_.instruments.size() < number) module_.instruments.resize(number);
    Instrument& in = module_.instruments[number - 1];
    in = Instrument{};
    std::size_t from = 2;
    // A third token without '=' is taken as the name, and the options then start after it.
    if (l.tokens.size() > 2 && l.tokens[2].find('=') == std::string::npos) in.name = l.tokens[2], from = 3;
    for (const auto& [key, value] : options(l, from)) {
      if (key == "header_size") in.header_size = u32(value, n);
      else if (key == "sample_header_size") in.sample_header_size = u32(value, n);
      else if (key == "sample_count") in.sample_count = u16(value, n);
      else if (key == "type") in.type = u8(value, n);
      else fail(n, "unknown instrument option '" + key + "'");
    }
    section_ = Section::instrument;
    current_ = number - 1;
  }

  // Returns false for keys it does not handle, so statement can report them as unknown.
  bool instrument_statement(const Line& l) {
    Instrument& in = module_.instruments[current_];
    const std::string& key = l.tokens[0];
    const int n = l.number;
    auto arg = [&](std::size_t i) -> const std::string& {
      if (i >= l.tokens.size()) fail(n, "'" + key + "' needs more arguments");
      return l.tokens[i];
    };
    if (key == "vibrato") {
      // The four bytes come in the order type, sweep, depth, rate.
      in.vibrato_type = u8(arg(1), n);
      in.vibrato_sweep = u8(arg(2), n);
      in.vibrato_depth = u8(arg(3), n);
      in.vibrato_rate = u8(arg(4), n);
    } else if (key == "fadeout") {
      in.fadeout = u16(arg(1), n);
    } else if (key == "volume_envelope") {
      parse_envelope(l, in.volume_envelope);
    } else if (key == "panning_envelope") {
      parse_envelope(l, in.panning_envelope);
    } else if (key == "map") {
      const std::string& notes = arg(1);
      const std::uint8_t sample = u8(arg(2), n);
      // all covers 0..95. Otherwise a single note or LOW..HIGH is used: map C-4..B-4 3 sets
      // entries 48..59 to sample 3. If low exceeds high, nothing is set.
      int low = 0, high = 95;
      if (notes != "all") {
        const std::size_t dots = notes.find("..");
        low = parse_map_note(notes.substr(0, dots), n);
        high = dots == std::string::npos ? low : parse_map_note(notes.substr(dots + 2), n);
      }
      for (int k = low; k <= high; ++k) in.sample_map[static_cast<std::size_t>(k)] = sample;
    } else if (key == "sample") {
      // Samples are appended in the order written, which is the order in which the writer stores
      // their headers and data.
      in.samples.push_back(parse_sample(l));
    } else {
      return false;
    }
    return true;
  }

  // The result, built up statement by statement and returned by run.
  Module module_;
  Section section_ = Section::song;
  // An index into patterns or instruments, depending on section_.
  std::size_t current_ = 0;
  // The row used by the next unlabelled row line.
  std::uint32_t next_row_ = 0;
};

}  // namespace

// Each call uses a fresh Parser, so no state carries over between descriptions.
Module parse_description(std::string_view text) { return Parser().run(text); }

}  // namespace xmwriter
