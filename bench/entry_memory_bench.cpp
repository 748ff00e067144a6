// What a queue entry costs: the record itself and the heap it holds, for 1,000 entries of each
// line kind and of a mix, measured as the allocator's bytes in use before and after parsing.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "platform/critsec.h"
#include "queue/parser.h"
#include "queue/queue.h"

namespace {

constexpr int kEntries = 1000;

struct LineKind {
  const char* name;
  const char* format;   // %04d: the entry's number
  const char* comment;  // set as the data file's "#$" line would, or none
  int kind;
};

constexpr LineKind kKinds[] = {
    {"every minute", "* * * * * C:/some/folder/jobs/job%04d.sh", nullptr, kScheduleLine},
    {"with a comment", "0 2 * * * C:/some/folder/jobs/job%04d.sh --full", "nightly backup",
     kScheduleLine},
    {"with a macro", "*/5 * * * * /M:check.sh C:/some/folder/jobs/job%04d.sh", nullptr,
     kScheduleLine},
    {"lists of values", "0,15,30,45 8-17 * * 1-5 /NU:3 C:/some/folder/jobs/job%04d.sh -v", nullptr,
     kScheduleLine},
    {"AT entry", "@ 12/31/199 23:59 12/24/126 10:00 C:/some/folder/jobs/job%04d.sh", nullptr,
     kAtLine},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// The kind of the i-th line of a run of one kind, or of a mix when kind < 0.
const LineKind& KindOfLine(int kind, int i) {
  return kKinds[kind < 0 ? i % kKindCount : kind];
}

// Heap bytes an entry holds on average; kind < 0 mixes the kinds in turn.
double BytesPerEntry(int kind) {
  CritSec lock;  // the parser counts the entries in the lists
  std::vector<QueueEntry*> entries;
  entries.reserve(kEntries);
  std::vector<std::string> lines;
  lines.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    char text[160];
    snprintf(text, sizeof text, KindOfLine(kind, i).format, i);
    lines.emplace_back(text).reserve(160);  // the line's own buffer is not the entry's
  }
  size_t before = HeapInUse();
  int i = 0;
  for (std::string& line : lines) {
    const LineKind& k = KindOfLine(kind, i++);
    uint16_t status = kParseOk;
    QueueEntry* e = Process_Line(line, 1, k.kind, status);
    if (!e) {
      fprintf(stderr, "refused: %s (status %u)\n", k.format, status);
      return -1;
    }
    if (k.comment)
      e->SetComment(k.comment);
    entries.push_back(e);
  }
  size_t after = HeapInUse();
  for (QueueEntry* e : entries)
    FreeQueue(e);
  return static_cast<double>(after - before) / kEntries;
}

}  // namespace

int main() {
  RegisterHooks();
  ProgramFactsCache facts;  // one look-up of the shared program word, as a load does
  BytesPerEntry(0);         // the cache and the log warm up outside the figures
  printf("sizeof(QueueEntry): %zu bytes\n", sizeof(QueueEntry));
  printf("heap per entry, %d entries (target <= 300 for a typical line):\n", kEntries);
  for (int k = 0; k < kKindCount; ++k)
    printf("  %-16s %6.0f bytes\n", kKinds[k].name, BytesPerEntry(k));
  printf("  %-16s %6.0f bytes\n", "mix of the above", BytesPerEntry(-1));
}
