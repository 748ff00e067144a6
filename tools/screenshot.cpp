// Pictures of the console for the README: the main screen on a sample schedule and the entry
// editor's form, painted in-process by the program's own start-up, key commands and editor,
// and written as SVG from the screen's cells. The clock stands at one minute of one day.
//
//   screenshot SAMPLE_FOLDER OUTPUT_FOLDER    writes main-screen.svg and entry-editor.svg
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/startup.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "queue/queue.h"
#include "tools/svggrid.h"
#include "ui/editor.h"
#include "ui/keyloop.h"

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

  fs::current_path(sample);
  fs::remove_all(work, error);
  fflush(stdout);
  _exit(ok ? 0 : 1);  // the scheduler's threads never end; nothing is left to tidy
}
