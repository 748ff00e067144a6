// tvxctl's JSON: every --json answer is written through these, so a text comes out the same
// whichever command prints it. Texts are the pipe's bytes: a valid UTF-8 sequence stays the
// character it is, every other byte becomes its code page 437 character.
#pragma once

#include <string>

// The bytes as a JSON string, quotes included.
std::string JsonText(const std::string& bytes);

// One object, members in the order they are added.
class JsonObject {
 public:
  JsonObject& Text(const char* key, const std::string& bytes);
  JsonObject& TextOrNull(const char* key, const std::string& bytes);  // null when empty
  // A value that is JSON already: a number, true, false, null, an array or an object.
  JsonObject& Raw(const char* key, const std::string& json);
  JsonObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  std::string Close() const { return out_ + "}"; }

 private:
  std::string out_ = "{";
};
