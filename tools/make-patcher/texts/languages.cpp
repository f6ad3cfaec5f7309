/*
 * Builds, checks and packs the patcher's texts. The built-in tables come from patch::russian_texts
 * and from the English entries here. parse_strings reads an author's "key = text" file line by
 * line, unescapes each value, and runs it through text_problems and layout_problem, gathering
 * every fault before throwing one ToolError. strings_template writes the opposite direction: each
 * text is escaped by file_value in the forms unescaped reads. string_table_blocks packs a table
 * into 16-string blocks of counted UTF-16, and string_in_blocks and texts_of_blocks read such
 * blocks back into texts.
 */
#include "texts/languages.hpp"

#include <algorithm>
#include <set>

#include "patch/stub_contract.hpp"
#include "platform/utf8.hpp"
#include "texts/text_width.hpp"

namespace authoring {
namespace {

using patch::Text;

// One text of the English table; builtin_texts assigns it by its key, so the table's order need
// not follow Text's.
struct Entry {
  Text text;
  const char* value;
};

// English as an English-speaking user expects a small Windows tool to talk:
// title-case buttons, no exclamation marks on the status line, messages that
// say what happened and what to do.
const Entry ENGLISH[] = {
    {Text::choose_button, "Choose File..."},
    {Text::patch_button, "Apply Patch"},
    {Text::about_button, "About..."},
    {Text::backup_check, "Back up the file first"},
    {Text::status_waiting, "     Status: ready"},
    {Text::status_chosen, "     Status: file selected"},
    {Text::status_done, "     Status: done"},
    {Text::status_already_patched, "     Status: already patched"},
    {Text::status_error, "     Status: error"},
    {Text::dialog_filter, "All Files (*.*)|*.*"},
    {Text::dialog_title, "Select the original file"},
    {Text::no_file_chosen, "No file selected. Please choose the original file."},
    {Text::backup_made, "Backup saved as {backup}."},
    {Text::backup_not_made, "Could not create the backup copy {file}_backup."},
    {Text::copy_not_deleted, "Could not delete the temporary file {file}_backup."},
    {Text::operation_done, "The file was patched successfully."},
    {Text::already_patched, "{file} is already patched."},
    {Text::not_the_original,
     "{file} is not the file this patch was made for.\r\n\r\n"
     "Selected: {size} bytes, CRC32 {crc}\r\n"
     "Expected: {expected_size} bytes, CRC32 {expected_crc}\r\n\r\n"
     "The file will be kept beside it as a backup copy.\r\n"
     "Patch it anyway?"},
    {Text::result_wrong,
     "Error: after patching, {file} does not match the expected result.\r\n\r\n"
     "Result: {size} bytes, CRC32 {crc}\r\n"
     "Expected: {expected_size} bytes, CRC32 {expected_crc}\r\n\r\n"
     "{backup}"},
    {Text::result_wrong_backup, "The original file was backed up to {path}."},
    {Text::result_wrong_no_backup, "No backup copy was made."},
    {Text::info_maker, " This patch was made with Brackmoor Tarnwell.\r\n\r\n"},
    {Text::info_parameters, " Details:\r\n"},
    {Text::info_date, " Created: {date}\r\n"},
    {Text::info_size, " Size: {size} bytes\r\n"},
    {Text::info_name, " File name: {name}.exe"},
    {Text::about_text,
     "This patch was made with\r\nBrackmoor Tarnwell version " PATCHER_VERSION "\r\n\r\n"
     "Website: {site}\r\n"
     "Forum: {forum}"},
    {Text::backup_kept, "The original file is already kept in the backup copy {backup}; it was left as it is."},
    {Text::backup_not_made_ask, "Could not create the backup copy {file}_backup.\r\n\r\nPatch the file without a backup?"},
    {Text::write_failed,
     "Writing stopped part-way: {file} is only partly patched and is damaged.\r\n\r\n{backup}"},
    {Text::drop_many, "Drop only one file on the window."},
    {Text::drop_folder, "{file} is a folder. Please choose a file."},
    {Text::file_missing, "{file} was not found."},
    {Text::script_usage,
     "Usage: {program} --apply FILE [--backup] [--force]\r\n"
     "  --apply FILE  patch FILE without the window and the music\r\n"
     "  --backup      keep the file replaced as the backup FILE_backup\r\n"
     "                (or FILE_backup2 and on when that name is taken)\r\n"
     "  --force       answer Yes to the patcher's questions: patch a file that is not\r\n"
     "                the original (it is kept as a backup), or patch without a backup\r\n"
     "                when none can be made\r\n"
     "Exit codes: 0 patched; 1 failed; 2 bad usage;\r\n"
     "  3 already patched (nothing written);\r\n"
     "  4 not the original file (nothing written)"},
    {Text::script_not_forced, "{file} was not patched. To patch it anyway, add --force."},
    {Text::script_failed, "Error: {error}"},
    {Text::script_unchanged, "{file} was not changed."},
    {Text::status_checking, "     Checking: {percent}%"},
    {Text::status_writing, "     Writing: {percent}%"},
    {Text::patch_damaged, "The patch is damaged and cannot be applied.\r\n\r\n{file} was not changed."},
    {Text::patch_failed, "Error: {error}\r\n\r\n{file} was not patched and was not changed."},
    {Text::result_refused,
     "The patch does not fit {file}: the result is not what the patch makes.\r\n\r\n{file} was not changed."},
    {Text::not_replaced,
     "Could not replace {file} with the patched file: another program has it open, or it is read-only."
     "\r\n\r\n{file} was not changed."},
    {Text::folder_wrong_file, "{file} is not the file this patch asks for. Please choose {anchor}."},
    {Text::folder_already_patched, "The files in {folder} are already patched."},
    {Text::folder_not_original,
     "Some files in {folder} are not the ones this patch was made for:\r\n\r\n{files}\r\n\r\n"
     "The files the patch replaces or removes will be kept in the backup folder.\r\n"
     "Patch them anyway?"},
    {Text::folder_line_missing, "{file}: not found"},
    {Text::folder_line_wrong, "{file}: not the expected file"},
    {Text::folder_line_more, "...and {count} more"},
    {Text::folder_backup_made, "The original files were backed up to {folder}."},
    {Text::folder_result_refused,
     "The patch does not fit {file}: the result is not what the patch makes.\r\n\r\nNo file in {folder} was changed."},
    {Text::folder_failed, "Error: {error}\r\n\r\nFile: {file}\r\n\r\nNo file in {folder} was changed."},
    {Text::folder_failed_partly,
     "Error: {error}\r\n\r\nSome files could not be put back. Their originals are kept beside them:\r\n{files}"},
    {Text::folder_left_behind, "Could not delete these temporary files:\r\n{files}"},
    {Text::no_patch, "{program} carries no patch: it is the patcher program alone.\r\n\r\n{file} was not changed."},
    {Text::no_room,
     "Not enough room on the disk: {needed} bytes are needed, {free} are free.\r\n\r\n{file} was not changed."},
    {Text::folder_no_room,
     "Not enough room on the disk: {needed} bytes are needed, {free} are free.\r\n\r\nNo file in {folder} was changed."},
};

// A text's key in double quotes, the form every message about a key uses to name it.
std::string quoted_key(Text t) { return std::string("\"") + patch::text_key(t) + "\""; }

// Placeholder names as "{a}, {b}" in the set's sorted order, or "none" for an empty set; for
// example {"size", "file"} gives "{file}, {size}".
std::string words_list(const std::set<std::string>& words) {
  std::string list;
  for (const std::string& w : words) list += (list.empty() ? "{" : ", {") + w + "}";
  return list.empty() ? "none" : list;
}

// The text as a strings-file value: escapes for line breaks, tabs and
// backslashes; in double quotes when blanks at either end (or a quote there)
// would otherwise be lost.
std::string file_value(const std::string& text) {
  // v is built escaped first and quoted afterwards, so the quote test below looks at the escaped
  // ends.
  std::string v;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // Only a CR LF pair becomes \n, the window's line break, which unescaped turns back into CR
    // LF; for example a, CR, LF, b becomes the four characters a\nb.
    if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
      v += "\\n";
      ++k;
    } else if (c == '\t') {
      v += "\\t";
    } else if (c == '\\') {
      // A backslash is doubled so that a literal backslash-n in a text is not read back as a line
      // break.
      v += "\\\\";
    } else {
      v += c;
    }
  }
  // A blank or quote at either end is wrapped in double quotes, which parse_strings strips after
  // trimming; "     Status: ready" keeps its five leading blanks only because it is written
  // quoted.
  auto edge = [](char c) { return c == ' ' || c == '"'; };
  if (!v.empty() && (edge(v.front()) || edge(v.back()))) v = "\"" + v + "\"";
  return v;
}

