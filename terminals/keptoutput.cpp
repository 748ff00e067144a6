/*
 * Files each run's text under a name made from its start time, trims the folder to the latest runs
 * and lists them. The file names are the only index: RunName writes the pattern and RunOrder reads
 * it back, so the two must change together. Trimming and listing both take their order from
 * RunsOldestFirst. A run becomes visible to either only when its finished work file is renamed.
 */
#include "terminals/keptoutput.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/bytes.h"
#include "platform/durablefiles.h"
#include "platform/paths.h"

namespace {

constexpr size_t kNameBytes = 40;
constexpr size_t kStampLength = 19;  // YYYY-MM-DD_HH-MM-SS
constexpr int kMaxSameSecond = 1000;
constexpr mode_t kFolderMode = kKeptFolderMode;
constexpr mode_t kRunMode = kKeptFileMode;

bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// 32-bit FNV-1a, whose multiplication wraps by design. The result is part of the folder names on
// disk, so another hash would part entries from the runs they have kept.
uint32_t Fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : Bytes(text)) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// The run's stamp; false for a time that has none of kStampLength characters (no local time,
// or a year before 0 or past 9999), under which a kept file would never be listed nor trimmed.
bool MakeStamp(int64_t epoch, std::string& stamp) {
  time_t t = static_cast<time_t>(epoch);
  tm local{};
  // tm_year counts from 1900, so the accepted years are 0 to 9999, those that "%04d" writes in
  // four digits.
  bool known =
      localtime_r(&t, &local) != nullptr && local.tm_year >= -1900 && local.tm_year <= 9999 - 1900;
  char buf[64];
  int length =
      snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", known ? local.tm_year + 1900 : 0,
               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  stamp = buf;
  return known && length == static_cast<int>(kStampLength);
}

// The first run of a second has the bare stamp, the next ones "_2", "_3" and so on.
std::string RunName(const std::string& stamp, int n) {
  return stamp + (n > 1 ? "_" + std::to_string(n) : "") + ".txt";
}

// The order of a run file's name, (stamp, n); none for any other file.
std::optional<std::pair<std::string, int>> RunOrder(const std::string& name) {
  const std::string ext = ".txt";
  if (name.size() < kStampLength + ext.size() || name.compare(name.size() - 4, 4, ext) != 0)
    return std::nullopt;
  std::string stamp = name.substr(0, kStampLength);
  for (size_t i = 0; i < kStampLength; ++i) {
    bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // The separator due at this position, or 0 where a digit must stand.
    char sep = i == 4 || i == 7 ? '-' : i == 10 ? '_' : i == 13 || i == 16 ? '-' : 0;
    if (sep ? stamp[i] != sep : !digit)
      return std::nullopt;
  }
  std::string rest = name.substr(kStampLength, name.size() - kStampLength - ext.size());
  if (rest.empty())
    return std::make_pair(stamp, 1);
  // Takes "_2" up to "_99999". With no leading zero each number has one spelling, and five digits
  // cannot overflow n.
  if (rest.size() < 2 || rest.size() > 6 || rest[0] != '_' || rest[1] == '0')
    return std::nullopt;
  int n = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9')
      return std::nullopt;
    n = n * 10 + (rest[i] - '0');
  }
  // "_1" is refused, since RunName writes the first run without a number.
  if (n < 2)
    return std::nullopt;
  return std::make_pair(stamp, n);
}

// The folder's run files, oldest first: plain files of the run name's pattern only.
std::vector<std::string> RunsOldestFirst(const OwnFolder& dir) {
  std::vector<std::pair<std::pair<std::string, int>, std::string>> runs;
  for (const std::string& name : dir.FileNames())
    if (auto order = RunOrder(name))
      runs.emplace_back(*order, name);
  // Stamps have a fixed width with the largest unit first, so their text order is their time
  // order. The number is compared as an integer: "_10" comes after "_2", which sorting by plain
  // names would reverse.
  std::sort(runs.begin(), runs.end());
  std::vector<std::string> names;
  for (auto& run : runs)
    names.push_back(run.second);
  return names;
}

