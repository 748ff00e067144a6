// What a session's screen costs: the heap growth of 1,000 screens that each printed 10 lines
// (target under 64 KiB a session), beside libvterm's own screen layer fed the same; and how
// fast one screen takes a flood of output.
#include <malloc.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "terminals/sessionscreen.h"

namespace {

constexpr int kSessions = 1000;

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

std::string TenLines() {
  std::string text;
  // Each line changes colour twice, so a screen has to handle attributes as well as text. The
  // first is a green "1", then ": step 1 of the nightly job is done" in the default colour.
  for (int i = 1; i <= 10; ++i)
    text += "\x1b[32m" + std::to_string(i) + "\x1b[0m: step " + std::to_string(i) +
            " of the nightly job is done\r\n";
  return text;
}

// Both sizes are cast before the subtraction, so a heap that shrank gives a small negative figure
// where size_t would wrap. A growth of 65,536,000 bytes is 64 KiB a session.
double PerSession(size_t before, size_t after) {
  return (static_cast<double>(after) - static_cast<double>(before)) / kSessions / 1024.0;
}

void SessionScreens(const std::string& bytes, const char* what) {
  size_t before = HeapInUse();
  std::vector<std::unique_ptr<SessionScreen>> screens;
  // One allocation up front, so no regrowth of the vector disturbs the heap. The pointers
  // themselves are counted, at 8 bytes a session on a 64-bit machine.
  screens.reserve(kSessions);
  for (int i = 0; i < kSessions; ++i) {
    screens.push_back(std::make_unique<SessionScreen>());
    screens.back()->Feed(bytes.data(), bytes.size());
  }
  size_t during = HeapInUse();
  screens.clear();
  // clear() destroys the screens but keeps the vector's array; this asks for that back too, so
  // what remains in use is what the screens left behind.
  screens.shrink_to_fit();
  size_t afterwards = HeapInUse();
  printf("%d session screens, %s: %.1f KiB a session (target 64); %.1f KiB left after the end\n",
         kSessions, what, PerSession(before, during), PerSession(before, afterwards));
}

// libvterm's screen layer with the alternate screen on, as a terminal host would set it up.
void LibvtermScreens(const std::string& bytes) {
  size_t before = HeapInUse();
  std::vector<VTerm*> terms;
  for (int i = 0; i < kSessions; ++i) {
    // The same rows and columns as SessionScreen, or the two figures could not be compared.
    VTerm* vt = vterm_new(SessionScreen::kRows, SessionScreen::kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Allocates the second cell buffer at once, so its cost is in the figure although TenLines
    // never switches to it.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    terms.push_back(vt);
  }
  size_t during = HeapInUse();
  // vterm_free also frees the screen layer obtained from the terminal, which has no free call of
  // its own.
  for (VTerm* vt : terms)
    vterm_free(vt);
  printf("%d libvterm screens (its own screen layer), 10 lines: %.1f KiB a session\n", kSessions,
         PerSession(before, during));
}

void Flood(const char* what, const std::string& line) {
  std::string chunk;
  for (int i = 0; chunk.size() < 64 * 1024; ++i)
    chunk += std::to_string(i) + line;
  SessionScreen screen;
  size_t total = 0;
  auto start = std::chrono::steady_clock::now();
  while (total < 200u * 1024 * 1024) {
    screen.Feed(chunk.data(), chunk.size());
    total += chunk.size();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string transcript = screen.Transcript();
  printf("flood of %s: %.0f MB/s into one screen; transcript %zu bytes (cap %zu)\n", what,
         static_cast<double>(total) / seconds / 1e6, transcript.size(),
         SessionScreen::kTranscriptCap);
}

}  // namespace

// A file's bytes fed whole in reads of a terminal's size, as a job that prints it would: by the
// screen's own way for plain text and through the emulator alone, each the best of three; or
// only one of them once ("ahead" or "emulator"), for a timing from outside.
void FloodFile(const char* fileName, const char* only) {
  FILE* file = fopen(fileName, "rb");
  if (!file)
    return;
  std::string bytes;
  char buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  fclose(file);
  double size = static_cast<double>(bytes.size());
  for (auto [path, what, name] :
       {std::tuple{SessionScreen::TextPath::kAhead, "the screen's own way", "ahead"},
        std::tuple{SessionScreen::TextPath::kThroughEmulator, "the emulator", "emulator"}}) {
    if (only && strcmp(only, name) != 0)
      continue;
    double best = 0;
    for (int round = 0; round < (only ? 1 : 3); ++round) {
      SessionScreen screen(path);
      constexpr size_t kRead = 4096;
      auto start = std::chrono::steady_clock::now();
      for (size_t at = 0; at < bytes.size(); at += kRead)
        screen.Feed(bytes.data() + at, std::min(kRead, bytes.size() - at));
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = round == 0 ? took.count() : std::min(best, took.count());
    }
    printf("%s, %s: %.1f MB in %.3f s, %.0f MB/s into one screen (%.2f ms a MB)\n", fileName, what,
           size / 1e6, best, size / best / 1e6, best * 1e3 / (size / 1e6));
  }
}

int main(int argc, char** argv) {
  if (argc > 1) {
    FloodFile(argv[1], argc > 2 ? argv[2] : nullptr);
    return 0;
  }
  SessionScreens("", "made, nothing printed");
  SessionScreens(TenLines(), "10 lines");
  std::string many;
  for (int i = 0; i < 100; ++i)
    many += TenLines();
  SessionScreens(many, "1,000 lines (transcript)");
  SessionScreens("\x1b[?1049h" + TenLines(), "10 lines on the alternate screen");
  LibvtermScreens(TenLines());
  Flood("lines with bold words", " flood line \x1b[1mwith some bold\x1b[0m and more text\r\n");
  Flood("plain lines", " a plain line of a log, as a job that prints a lot writes it, long\r\n");
  Flood("coloured lines",
        " \x1b[32mok\x1b[0m copied /srv/data/file.dat to \x1b[1;34m/backup/file.dat\x1b[0m\r\n");
  return 0;
}
