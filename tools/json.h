// tvxctl's JSON: every --json answer is written through these, so a text comes out the same
// whichever command prints it. Texts are the pipe's bytes: a valid UTF-8 sequence stays the
// character it is, every other byte becomes its code page 437 character.
#pragma once

#include <string>

// Every --json answer carries this in each object it lists ("formatVersion"), so that a later
// change of its fields can be told. Version 2: one vocabulary in list, info and history; dates
// ISO 8601, no field null or absent, -1 for a number that has no value yet.
constexpr int kJsonFormatVersion = 2;

// The bytes as a JSON string, quotes included.
std::string JsonText(const std::string& bytes);

// One object, members in the order they are added.
class JsonObject {
 public:
  JsonObject& Text(const char* key, const std::string& bytes);
  // A value that is JSON already: a number, true, false, null, an array or an object.
  JsonObject& Raw(const char* key, const std::string& json);
  JsonObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  JsonObject& Number(const char* key, long long value) { return Raw(key, std::to_string(value)); }
  JsonObject& FormatVersion() { return Number("formatVersion", kJsonFormatVersion); }
  std::string Close() const { return out_ + "}"; }

 private:
  std::string out_ = "{";
};
