// Pictures of the console for the README: the main screen on a sample schedule, the entry
// editor's form, and a session's screen as "g" shows it, painted in-process by the program's
// own start-up, key commands, editor and session terminals, and written as SVG from the cells.
// The clock stands at one minute of one day.
//
//   screenshot SAMPLE_FOLDER OUTPUT_FOLDER
//       writes main-screen.svg, entry-editor.svg and session-screen.svg
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/hooks.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sessions.h"
#include "queue/queue.h"
#include "terminals/sessionoutput.h"
#include "tools/svggrid.h"
#include "ui/editor.h"
#include "ui/keyloop.h"
#include "ui/sessionview.h"
#include "ui/viewcells.h"

namespace fs = std::filesystem;

namespace {

// Stands at one moment; its sleeps wait for real, so the clock thread sleeps past the pictures.
class StillClock : public Clock {
 public:
  explicit StillClock(std::time_t when) : when_(std::chrono::system_clock::from_time_t(when)) {}
  std::chrono::system_clock::time_point Now() override { return when_; }
  void Sleep(std::chrono::milliseconds duration) override {
    WaitOutsideLock unlocked;
    std::this_thread::sleep_for(duration);
  }

 private:
  std::chrono::system_clock::time_point when_;
};

// The 16 colours of the PC text screen.
constexpr Rgb kPcColours[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// What the screen shows, cell by cell.
TextGrid ScreenCells() {
  CritSec lock;
  TextGrid grid(kScreenCols, kScreenRows);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      Cell cell = ScreenCell(row, col);
      GridCell& out = grid.At(row - 1, col - 1);
      out.text.clear();
      AppendCp437AsUtf8(out.text, cell.ch);
      out.fg = kPcColours[cell.attr & 0x0F];
      out.bg = kPcColours[(cell.attr >> 4) & 0x07];
    }
  }
  return grid;
}