// Drops blanks and tabs from both ends only; an all-blank view gives an empty string.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// "ru" returns the program's own table and "en" fills a fresh table from ENGLISH by key. Any other
// name, even a valid Windows id, gives nothing, which is how language_named tells built-in names
// apart.
std::optional<patch::Texts> builtin_texts(std::string_view language) {
  if (language == "ru") return patch::russian_texts();
  if (language != "en") return std::nullopt;
  patch::Texts texts;
  for (const Entry& e : ENGLISH) texts[e.text] = e.value;
  return texts;
}

// Only "en" gives 0x0409; every other name, "ru" included, gives 0x0419. language_named calls it
// only after builtin_texts has accepted the name.
std::uint16_t language_id(std::string_view language) { return language == "en" ? 0x0409 : 0x0419; }

std::optional<std::uint16_t> language_named(std::string_view name) {
  // A built-in name is tried first, so "en" and "ru" never reach the hex parse.
  if (builtin_texts(name)) return language_id(name);
  // Anything else must be exactly six characters: "0x" or "0X" and then four digits, which
  // four_hex_digits reads. "0x0407" has 0x007 in its low ten bits and passes; "0x0400" has 0 there
  // and is refused two lines down.
  if (name.size() != 6 || (name.substr(0, 2) != "0x" && name.substr(0, 2) != "0X")) return std::nullopt;
  const std::optional<std::uint16_t> id = four_hex_digits(name.substr(2));
  if (!id) return std::nullopt;
  // The low ten bits are the primary language: none names no language.
  if ((*id & 0x3FF) == 0) return std::nullopt;
  return id;
}

