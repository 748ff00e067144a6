// The settings file "Tavrix.INI": exactly one colour scheme record, 38 bytes. A file of another
// length is not a settings file of ours and is left alone.
#pragma once

constexpr const char* kSettingsFile = "Tavrix.INI";

// Reads the colours over the scheme when the file is there, readable and whole.
void LoadSettings();
// Writes the scheme; nothing is reported when it cannot.
void SaveSettings();

// What a service unit sets in the environment: TAVRIX_METRICS, the metrics file to keep, and
// TAVRIX_NOTICE_COMMAND, the command run for each unexpected return code of a /NU entry.
constexpr const char* kMetricsVariable = "TAVRIX_METRICS";
constexpr const char* kNoticeCommandVariable = "TAVRIX_NOTICE_COMMAND";
void LoadEnvironmentSettings();