// The colours of a terminal: its 16, the 6 x 6 x 6 cube and the greys.
Rgb TerminalColour(const TermColor& c, bool foreground) {
  constexpr Rgb kBase[16] = {
      {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
      {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
      {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
  };
  switch (c.kind) {
    case TermColor::kDefault:
      return foreground ? Rgb{170, 170, 170} : Rgb{0, 0, 0};
    case TermColor::kRgb:
      return Rgb{c.r, c.g, c.b};
    case TermColor::kIndexed:
      break;
  }
  if (c.index < 16)
    return kBase[c.index];
  if (c.index >= 232) {
    auto grey = static_cast<uint8_t>(8 + 10 * (c.index - 232));
    return Rgb{grey, grey, grey};
  }
  int n = c.index - 16;
  auto level = [](int v) { return static_cast<uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
  return Rgb{level(n / 36), level(n / 6 % 6), level(n % 6)};
}

// A session's screen as the live view shows it, with the note of its hot key.
TextGrid SessionCells(const fs::path& script) {
  STARTDATA data;
  data.PgmName = "/bin/sh";
  data.PgmInputs = " /c " + script.string();
  data.viaCommandProcessor = true;
  SessionStart started = RealSessionManager()->Start(data, "");
  RunHandle run =
      AdoptSessionOutput(started.output, started.hold, started.outputIsTerminal, {"", 0});
  RunSnapshot snapshot;
  for (int i = 0; i < 300; ++i) {
    SnapshotRun(run, snapshot);
    if (RunScreenText(run).find("[yes/no]") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SnapshotRun(run, snapshot);
  PutBanner(snapshot.cells, SessionScreen::kRows, SessionScreen::kCols, snapshot.cursor,
            std::string(" Queue #003 archive-notes.sh - ") + kSessionHotKeyName + " returns ",
            false);
  TextGrid grid(SessionScreen::kCols, SessionScreen::kRows);
  for (int row = 0; row < SessionScreen::kRows; ++row) {
    for (int col = 0; col < SessionScreen::kCols; ++col) {
      const TermCell& cell = snapshot.cells[static_cast<size_t>(row * SessionScreen::kCols + col)];
      GridCell& out = grid.At(row, col);
      out.text = cell.width == 0 ? "" : cell.text.empty() ? " " : cell.text;
      out.fg = TerminalColour(cell.fg, true);
      out.bg = TerminalColour(cell.bg, false);
      if (cell.reverse)
        std::swap(out.fg, out.bg);
      out.bold = cell.bold;
      out.underline = cell.underline;
    }
  }
  if (started.processId)
    kill(static_cast<pid_t>(started.processId), SIGKILL);
  return grid;
}

bool Write(const fs::path& file, const TextGrid& grid) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << SvgOfGrid(grid);
  out.close();
  if (!out)
    fprintf(stderr, "screenshot: cannot write %s\n", file.c_str());
  return static_cast<bool>(out);
}

// The form of the modify command, as it stands while it waits for the first key.
TextGrid EditorCells(QueueEntry* entry) {
  std::thread editor([entry] {
    CritSec lock;
    EditEntry(kModify, entry);
  });
  while (!KbdReaderIdle())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TextGrid grid = ScreenCells();
  KbdInject(ExtendedKey(30));  // Alt-A: leave the entry as it was
  editor.join();
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: screenshot SAMPLE_FOLDER OUTPUT_FOLDER\n");
    return 1;
  }
  fs::path sample = fs::absolute(argv[1]), output = fs::absolute(argv[2]);
  char tmpl[] = "/tmp/tvxshot.XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("screenshot: mkdtemp");
    return 1;
  }
  fs::path work = tmpl;
  std::error_code error;
  fs::create_directories(output, error);
  for (const auto& file : fs::directory_iterator(sample, error))
    if (file.is_regular_file())
      fs::copy_file(file.path(), work / file.path().filename(), error);
  if (error || !fs::exists(work / "Tavrix.DAT")) {
    fprintf(stderr, "screenshot: no Tavrix.DAT copied from %s\n", sample.c_str());
    fs::remove_all(work);
    return 1;
  }
  fs::create_directory(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);  // apart from a Tavrix that runs
  setenv("TZ", "UTC", 1);
  tzset();
  fs::current_path(work);

  StillClock clock(1798099230);  // Thursday 24 December 2026, 08:00:30
  SetClock(&clock);
  RegisterHooks();
  StartUp();

  bool ok = Write(output / "main-screen.svg", ScreenCells());
  QueueEntry* entry;
  {
    CritSec lock;
    entry = FindQueue(1);
    for (int i = 0; i < 3; ++i)
      entry = HandleKey(true, 80, entry);  // Down to the fourth
  }
  ok = Write(output / "entry-editor.svg", EditorCells(entry)) && ok;

  // A job that asks before it goes on: what the user sees behind "g".
  std::ofstream(work / "archive-notes.sh")
      << "#!/bin/sh\n"
         "printf '\\033[1mArchiving the notes of /home/anna\\033[0m\\n\\n'\n"
         "for d in Documents Pictures Music Projects; do\n"
         "  printf '  \\033[32m\xe2\x9c\x94\\033[0m %-10s \\033[36m%s\\033[0m\\n' \"$d\" copied\n"
         "done\n"
         "printf '  \\033[33m!\\033[0m Caf\xc3\xa9-Men\xc3\xbc.odt changed since the last "
         "run\\n\\n'\n"
         "printf '  \\033[7m 4 folders, 1,284 files, 2.1 GiB \\033[0m\\n\\n'\n"
         "printf 'Replace last week\\047s archive? [yes/no] '\n"
         "read answer\n";
  fs::permissions(work / "archive-notes.sh", fs::perms::owner_all);
  ok = Write(output / "session-screen.svg", SessionCells(work / "archive-notes.sh")) && ok;

  fs::current_path(sample);
  fs::remove_all(work, error);
  fflush(stdout);
  _exit(ok ? 0 : 1);  // the scheduler's threads never end; nothing is left to tidy
}
