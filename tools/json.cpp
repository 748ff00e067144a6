/*
 * Builds JSON text piece by piece: the value-adding calls all end in Raw, which joins the members,
 * while JsonText quotes and escapes keys and texts.
 */
#include "tools/json.h"

#include <cstdio>

#include "platform/cp437.h"

std::string JsonText(const std::string& bytes) {
  std::string out = "\"";
  for (char ch : Utf8OrCp437(bytes, false)) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Raw(const char* key, const std::string& json) {
  // out_ starts as "{", so a size above 1 means a member is already there.
  if (out_.size() > 1)
    out_ += ',';
  out_ += JsonText(key) + ":" + json;
  return *this;
}

JsonObject& JsonObject::Text(const char* key, const std::string& bytes) {
  return Raw(key, JsonText(bytes));
}
