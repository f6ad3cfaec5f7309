// make-patcher's branding options: their names, their help, and the inputs
// they name read into a Branding. Kept apart from the rest of the command
// line so every mode that builds a patcher takes them the same way.
#pragma once

#include <functional>
#include <string>

#include "branding.hpp"

namespace authoring {

struct BrandingOptions {
  std::string icon, picture, text, music, product, file_version, copyright;
  bool any() const {
    return !icon.empty() || !picture.empty() || !text.empty() || !music.empty() || !product.empty() ||
           !file_version.empty() || !copyright.empty();
  }
};

// The field an option ("--icon", ...) fills, or null when it is no
// branding option.
std::string* branding_option(BrandingOptions& options, const std::string& name);

// The options' part of --help.
extern const char BRANDING_HELP[];

// Reads the files the options name (through `read`, which throws ToolError
// for a file it cannot read) and checks the version fields' company.
Branding load_branding(const BrandingOptions& options,
                       const std::function<Bytes(const std::string& name, const char* role)>& read);

}  // namespace authoring