// An empty text or bad UTF-8 returns at once with that single problem, since the later checks
// would only mislead. Otherwise every problem found is listed, not just the first.
std::vector<std::string> text_problems(Text t, const std::string& text) {
  std::vector<std::string> problems;
  const patch::TextPlace& place = patch::text_place(t);
  if (text.empty()) {
    problems.push_back("is empty (a patcher shows its Russian text in place of an empty one)");
    return problems;
  }
  // The width is only used here to test for well-formed UTF-8; the pixel check belongs to
  // layout_problem.
  const std::optional<int> width = text_width(text);
  if (!width) {
    problems.push_back("is not well-formed UTF-8");
    return problems;
  }
  // expected holds the placeholder words of the Russian text for t, and found holds those of the
  // text as patch::backup_named gives it. Sets drop repeats, so a word used twice counts once.
  std::set<std::string> expected, found;
  for (std::string& w : patch::placeholders_in(patch::russian_texts()[t])) expected.insert(std::move(w));
  for (std::string& w : patch::placeholders_in(patch::backup_named(t, text))) found.insert(std::move(w));
  for (const std::string& w : expected) {
    // A missing word is forgiven when the place marks its words optional; an extra word (below) is
    // never forgiven.
    if (!found.count(w) && !place.words_optional) problems.push_back("lacks {" + w + "}, which the patcher fills in (this text takes " + words_list(expected) + ")");
  }
  for (const std::string& w : found) {
    if (!expected.count(w)) problems.push_back("has {" + w + "}, which the patcher does not fill in here (this text takes " + words_list(expected) + ")");
  }
  // find_first_of takes a CR or an LF on its own as a line break.
  if (place.one_line && text.find_first_of("\r\n") != std::string::npos) problems.push_back("has a line break, but its control shows one line");
  if (place.window_font) {
    if (const std::optional<char32_t> c = first_character_not_in_font(text)) problems.push_back("has " + not_in_font(*c));
  }
  std::size_t characters = 0;
  // Counts characters, not bytes: each byte that is not a UTF-8 continuation byte (10xxxxxx)
  // starts one, so "Привет" is 12 bytes and 6 characters.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > place.max_characters) {
    problems.push_back("is " + std::to_string(characters) + " characters long; at most " +
                       std::to_string(place.max_characters) + " are taken");
  }
  // Needs an even number of '|'-separated fields with none empty. "All Files (*.*)|*.*" has 2
  // fields and 0 empty; "Text|*.txt|All" has 3 and fails; "A||B|C" has an empty field and fails.
  if (t == Text::dialog_filter) {
    std::size_t fields = 1, empty = 0, start = 0;
    // at runs one past the end so that the last field is closed like the others; only a real '|'
    // adds a field.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at == text.size() || text[at] == '|') {
        if (at == start) ++empty;
        if (at < text.size()) ++fields;
        start = at + 1;
      }
    }
    if (fields % 2 != 0 || empty != 0) {
      problems.push_back("is not \"description|pattern\" pairs joined by '|' (such as \"All Files (*.*)|*.*\")");
    }
  }
  return problems;
}

