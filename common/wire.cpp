/*
 * Builds request texts from the shared marks and words, and splits records into fields.
 * FieldsDroppingEmpty filters the result of FieldsKeepingEmpty, so both cut at the same places.
 */
#include "common/wire.h"

std::string SetRequest(SetAction action, const std::string& target) {
  // The action travels as its decimal number: kSetStop is sent as 3.
  return kSetWord + kFieldMark + std::to_string(action) + kFieldMark + target;
}

std::string NumberTarget(const std::string& number) {
  return number + kNumberMark;
}

std::string SessionRequestText(const std::string& verb,
                               const std::string& number,
                               const std::string& k) {
  return kSessionPrefix + verb + kFieldMark + number + (k.empty() ? "" : kFieldMark + k);
}

std::string AtRemoveRequest(const std::string& id) {
  return kAtRemovePrefix + id;
}

std::vector<std::string> FieldsKeepingEmpty(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The step past the end closes the last field, so an empty text yields one empty field.
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == kFieldMark) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}

std::vector<std::string> FieldsDroppingEmpty(const std::string& text) {
  std::vector<std::string> fields;
  for (std::string& field : FieldsKeepingEmpty(text))
    if (!field.empty())
      fields.push_back(std::move(field));
  return fields;
}
