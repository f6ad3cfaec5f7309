// The patcher's texts in make-patcher: the built-in tables, the width of a
// text in the window's font, an author's strings file with each kind of
// error named by its line, the template, and the string table written into
// the stub (read back from a real stub when a win64 build is beside this one).
#include "texts/languages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/branding.hpp"
#include "core/make_patcher.hpp"
#include "pe_fixture.hpp"
#include "pe/pe_resources.hpp"
#include "pe/version_resource.hpp"
#include "texts/text_width.hpp"
#include "tool_run.hpp"

namespace {

using namespace authoring;
using patch::Text;

// Copies each char of the text into a Bytes buffer, which is the form parse_strings reads.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Parses the file under the name "de.txt" and keeps only the texts. That name is the one the error
// tests expect in every message.
patch::Texts parsed(const std::string& file) { return parse_strings(bytes_of(file), "de.txt").texts; }

// Returns the message of a ToolError, or "" when the file parses. Tests read "" as "the file was
// taken". Any other exception type passes through to the test.
std::string error_of(const std::string& file) {
  try {
    parsed(file);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

// The English template (or `file`) with `key`'s line replaced by `line` (or
// removed when `line` is empty); the line number it stands on.
std::pair<std::string, int> template_with(const std::string& key, const std::string& line,
                                          std::string file = strings_template("en")) {
  // Index of the first character of the line "key = ...". The key must appear after a newline, so
  // it cannot be on the file's first line. The spaces around '=' must match the template's own
  // form.
  const std::size_t at = file.find("\n" + key + " = ") + 1;
  const std::size_t end = file.find('\n', at);
  const int number = static_cast<int>(std::count(file.begin(), file.begin() + static_cast<long>(at), '\n')) + 1;
  // Replaces the whole line and its own newline. A replacement with an embedded "\n" becomes two
  // lines, which the language test uses to give a key twice.
  file.replace(at, end + 1 - at, line.empty() ? "" : line + "\n");
  return {file, number};
}

// Each character adds its own width in pixels, so "Wi" is 11 + 2. A character outside the font
// adds UNKNOWN_CHARACTER_WIDTH, and a four-byte UTF-8 sequence still counts as one character.
TEST(TextWidth, MeasuredFiguresOfTheWindowsFont) {
  struct Case {
    const char* text;
    int width;
  };
  const Case cases[] = {
      {"", 0},
      {"Wi", 11 + 2},
      {" ~", 3 + 7},
      {"Выбрать файл", 73},
      {"Жж", 11 + 8},
      {"№…", 11 + 6},
      {"é", UNKNOWN_CHARACTER_WIDTH},       // not in the font: counted wide
      {"日本", 2 * UNKNOWN_CHARACTER_WIDTH},
      {"😀", UNKNOWN_CHARACTER_WIDTH},      // four bytes, one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_width(c.text), c.width);
  }
  // Each of these byte strings is ill-formed UTF-8. The width is then nullopt rather than a
  // number, so a caller can tell broken input from an empty text, whose width is 0.
  for (const char* broken : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "a\xFF", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(text_width(broken), std::nullopt) << "bytes of " << std::string(broken).size();
  }
}

// The window's bitmap font has the Windows-1251 characters and no other:
// an accented Latin letter is drawn as another character, so the texts the
// window draws may not hold one; message boxes and the file dialog use the
// system's font and may.
TEST(TextWidth, TheFontHasTheWindows1251CharactersOnly) {
  // These must be drawable: ASCII, Cyrillic including Ё/ё, symbols such as №, … and €, and the
  // control characters CR, LF and TAB.
  for (char32_t c : {U'A', U'z', U'~', U' ', U'Ж', U'ё', U'Ё', U'Й', U'№', U'…', U'€', U'«', U'\r', U'\n', U'\t'}) {
    EXPECT_TRUE(font_has(c)) << static_cast<unsigned>(c);
  }
  // These must not be drawable: Latin letters with accents, Cyrillic letters outside that set,
  // CJK, DEL and other controls.
  for (char32_t c : {U'Ü', U'ü', U'é', U'ß', U'Ł', U'Ѐ', U'ѐ', U'Ґ', U'日', U'\x7F', U'\x01'}) {
    EXPECT_FALSE(font_has(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(first_character_not_in_font("Datei wählen..."), U'ä');
  EXPECT_EQ(first_character_not_in_font("Выбрать файл"), std::nullopt);
  // Malformed UTF-8 also gives nullopt here. So nullopt does not prove that every character is in
  // the font, and a caller must check the encoding separately.
  EXPECT_EQ(first_character_not_in_font("\xC3"), std::nullopt);
}

// English must supply every key, must differ from Russian in every text, and must raise no
// placeholder or layout problem.
TEST(BuiltinTexts, EnglishHasEveryTextInItsOwnWordsAndFits) {
  const patch::Texts en = *builtin_texts("en");
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const Text t = static_cast<Text>(k);
    SCOPED_TRACE(patch::text_key(t));
    EXPECT_FALSE(en[t].empty());
    EXPECT_NE(en[t], patch::russian_texts()[t]);
    EXPECT_EQ(text_problems(t, en[t]), std::vector<std::string>{});
    EXPECT_EQ(layout_problem(t, en[t]), std::nullopt);
  }
  // Only "ru" and "en" are built in. Any other name, including the empty one, gives nullopt, and
  // the ids are the Windows language ids for English and Russian.
  EXPECT_EQ(builtin_texts("ru"), patch::russian_texts());
  EXPECT_EQ(builtin_texts("de"), std::nullopt);
  EXPECT_EQ(builtin_texts(""), std::nullopt);
  EXPECT_EQ(language_id("en"), 0x0409);
  EXPECT_EQ(language_id("ru"), 0x0419);
}

// Every built-in text has what the program fills into it and fits its
// control in the window's font.
TEST(BuiltinTexts, EveryTextFitsItsControl) {
  // Both built-in tables must pass the placeholder and layout checks for every key.
  for (const char* language : {"ru", "en"}) {
    SCOPED_TRACE(language);
    const patch::Texts texts = *builtin_texts(language);
    for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
      const Text t = static_cast<Text>(k);
      SCOPED_TRACE(patch::text_key(t));
      EXPECT_EQ(text_problems(t, texts[t]), std::vector<std::string>{});
      EXPECT_EQ(layout_problem(t, texts[t]), std::nullopt);
    }
    // A template whose texts all fit carries no width remark, since "pixels wide" is the phrase
    // the layout error uses.
    EXPECT_EQ(strings_template(language).find("pixels wide"), std::string::npos);
  }
}

// Round trip: parsing a template gives exactly the built-in table of that language.
TEST(StringsFile, TemplatesReadBackAsTheBuiltinTables) {
  for (const char* language : {"en", "ru"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(parsed(strings_template(language)), builtin_texts(language));
  }
  // Each shows the other language beside its own.
  EXPECT_NE(strings_template("en").find("# ru: Выбрать файл\nbutton.choose = Choose File...\n"), std::string::npos);
  // Each key is preceded by a comment giving the other language's text, so a translator sees both.
  EXPECT_NE(strings_template("ru").find("# en: Choose File...\nbutton.choose = Выбрать файл\n"), std::string::npos);
}

TEST(StringsFile, ValuesEscapesQuotesCommentsAndLineEnds) {
  struct Case {
    const char* line;  // for message.done
    const char* text;
  };
  const Case cases[] = {
      {"message.done = Fertig!", "Fertig!"},
      {"message.done=Fertig!", "Fertig!"},
      {"  message.done   =   Fertig!  \t", "Fertig!"},
      {"message.done = \"  Fertig!  \"", "  Fertig!  "},
      {"message.done = Zeile 1\\nZeile 2", "Zeile 1\r\nZeile 2"},
      {"message.done = a\\tb \\\\ c \\\" d", "a\tb \\ c \" d"},
      {"message.done = \"\"quoted\"\"", "\"quoted\""},
      {"message.done = x = y", "x = y"},
      {"message.done = # not a comment", "# not a comment"},
      {"message.done = {braces} are kept when {} not a word", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file = template_with("message.done", c.line).first;
    // A nullptr text marks a line that must be refused.
    if (c.text == nullptr) {
      EXPECT_NE(error_of(file).find("has {braces}"), std::string::npos);
      continue;
    }
    EXPECT_EQ(parsed(file)[Text::operation_done], c.text);
  }
  // A byte-order mark, Windows line ends, comments and blank lines.
  std::string crlf;
  // Puts '\r' before every '\n', turning the file, with a BOM and a comment and blank line in
  // front, into CRLF form. Parsing must still give the English table.
  for (char ch : "\xEF\xBB\xBF# Deutsch\n\n" + strings_template("en")) {
    if (ch == '\n') crlf += '\r';
    if (ch != '\0') crlf += ch;
  }
  EXPECT_EQ(parsed(crlf), builtin_texts("en"));
}

// Every error must be prefixed with the file's name and the one-based line of the offending key.
// The width errors name the measured and allowed pixels, and placeholder errors name what is
// missing, unknown or not filled for that key.
TEST(StringsFile, EachKindOfErrorNamesItsLine) {
  struct Case {
    const char* key;
    const char* line;  // replaces the key's line; empty: removed
    const char* error;
  };
  const Case cases[] = {
      {"button.choose", "button.choose = Choose the file you want to patch", "\"button.choose\" is 158 pixels wide"},
      {"check.backup", "check.backup = Sicherungskopie der Datei vor dem Patchen anlegen", "has room for 170"},
      {"status.waiting", "status.waiting = \"     Status: warte auf eine Datei...\"", "has room for 132"},
      {"button.patch", "button.patch = Zwei\\nZeilen", "has a line break, but its control shows one line"},
      {"message.backup_made", "message.backup_made = Sicherung angelegt.", "lacks {backup}"},
      {"message.backup_kept", "message.backup_kept = Das Original liegt schon in {file}.", "lacks {backup}"},
      {"message.backup_made", "message.backup_made = {datei}_backup angelegt.", "has {datei}"},
      {"message.done", "message.done = {file} ist fertig.", "has {file}, which the patcher does not fill in here (this text takes none)"},
      {"message.not_original", "message.not_original = {file}: {size} {crc} {expected_size}", "lacks {expected_crc}"},
      {"button.about", "button.info = Info", "unknown key \"button.info\""},
      {"button.about", "button.about Info", "expected \"key = text\""},
      {"button.about", "button.about = \"\"", "is empty"},
      {"button.about", "button.about = Info\\x", "unknown escape \"\\x\""},
      {"button.about", "button.about = \xC3(", "is not well-formed UTF-8"},
      {"dialog.filter", "dialog.filter = Alle Dateien", "\"description|pattern\" pairs"},
      {"dialog.filter", "dialog.filter = Alle|*.*|", "\"description|pattern\" pairs"},
      {"button.about", "button.about = Über...", "\"button.about\" has \"Ü\" (U+00DC), which the window's font does not have"},
      {"status.done", "status.done = \"     Status: erledigt ✓\"", "has \"✓\" (U+2713)"},
      {"info.maker", "info.maker = \" Gemacht für euch.\\n\\n\"", "\"info.maker\" has \"ü\" (U+00FC)"},
      {"about", "about = Über {file}", "has {file}, which the patcher does not fill in here (this text takes {forum}, {site})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [file, number] = template_with(c.key, c.line);
    const std::string error = error_of(file);
    // The expected header form is the file name, a colon and newline, then two spaces, "line N: ".
    EXPECT_NE(error.find("the strings file \"de.txt\":\n  line " + std::to_string(number) + ": "), std::string::npos)
        << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The backup texts once named the backup "{file}_backup". An author's strings
// file in that form is still taken, and the program names the backup it
// really made (the first free name of "_backup", "_backup2", ...).
TEST(StringsFile, AnOldBackupTextIsTakenAndNamesTheRealBackup) {
  // The second call edits the first call's result, so the file holds both old-style backup texts
  // at once.
  std::string file = template_with("message.backup_made", "message.backup_made = Sicherung: {file}_backup").first;
  file = template_with("message.backup_kept", "message.backup_kept = Das Original liegt in {file}_backup.", file).first;
  ASSERT_EQ(error_of(file), "");
  const patch::Texts texts = parsed(file);
  // The "{backup}" value is the backup name actually made. backup_named must turn "{file}_backup"
  // into text that fills with it, so the result names "_backup3", not "spiel.exe_backup".
  const std::initializer_list<patch::TextValue> names = {{"file", "spiel.exe"}, {"backup", "spiel.exe_backup3"}};
  EXPECT_EQ(patch::filled(patch::backup_named(Text::backup_made, texts[Text::backup_made]), names),
            "Sicherung: spiel.exe_backup3");
  EXPECT_EQ(patch::filled(patch::backup_named(Text::backup_kept, texts[Text::backup_kept]), names),
            "Das Original liegt in spiel.exe_backup3.");
}

// The About text is the author's: it may leave out the maker's addresses, and
// as a message box (the system's font) it may have any letter; so may the
// messages. The built-in texts keep both addresses.
TEST(StringsFile, TheAboutTextAndTheMessagesAreTheAuthors) {
  // "ü" is taken here though the window's font lacks it, since the About text and messages are
  // shown in message boxes. "\n" still becomes CRLF.
  std::string file = template_with("about", "about = Über dieses Spiel:\\nvon mir, für euch").first;
  file = template_with("message.done", "message.done = Die Datei wurde geändert.", file).first;
  const patch::Texts texts = parsed(file);
  EXPECT_EQ(texts[Text::about_text], "Über dieses Spiel:\r\nvon mir, für euch");
  EXPECT_EQ(texts[Text::operation_done], "Die Datei wurde geändert.");
  for (const char* language : {"ru", "en"}) {
    // The built-in About texts must use both placeholders, in the order site then forum.
    const std::vector<std::string> words = patch::placeholders_in((*builtin_texts(language))[Text::about_text]);
    EXPECT_EQ(words, (std::vector<std::string>{"site", "forum"})) << language;
  }
}

TEST(StringsFile, TooManyCharactersMissingAndTwiceGivenKeys) {
  // The limit is 1000 characters: 1001 'x' must be refused on the key's own line.
  auto [long_file, long_line] = template_with("message.done", "message.done = " + std::string(1001, 'x'));
  EXPECT_NE(error_of(long_file).find("line " + std::to_string(long_line) + ": \"message.done\" is 1001 characters long; at most 1000"),
            std::string::npos);
  // Removing the key is reported against the file's end, not a line of its own, so the line number
  // is unused.
  auto [missing, unused] = template_with("about", "");
  const std::string error = error_of(missing);
  EXPECT_NE(error.find("key \"about\" is missing (the file ends at line "), std::string::npos) << error;
  // Appends a second status.done. The template ends in '\n', so the count of newlines is the
  // appended line's number. For example, with 60 template lines, the new line is 61, and 61
  // newlines follow.
  const std::string twice = strings_template("en") + "status.done = \"     Status: fertig\"\n";
  const int last_line = static_cast<int>(std::count(twice.begin(), twice.end(), '\n'));
  EXPECT_NE(error_of(twice).find("line " + std::to_string(last_line) + ": \"status.done\" is given twice (first on line "),
            std::string::npos);
  // Every error is listed, not only the first.
  std::string many = template_with("button.patch", "button.patch = A\\nB").first + "nonsense\n";
  // Both errors must be in one message: parsing goes on after the first error and lists all of
  // them.
  EXPECT_NE(error_of(many).find("has a line break"), std::string::npos);
  EXPECT_NE(error_of(many).find("expected \"key = text\""), std::string::npos);
}

// A strings file may name its texts' language, as a Windows language id or a
// built-in language's name; the template names its own.
TEST(StringsFile, TheFileMayNameItsLanguage) {
  struct Case {
    const char* line;  // replaces the template's language line; empty: removed
    std::optional<std::uint16_t> language;
    const char* error;  // empty when the file is taken
    int error_line = 0;  // the line of the error, after the language line's
  };
  // Ids take "0x" or "0X" and exactly four hex digits in either case. 0x0400 is refused, as are
  // "0x407" and a non-hex digit. A missing line gives no language, and a second language line is
  // reported on its own line.
  const Case cases[] = {
      {"language = 0x0407", 0x0407, ""},
      {"language=0X040c", 0x040C, ""},
      {"language = en", 0x0409, ""},
      {"language = ru", 0x0419, ""},
      {"", std::nullopt, ""},
      {"language = de", std::nullopt, "\"language\": \"de\" is no Windows language"},
      {"language = 0x0400", std::nullopt, "\"0x0400\" is no Windows language"},
      {"language = 0x407", std::nullopt, "\"0x407\" is no Windows language"},
      {"language = 0x04G7", std::nullopt, "\"0x04G7\" is no Windows language"},
      {"language = 0x0407\nlanguage = 0x0407", std::nullopt, "\"language\" is given twice (first on line ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto [file, number] = template_with("language", c.line);
    // An empty error string means the file must parse. error_line moves the expected line past the
    // first of two inserted lines.
    if (*c.error != '\0') {
      const std::string error = error_of(file);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find("line " + std::to_string(number + c.error_line) + ": "), std::string::npos) << error;
      continue;
    }
    const StringsFile read = parse_strings(bytes_of(file), "de.txt");
    EXPECT_EQ(read.language, c.language);
    EXPECT_EQ(read.texts, builtin_texts("en"));
  }
  // Each template names its own language's id.
  EXPECT_EQ(parse_strings(bytes_of(strings_template("ru")), "ru.txt").language, 0x0419);
  EXPECT_EQ(parse_strings(bytes_of(strings_template("en")), "en.txt").language, 0x0409);
}

// String n lies in block n / 16 + 1: the table's strings 1..TEXT_COUNT fill
// blocks 1 (strings 0..15), 2 (16..31) and so on.
constexpr std::size_t TABLE_BLOCKS = (patch::FIRST_TEXT_NUMBER + patch::TEXT_COUNT - 1) / 16 + 1;

// Each block holds 16 strings. Each string is a 16-bit little-endian count followed by that many
// UTF-16LE units, and string 0 is empty. So in block 1, the first four bytes are the counts 0 and
// 14, then 'C' as a low byte with a zero high byte.
TEST(StringTable, BlocksOfSixteenCountedStrings) {
  const patch::Texts en = *builtin_texts("en");
  const auto blocks = string_table_blocks(en);
  ASSERT_EQ(blocks.size(), TABLE_BLOCKS);
  EXPECT_EQ(blocks[0].first, 1);
  EXPECT_EQ(blocks[1].first, 2);
  const Bytes& b = blocks[0].second;
  // String 0 is empty; string 1 is "Choose File..." (14 units).
  ASSERT_GE(b.size(), 4u + 28u);
  EXPECT_EQ(b[0] | b[1] << 8, 0);
  EXPECT_EQ(b[2] | b[3] << 8, 14);
  EXPECT_EQ(b[4], 'C');
  EXPECT_EQ(b[5], 0);
  // Decoding the blocks must give back the whole table.
  EXPECT_EQ(texts_of_blocks(blocks), en);
  // Strings beyond the table's last are empty: 16 counts in each block.
  std::size_t counts = 0;
  // Walks block 2 string by string, skipping 2 bytes of count plus 2 bytes per unit. Trailing
  // unused slots are written as zero counts, so the walk still finds 16.
  for (std::size_t at = 0; at + 1 < blocks[1].second.size(); ++counts) at += 2 + 2 * (blocks[1].second[at] | blocks[1].second[at + 1] << 8);
  EXPECT_EQ(counts, 16u);
}

// A tiny PE holding an unrelated bitmap and the Russian table's blocks, all under language 0x0419,
// as input for branding.
Bytes stub_with_russian_table() {
  ResourceTree t;
  t.put(ResourceKey::of(RT_BITMAP), ResourceKey::named("FORM1_IMAGESHOW1_BRUSH_BMP"), 0x0419, Bytes(100, 1));
  for (const auto& [block, data] : string_table_blocks(patch::russian_texts())) {
    t.put(ResourceKey::of(RT_STRING), ResourceKey::of(block), 0x0419, data);
  }
  return write_resources(pe_fixture::tiny_pe(), t);
}

// Branding with English texts must leave only 0x0409 string blocks: no Russian block may survive
// beside them. The block count must stay TABLE_BLOCKS.
TEST(StringTable, BrandingReplacesTheStubsTableWhole) {
  Branding english;
  english.texts = builtin_texts("en");
  english.texts_language = 0x0409;
  const ResourceTree tree = read_resources(brand_stub(stub_with_russian_table(), english));
  std::vector<std::pair<std::uint16_t, Bytes>> blocks;
  for (const ResourceEntry& e : tree.entries) {
    if (e.type == ResourceKey::of(RT_STRING)) {
      EXPECT_EQ(e.language, 0x0409) << "a block of another language stayed: " << e.name.text();
      blocks.emplace_back(e.name.id, e.data);
    }
  }
  EXPECT_EQ(blocks.size(), TABLE_BLOCKS);
  EXPECT_EQ(texts_of_blocks(blocks), builtin_texts("en"));
  // describe_branding reports the table's language both after branding and for the unbranded
  // Russian stub.
  EXPECT_NE(describe_branding(brand_stub(stub_with_russian_table(), english)).find("texts: English (built in), language 0x0409"),
            std::string::npos);
  EXPECT_NE(describe_branding(stub_with_russian_table()).find("texts: Russian (built in), language 0x0419"), std::string::npos);
}

// Reads the real stub built for win64, and skips when that build is absent.
TEST(StringTable, TheBuiltStubCarriesTheRussianTable) {
  const Bytes stub = pe_fixture::built_stub();
  if (stub.empty()) GTEST_SKIP() << "no win64 build beside this one (build/win64/src/app/patcher.exe)";
  std::vector<std::pair<std::uint16_t, Bytes>> blocks;
  for (const ResourceEntry& e : read_resources(stub).entries) {
    if (e.type == ResourceKey::of(RT_STRING)) {
      EXPECT_EQ(e.language, 0x0419);
      blocks.emplace_back(e.name.id, e.data);
    }
  }
  ASSERT_EQ(blocks.size(), TABLE_BLOCKS);
  // Every string is there itself: none falls back on the defaults.
  for (std::size_t k = 0; k < patch::TEXT_COUNT; ++k) {
    const Text t = static_cast<Text>(k);
    SCOPED_TRACE(patch::text_key(t));
    // Looks up each text by its string number, so a missing entry would show as a difference from
    // the Russian table.
    EXPECT_EQ(string_in_blocks(blocks, patch::text_number(t)), patch::russian_texts()[t]);
  }
}

// ---- make-patcher itself ----

class Tool : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, holding two small files that differ.
  testfiles::TempDir dir{"make-patcher-texts"};
  void SetUp() override {
    dir.file("orig.bin", std::string("original contents"));
    dir.file("mod.bin", std::string("modified contents"));
  }
  // Runs make-patcher with the directory as the place it works in, capturing its exit code and
  // output.
  authoring_test::ToolRun run(std::vector<std::string> args) { return authoring_test::make_patcher(dir, args); }
};

// The template goes to stdout and defaults to English. An unknown language and an output file are
// usage errors, with exit code 2.
TEST_F(Tool, TemplatePrintsAFileThatReadsBack) {
  for (const char* language : {"en", "ru"}) {
    auto r = run({"--strings-template", std::string("--language=") + language});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, strings_template(language));
  }
  EXPECT_EQ(run({"--strings-template"}).out, strings_template("en"));
  EXPECT_EQ(run({"--strings-template", "--language", "de"}).code, 2);
  EXPECT_EQ(run({"--strings-template", "-o", "x.txt"}).code, 2);
}

// Exit code 2 is for option errors: an unknown language, both text sources, or an output that
// would overwrite an input. Exit code 1 is for a strings file that cannot be read or parsed.
TEST_F(Tool, LanguageAndStringsFileOptions) {
  struct Case {
    std::vector<std::string> extra;
    int code;
    const char* said;
  };
  dir.file("de.txt", template_with("message.done", "message.done = Fertig, {file}!").first);
  dir.file("good.txt", template_with("message.done", "message.done = Fertig!").first);
  const Case cases[] = {
      {{"--language", "en"}, 0, "texts: built-in language en"},
      {{"--language=ru"}, 0, "texts: built-in language ru"},
      {{"--strings", "good.txt"}, 0, "texts: from good.txt"},
      {{"--language", "fr"}, 2, "--language fr: no such built-in language (there are ru, en)"},
      {{"--language", "en", "--strings", "good.txt"}, 2, "--language and --strings both give the texts"},
      {{"--strings", "de.txt"}, 1, "line "},
      {{"--strings", "none.txt"}, 1, "cannot read the strings file \"none.txt\": no such file"},
      {{"--strings", "fix.exe"}, 2, "writing it would destroy an input"},
  };
  const Bytes stub = pe_fixture::built_stub();
  if (stub.empty()) GTEST_SKIP() << "no win64 build beside this one: no stub to brand";
  // Named, since a build without a win64 tree of its own has no default stub.
  dir.file("stub.exe", stub);
  for (const Case& c : cases) {
    std::vector<std::string> args{"--original", "orig.bin", "--modified", "mod.bin", "--stub", "stub.exe", "-o", "fix.exe"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Names the case by its first and last extra argument. A one-argument case is named by that
    // argument twice.
    SCOPED_TRACE(c.extra[0] + " " + c.extra.back());
    auto r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    // The patcher file must exist only on success.
    EXPECT_EQ(std::filesystem::exists(dir.at("fix.exe")), c.code == 0);
    if (c.code != 0) {
      // On failure stdout must be empty: the texts are refused before any work is reported.
      EXPECT_EQ(r.out, "") << "work done before the texts were refused";
    }
    if (c.code == 0) {
      auto listed = run({"--list", "fix.exe"});
      // "--language=ru" is one argument and not "--language", so it falls to the Russian line.
      // good.txt names no language change beyond English texts, so the listing calls it an
      // author's own.
      EXPECT_NE(listed.out.find(c.extra[0] == "--strings" ? "texts: an author's own (button.choose \"Choose File...\")"
                                : c.extra[0] == "--language" ? "texts: English (built in), language 0x0409"
                                                             : "texts: Russian (built in), language 0x0419"),
                std::string::npos)
          << listed.out;
      // Removed so the next case's existence check starts from no file.
      std::filesystem::remove(dir.at("fix.exe"));
    }
  }
}

// The built stub's version information, through make-patcher: as it is
// without a language; in the language of --language or of a strings file
// that names one, its entry and its table alike.
TEST_F(Tool, TheVersionInformationSpeaksThePatchersLanguage) {
  const Bytes stub = pe_fixture::built_stub();
  if (stub.empty()) GTEST_SKIP() << "no win64 build beside this one: no stub to brand";
  dir.file("stub.exe", stub);
  dir.file("german.txt", template_with("language", "language = 0x0407").first);
  dir.file("unnamed.txt", template_with("language", "").first);
  // The stub's own version resource is the baseline. Its string table's language must be Russian.
  const ResourceTree stub_tree = read_resources(stub);
  const ResourceEntry* own = stub_tree.find(ResourceKey::of(RT_VERSION), ResourceKey::of(1));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(version_languages(own->data).table, 0x0419);
  struct Case {
    std::vector<std::string> extra;
    std::uint16_t language;  // 0: the stub's own, as it is
  };
  const Case cases[] = {
      {{}, 0},
      {{"--strings", "unnamed.txt"}, 0},
      {{"--product", "Fix"}, 0},
      {{"--language", "en"}, 0x0409},
      {{"--language", "en", "--product", "Fix"}, 0x0409},
      {{"--strings", "german.txt"}, 0x0407},
      {{"--language", "ru"}, 0x0419},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--original", "orig.bin", "--modified", "mod.bin", "--stub", "stub.exe", "-o", "fix.exe"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string named;
    for (const std::string& e : c.extra) named += e + " ";
    SCOPED_TRACE(named);
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(dir.at("fix.exe"), std::ios::binary);
    const Bytes patcher(std::istreambuf_iterator<char>(in), {});
    // Resources are read only from the part before the embedded patch, which is where the stub's
    // PE ends.
    const std::optional<std::uint64_t> patch_at = embedded_patch_offset(patcher);
    ASSERT_TRUE(patch_at);
    const ResourceTree tree = read_resources(ByteSpan(patcher).first(*patch_at));
    const ResourceEntry* v = tree.find(ResourceKey::of(RT_VERSION), ResourceKey::of(1));
    ASSERT_NE(v, nullptr);
    // Language 0 means no language was given, so the entry's language and table stay as in the
    // stub. The data must be byte-identical only without --product, since --product changes the
    // version strings but not their language.
    if (c.language == 0) {
      EXPECT_EQ(v->language, own->language);
      EXPECT_EQ(version_languages(v->data).table, 0x0419);
      if (c.extra.empty() || c.extra[0] == "--strings") {
        EXPECT_EQ(v->data, own->data);
      }
    } else {
      // A given language must set the entry's language, the version table's language and the
      // translation alike.
      EXPECT_EQ(v->language, c.language);
      EXPECT_EQ(version_languages(v->data).table, c.language);
      EXPECT_EQ(version_languages(v->data).translation, c.language);
    }
    std::filesystem::remove(dir.at("fix.exe"));
  }
}

}  // namespace
