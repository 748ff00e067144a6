// tvxctl export --systemd DIR: a .service and a .timer for each entry, named
// "tavrix-KEY" after its stable key. OnCalendar= lists the values of the five fields: systemd
// asks every field to match, a day of the month and a day of the week together, as Tavrix does.
// No timer is Persistent: Tavrix starts nothing that fell due while it was not running.
#pragma once

#include <string>
#include <vector>

#include "tools/exportentries.h"

// "Mon,Fri *-01,07-01 08:00:00", with the zone of TZ when one is set.
std::string OnCalendar(const QueueEntry& entry);
// The unit's name without its suffix: "tavrix-" and the key, in the characters units may hold.
std::string UnitName(const ExportEntry& e);
// A value as systemd reads it back unchanged: with "%" doubled (no specifier), and as one word
// in double quotes; in ExecStart= (exec) "$" doubled as well (no variable).
std::string UnitText(const std::string& text);
std::string UnitWord(const std::string& word, bool exec);
std::string ServiceText(const ExportEntry& e, const std::string& here);
std::string TimerText(const ExportEntry& e);

// Writes both files of every entry into dir (made when missing); the exit code.
int WriteSystemdUnits(const std::vector<const ExportEntry*>& entries,
                      const std::string& here,
                      const std::string& dir);