// Gives nothing when the place has no pixel room (0 means the width is not checked), when the text
// is not UTF-8 (text_problems reports that), or when it fits. A width of 131 against room for 95
// gives the message.
std::optional<std::string> layout_problem(Text t, const std::string& text) {
  const patch::TextPlace& place = patch::text_place(t);
  const std::optional<int> width = text_width(text);
  if (place.room_pixels == 0 || !width || *width <= place.room_pixels) return std::nullopt;
  return "is " + std::to_string(*width) + " pixels wide in the window's font, but " + place.what + " has room for " +
         std::to_string(place.room_pixels) + ": it would be cut off";
}

// Casts each index below TEXT_COUNT to a Text and checks that text, prefixing each problem with
// the quoted key.
std::vector<std::string> layout_problems(const patch::Texts& texts) {
  std::vector<std::string> problems;
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const Text t = static_cast<Text>(k);
    if (auto p = layout_problem(t, texts[t])) problems.push_back(quoted_key(t) + " " + *p);
  }
  return problems;
}

namespace {

// A strings file's value with its escapes read (\n is the window's line
// break, CR LF) into `text`; the character after a backslash that is no
// escape ('\0' for one at the end), or none.
std::optional<char> unescaped(std::string_view value, std::string& text) {
  // Copies every byte except a backslash, which consumes itself and the next character. a, \, n, b
  // gives "a\r\nb"; "\x" returns 'x' and leaves text partly filled.
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') {
      text += value[at];
      continue;
    }
    // A backslash as the last character sees '\0', which is no known escape, so '\0' is returned
    // as the bad one.
    const char next = at + 1 < value.size() ? value[at + 1] : '\0';
    ++at;
    if (next == 'n') {
      text += "\r\n";
    } else if (next == 't') {
      text += '\t';
    } else if (next == '\\' || next == '"') {
      text += next;
    } else {
      return next;
    }
  }
  return std::nullopt;
}

}  // namespace

