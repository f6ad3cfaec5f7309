// make-patcher's branding options (declared with the others in main.cpp):
// what they ask for, checked on its own, and the inputs they name read into a
// Branding, so every mode that builds a patcher takes them the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/branding.hpp"

namespace authoring {

struct BrandingOptions {
  std::string icon, picture, text, music, product, file_version, copyright;
  std::string language, strings;  // a built-in table of texts, or an author's strings file
  bool any() const {
    return !icon.empty() || !picture.empty() || !text.empty() || !music.empty() || !product.empty() ||
           !file_version.empty() || !copyright.empty() || !language.empty() || !strings.empty();
  }
};

// What is wrong with the options on their own (--language and --strings
// together, a language that is not built in), or nothing.
std::optional<std::string> branding_usage_error(const BrandingOptions& options);

// Reads the files the options name (through `read`, which throws ToolError
// for a file it cannot read), checks the version fields' company and the
// texts of a strings file.
Branding load_branding(const BrandingOptions& options,
                       const std::function<Bytes(const std::string& name, const char* role)>& read);

}  // namespace authoring