// The name is opened inside the root and joined into paths, so it must be a single component that
// doesn't lead back up.
bool IsPlainFolderName(const std::string& folder) {
  return !folder.empty() && folder != "." && folder != ".." &&
         folder.find('/') == std::string::npos;
}

}  // namespace

// The readable part is cut to kNameBytes ASCII characters, so "büro.sh" gives "b_ro.sh". Programs
// that look alike after that are told apart by the hash, which is taken over the whole schedule
// line.
std::string EntryFolderName(const std::string& program, const std::string& lineText) {
  std::string base = FileNameOf(program);
  std::string name;
  for (unsigned char c : Bytes(base)) {
    if (name.size() >= kNameBytes)
      break;
    if (IsNameChar(c)) {
      name += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      name += '_';  // one for a whole UTF-8 character, not one per byte
    }
  }
  if (name.empty())
    name = "_";
  char hash[16];  // "-" and 8 hex digits: never cut
  snprintf(hash, sizeof hash, "-%08x", Fnv1a(lineText));
  return name + hash;
}

int KeepRun(const std::string& root,
            const std::string& folder,
            int64_t startEpoch,
            const std::string& text,
            KeptRunNotes* notes) {
  // Cleared before the first return, so a caller that reuses its notes never sees an earlier run's
  // name.
  if (notes)
    *notes = KeptRunNotes{};
  if (text.empty())
    return 0;
  if (!IsPlainFolderName(folder))
    return EINVAL;
  std::string stamp;
  if (!MakeStamp(startEpoch, stamp))
    return EOVERFLOW;
  OwnFolder top, dir;
  if (int err = top.Open(nullptr, root, kFolderMode, true))
    return err;
  if (int err = dir.Open(&top, folder, kFolderMode, true))
    return err;

  // The ".tmp" ending fails RunOrder, so a work file left by a crash is neither listed nor counted
  // as a run.
  std::string work = stamp + ".tmp";
  if (int err = dir.WriteWholeFile(work, text, kRunMode))
    return err;
  // A name that is taken, by a run or by anything else, is left alone: the next one is used.
  int err = EEXIST;
  std::string name;
  // Only EEXIST moves on to the next number; success or another error ends the loop. After
  // kMaxSameSecond taken names EEXIST itself is returned.
  for (int n = 1; n <= kMaxSameSecond && err == EEXIST; ++n) {
    err = dir.RenameNoReplace(work, name = RunName(stamp, n));
    if (err == EEXIST && notes && dir.IsLink(name))
      notes->passedLink = true;
  }
  if (err) {
    dir.Delete(work);
    return err;
  }
  if (notes)
    notes->name = name;

  // Trimmed after the rename, so the new run counts among the kept ones. With 12 runs and 10 to
  // keep, i takes 0 and 1, the two oldest. Adding on the left avoids size() - kKeptRuns, which
  // would wrap in a folder with fewer runs. A failed delete doesn't change the result, as the run
  // is filed by then.
  std::vector<std::string> runs = RunsOldestFirst(dir);
  for (size_t i = 0; i + kKeptRuns < runs.size(); ++i)
    dir.Delete(runs[i]);
  return 0;
}

std::string RunFileStamp(int64_t startEpoch) {
  std::string stamp;
  MakeStamp(startEpoch, stamp);
  return stamp;
}

std::vector<std::string> KeptRuns(const std::string& root, const std::string& folder) {
  std::vector<std::string> paths;
  if (!IsPlainFolderName(folder))
    return paths;
  OwnFolder top, dir;
  // Opened without making anything: an entry that has kept no run yields an empty list, as does a
  // folder that can't be opened.
  if (top.Open(nullptr, root, kFolderMode, false) || dir.Open(&top, folder, kFolderMode, false))
    return paths;
  std::vector<std::string> runs = RunsOldestFirst(dir);
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    paths.push_back(root + "/" + folder + "/" + *it);
  return paths;
}