StringsFile parse_strings(ByteSpan bytes, const std::string& file_name) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A UTF-8 byte-order mark at the start is skipped, so a file saved with one reads the same as
  // one without.
  if (all.starts_with("\xEF\xBB\xBF")) all.remove_prefix(3);
  patch::Texts texts;
  std::optional<std::uint16_t> language;
  std::size_t language_line = 0;
  // line_of[k] is the line text k was given on. Lines count from 1, so 0 means not yet seen; both
  // the repeat check and the missing-key pass rely on this.
  std::vector<std::size_t> line_of(patch::TEXT_COUNT, 0);
  std::vector<std::string> errors;
  std::size_t line_number = 0;
  // Errors are collected with the current line number instead of thrown, so one run reports every
  // faulty line.
  auto error = [&](const std::string& text) { errors.push_back("line " + std::to_string(line_number) + ": " + text); };
  // Lines are split at LF, and a final LF ends the loop without counting an empty last line. The
  // CR of a CR LF pair is dropped below, so CR LF files read the same.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view raw = all.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string line = trimmed(raw);
    // Blank lines and lines whose first non-blank character is # are skipped; a # later in a line
    // is part of the text.
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first '=', so a text may itself contain '='.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error("expected \"key = text\"");
      continue;
    }
    const std::string key = trimmed(std::string_view(line).substr(0, eq));
    std::string value = trimmed(std::string_view(line).substr(eq + 1));
    // One pair of surrounding double quotes is stripped after trimming, so blanks inside them
    // survive; escapes are read later, from what remains.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The language key is checked before text_of_key, so it is never reported as unknown.
    if (key == STRINGS_LANGUAGE_KEY) {
      if (language_line != 0) {
        error("\"language\" is given twice (first on line " + std::to_string(language_line) + ")");
      } else if (!(language = language_named(value))) {
        error("\"language\": \"" + value + "\" is no Windows language: give its id as 0x and four hex digits " +
              "(0x0407 for German) or a built-in language (" + BUILTIN_LANGUAGES + ")");
      }
      // The line is recorded even when its value was refused, so a second language line is also
      // reported as a repeat.
      language_line = line_number;
      continue;
    }
    const std::optional<Text> t = patch::text_of_key(key);
    if (!t) {
      error("unknown key \"" + key + "\" (make-patcher --strings-template lists every key)");
      continue;
    }
    const std::size_t k = static_cast<std::size_t>(*t);
    // A repeated key is reported and its second value ignored; the first one stays.
    if (line_of[k] != 0) {
      error(quoted_key(*t) + " is given twice (first on line " + std::to_string(line_of[k]) + ")");
      continue;
    }
    // The line is recorded before unescaping, so a key whose value has a bad escape is not also
    // reported as missing.
    line_of[k] = line_number;
    std::string text;
    if (auto bad = unescaped(value, text)) {
      error(quoted_key(*t) + ": unknown escape \"\\" + (*bad ? std::string(1, *bad) : std::string()) +
            "\" (\\n, \\t, \\\\ and \\\" are known)");
      continue;
    }
    // A text with problems is still stored, but any error at all makes the end of the function
    // throw and discard every text.
    for (const std::string& p : text_problems(*t, text)) error(quoted_key(*t) + " " + p);
    if (auto p = layout_problem(*t, text)) error(quoted_key(*t) + " " + *p);
    texts[*t] = std::move(text);
  }
  // After the last line, each key never seen is reported together with the file's last line
  // number.
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    if (line_of[k] == 0) {
      errors.push_back("key \"" + std::string(patch::text_key(static_cast<Text>(k))) + "\" is missing (the file ends at line " +
                       std::to_string(line_number) + ")");
    }
  }
  // All errors go into one ToolError, each on its own indented line after the file name; nothing
  // partial is returned.
  if (!errors.empty()) {
    std::string message = "the strings file \"" + file_name + "\":";
    for (const std::string& e : errors) message += "\n  " + e;
    throw ToolError(message);
  }
  return {std::move(texts), language};
}

// language must be "en" or "ru", since both builtin_texts results are dereferenced unchecked. The
// other language is "ru" for "en" and "en" for anything else.
std::string strings_template(std::string_view language) {
  const patch::Texts texts = *builtin_texts(language);
  const std::string_view other_language = language == "en" ? "ru" : "en";
  const patch::Texts other = *builtin_texts(other_language);
  // The header lines start with '#', which parse_strings skips, and the closing "language = ..."
  // line names the built-in language the template holds.
  std::string out =
      "# The patcher's texts, for make-patcher --strings FILE (UTF-8).\n"
      "# One \"key = text\" a line; every key once; lines that begin with # are comments.\n"
      "# In a text: \\n is a line break, \\t a tab, \\\\ a backslash, \\\" a double quote.\n"
      "# Put a text in double quotes to keep blanks at its start or end.\n"
      "# A {word} is filled in by the patcher: keep every one the text has, add no other\n"
      "# (the About text may leave out {site} and {forum}).\n"
      "# One-line controls have room for so many pixels of the window's font;\n"
      "# make-patcher says when a text is wider.\n"
      "\n"
      "# The texts' language, which the patcher's version information and string table\n"
      "# are marked with: its Windows language id (0x0407 German, 0x040C French,\n"
      "# 0x0410 Italian, 0x0C0A Spanish, 0x0415 Polish, 0x0422 Ukrainian), or en or ru.\n"
      "# Without this line the version information stays Russian, the string table neutral.\n"
      "language = " + std::string(language) + "\n";
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const Text t = static_cast<Text>(k);
    const patch::TextPlace& place = patch::text_place(t);
    // Each key gets comment lines before its editable "key = text" line: what the text is, the
    // pixel room of a one-line control, a warning when the built-in text is itself too wide, and
    // the other language's text.
    out += "\n# " + std::string(place.what);
    if (place.room_pixels > 0) out += " (one line, " + std::to_string(place.room_pixels) + " pixels)";
    if (auto p = layout_problem(t, texts[t])) out += "\n# This text " + *p + ".";
    out += "\n# " + std::string(other_language) + ": " + file_value(other[t]) + "\n";
    out += std::string(patch::text_key(t)) + " = " + file_value(texts[t]) + "\n";
  }
  return out;
}

