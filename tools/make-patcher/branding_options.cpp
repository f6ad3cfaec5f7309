/*
 * Maps the branding options onto the fields of BrandingOptions, holds their help text, checks how
 * they combine, and turns them into a Branding by reading each named file through a reader the
 * caller gives. The command line fills fields through branding_option, and branding_usage_error
 * refuses bad combinations before any file is read. load_branding then reads the inputs and
 * collects warnings that do not stop the work. It takes the patcher's texts either from a built-in
 * language or from an author's strings file.
 */
#include "branding_options.hpp"

#include "languages.hpp"
#include "text_width.hpp"

namespace authoring {

// Names are compared whole and in turn, so any other string, a prefix included, gives null and the
// caller can try its other options; the pointer returned points into `o` and is valid only while
// that object lives.
std::string* branding_option(BrandingOptions& o, const std::string& name) {
  if (name == "--icon") return &o.icon;
  if (name == "--picture") return &o.picture;
  if (name == "--text") return &o.text;
  if (name == "--music") return &o.music;
  if (name == "--product") return &o.product;
  if (name == "--file-version") return &o.file_version;
  if (name == "--copyright") return &o.copyright;
  if (name == "--language") return &o.language;
  if (name == "--strings") return &o.strings;
  return nullptr;
}

// The raw literal starts with a line break right after its opening delimiter, so this part of the
// help begins on a line of its own below what came before it.
const char BRANDING_HELP[] = R"(
Branding (with any way of building a patcher; each is put into the patcher
itself, which stays one file; a companion file FIX.txt or FIX.xm beside a
patcher FIX.exe still wins over what is embedded):
  --icon FILE.ico     the patcher's icon, every size in the file
  --picture FILE      the window's picture: a 320 x 224 BMP; any other
                      uncompressed BMP or a PNG (up to 4096 x 4096) is
                      converted to 24 bits; a larger one is scaled down to
                      fit by area averaging, its proportions kept, and one
                      smaller than 320 x 224 is centred on black
  --text FILE.txt     the information text, read like FIX.txt (Windows-1251,
                      or UTF-8 with a BOM or multi-byte letters); it takes
                      the place of the generated lines
  --music FILE.xm     background music; refused when the player's loader
                      rejects it
  --product NAME      version information: product name and description
  --file-version X.Y  version information: the file and product version
                      (two to four numbers), 1.0 by default
  --copyright TEXT    version information: the copyright line
  --language LANG     the language of every text the patcher shows: ru (its
                      own Russian texts, the default) or en (English)
  --strings FILE      the patcher's texts from an author's own UTF-8 file of
                      "key = text" lines; every key once, each text keeping
                      the {words} the patcher fills in (the About text may
                      leave out {site} and {forum}) and fitting its control
                      (make-patcher --strings-template prints a file to start
                      from). Not with --language.
  Example: make-patcher patcher.exe fix.ips -o fix.exe --icon fix.ico
           --picture title.png --text readme.txt --music tune.xm
           --product "Game fix" --file-version 1.2 --language en

Texts:
  make-patcher --strings-template [--language ru|en]
      Prints every text the patcher shows as a strings file, in English (or
      in Russian with --language ru), each with what it is, the room its
      control has, and its text in the other language as a comment.
      Example: make-patcher --strings-template > german.txt
      A strings file, in UTF-8 (a BOM is allowed):
        # comment
        button.choose = Datei wählen...
        status.waiting = "     Status: bereit"
        message.already_patched = {file} ist bereits gepatcht.
      \n is a line break, \t a tab, \\ a backslash, \" a double quote;
      double quotes around a text keep blanks at its ends. A {word} is filled
      in by the patcher. A missing or unknown key, a text too wide for its
      control, a {word} left out or not known there, a character the
      window's font does not have (it has the Windows-1251 ones: no accented
      Latin letters) in a text the window draws: each is an error that
      names its line, and no patcher is written.
)";

// Looks only at how the options combine, never at files; an empty string means the option was not
// given, and the clash of both text options is reported before an unknown language name.
std::optional<std::string> branding_usage_error(const BrandingOptions& o) {
  if (!o.language.empty() && !o.strings.empty()) {
    return "--language and --strings both give the texts: take one (a strings file may start from a built-in "
           "language, see --strings-template)";
  }
  if (!o.language.empty() && !builtin_texts(o.language)) {
    return "--language " + o.language + ": no such built-in language (there are " + BUILTIN_LANGUAGES + ")";
  }
  return std::nullopt;
}

namespace {

// The information panel draws its text in the window's font. A text the
// panel reads as UTF-8 (it has a byte-order mark, or is valid UTF-8 with
// letters beyond ASCII) may hold characters the font lacks; one read as
// Windows-1251 has only characters the font has.
std::optional<std::string> panel_text_warning(const BrandingFile& text) {
  // The view borrows the bytes of `text` without copying, so it is good only while the caller's
  // BrandingFile lives.
  std::string_view bytes(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
  // When there is no NUL, find gives npos and substr keeps the whole text; for the bytes "ab\0cd"
  // only "ab" is checked.
  bytes = bytes.substr(0, bytes.find('\0'));  // the panel shows the text up to its first NUL byte
  // The UTF-8 byte-order mark is dropped first so its three bytes are not taken for characters of
  // the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::optional<char32_t> missing = first_character_not_in_font(bytes);
  if (!missing) return std::nullopt;
  // A warning, not an error: load_branding adds it to the list and the patcher is still built.
  return "the text \"" + text.name + "\" has " + not_in_font(*missing) + " (the information panel)";
}

}  // namespace

Branding load_branding(const BrandingOptions& o,
                       const std::function<Bytes(const std::string& name, const char* role)>& read) {
  Branding b;
  // An empty name means the option was not given: no file is read and the field stays empty; an
  // error from `read` passes straight through to the caller.
  auto file = [&](const std::string& name, const char* role) -> std::optional<BrandingFile> {
    if (name.empty()) return std::nullopt;
    return BrandingFile{name, read(name, role)};
  };
  b.icon = file(o.icon, "icon");
  b.picture = file(o.picture, "picture");
  b.text = file(o.text, "text");
  // Only the information text is looked at here; the icon, picture and music are just read, their
  // contents untouched.
  if (b.text) {
    if (auto w = panel_text_warning(*b.text)) b.warnings.push_back(*w);
  }
  b.music = file(o.music, "music");
  b.product = o.product;
  b.file_version = o.file_version;
  b.copyright = o.copyright;
  // Must come after branding_usage_error: `*b.texts` below assumes builtin_texts knows this
  // language, and a language given together with a strings file would be taken first here.
  if (!o.language.empty()) {
    b.texts = builtin_texts(o.language);
    b.texts_language = language_id(o.language);
    // Layout problems of the built-in texts are warnings, each prefixed with the option, so the
    // author learns where they came from without the build being stopped.
    for (const std::string& p : layout_problems(*b.texts)) b.warnings.push_back("--language " + o.language + ": " + p);
  } else if (!o.strings.empty()) {
    b.texts = parse_strings(read(o.strings, "strings file"), o.strings);
    b.texts_language = 0;  // neutral: the author's language is theirs to know
  }
  // Checked after every file is read, so an unreadable file is reported before this; for example
  // --file-version 1.2 with no --product throws here.
  if ((!b.file_version.empty() || !b.copyright.empty()) && b.product.empty()) {
    throw ToolError("--file-version and --copyright go with --product (the version information needs a product name)");
  }
  return b;
}

}  // namespace authoring
