/*
 * Moves the colour scheme between the shared colorScheme and its file, and hands two environment
 * variables to the metrics and notice code.
 */
#include "app/settings.h"

#include <array>
#include <cstdlib>

#include "app/state.h"
#include "engine/metrics.h"
#include "engine/notices.h"
#include "log/ownfile.h"
#include "platform/files.h"

void LoadSettings() {
  SharedFile file;
  if (!OpenOwnFile(file, kSettingsFile, OpenMode::Read))
    return;
  // The extra byte exposes a file that is too long: 39 bytes read differ from the 38 expected.
  std::array<unsigned char, kSchemeBytes + 1> bytes{};
  if (file.Read(bytes.data(), bytes.size()) != kSchemeBytes)
    return;
  std::array<unsigned char, kSchemeBytes> record{};
  std::copy(bytes.begin(), bytes.begin() + kSchemeBytes, record.begin());
  colorScheme = SchemeFromBytes(record);
}

void SaveSettings() {
  SharedFile file;
  if (!OpenOwnFile(file, kSettingsFile, OpenMode::Write))
    return;
  auto bytes = SchemeToBytes(colorScheme);
  file.Write(bytes.data(), bytes.size());
}

void LoadEnvironmentSettings() {
  const char* metrics = std::getenv(kMetricsVariable);
  // getenv gives null for an unset variable; the setter gets an empty text instead.
  SetMetricsFile(metrics ? metrics : "");
  const char* notice = std::getenv(kNoticeCommandVariable);
  SetNoticeCommand(notice ? notice : "");
}