// A Windows string table stores strings in blocks of 16 with block id number / 16 + 1. Each string
// is a little-endian 16-bit count of UTF-16 units followed by those units, so string 37 sits in
// block 3, slot 5.
std::vector<std::pair<std::uint16_t, Bytes>> string_table_blocks(const patch::Texts& texts) {
  std::vector<std::pair<std::uint16_t, Bytes>> blocks;
  // last is the number of the final text; the loop covers every block from the one holding
  // FIRST_TEXT_NUMBER to the one holding last.
  const std::uint16_t last = patch::text_number(static_cast<Text>(patch::TEXT_COUNT - 1));
  for (std::uint16_t block = patch::FIRST_TEXT_NUMBER / 16 + 1; block <= last / 16 + 1; ++block) {
    Bytes data;
    // Every block gets all 16 slots; a number outside FIRST_TEXT_NUMBER..last gets empty units and
    // is written as count 0.
    for (std::uint16_t number = static_cast<std::uint16_t>((block - 1) * 16); number < block * 16; ++number) {
      std::u16string units;
      if (number >= patch::FIRST_TEXT_NUMBER && number <= last) {
        // A text's index is its number minus FIRST_TEXT_NUMBER, so the texts are taken as numbered
        // consecutively in Text order.
        const std::string& text = texts[static_cast<Text>(number - patch::FIRST_TEXT_NUMBER)];
        units = platform::utf16_units(text);
      }
      // The count field is 16 bits wide, so at most 0xFFFF units are written and a longer text is
      // cut there.
      const std::size_t length = std::min<std::size_t>(units.size(), 0xFFFF);
      data.push_back(static_cast<std::uint8_t>(length));
      data.push_back(static_cast<std::uint8_t>(length >> 8));
      for (std::size_t k = 0; k < length; ++k) {
        data.push_back(static_cast<std::uint8_t>(units[k]));
        data.push_back(static_cast<std::uint8_t>(units[k] >> 8));
      }
    }
    blocks.emplace_back(block, std::move(data));
  }
  return blocks;
}

std::optional<std::string> string_in_blocks(const std::vector<std::pair<std::uint16_t, Bytes>>& blocks,
                                            std::uint16_t number) {
  for (const auto& [block, data] : blocks) {
    // Only a block with id number / 16 + 1 is read, and the first such block decides the answer.
    if (block != number / 16 + 1) continue;
    std::size_t at = 0;
    // Walks slots 0 to number % 16, skipping each earlier string by its count; number 37 walks
    // slots 0 to 5 of block 3.
    for (unsigned k = 0; k <= number % 16u; ++k) {
      // Each count and its units are bounds-checked before use, so a short or damaged block gives
      // nothing instead of a read past its end.
      if (at + 2 > data.size()) return std::nullopt;
      const std::size_t length = data[at] | data[at + 1] << 8;
      if (at + 2 + 2 * length > data.size()) return std::nullopt;
      if (k == number % 16u) {
        // An empty slot answers nothing, just like a missing one.
        if (length == 0) return std::nullopt;
        std::u16string units;
        for (std::size_t u = 0; u < length; ++u)
          units.push_back(static_cast<char16_t>(data[at + 2 + 2 * u] | data[at + 3 + 2 * u] << 8));
        return platform::utf8_of_units(units);
      }
      at += 2 + 2 * length;
    }
  }
  return std::nullopt;
}

patch::Texts texts_of_blocks(const std::vector<std::pair<std::uint16_t, Bytes>>& blocks) {
  // Each string number is looked up with string_in_blocks; texts_from decides what happens to a
  // number that answers nothing.
  return patch::texts_from([&](std::uint16_t number) { return string_in_blocks(blocks, number); });
}

}  // namespace authoring
