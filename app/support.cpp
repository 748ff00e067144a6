/*
 * Runs one entry of the support module, with the process lock taken first. Each failed step is
 * logged and ends in FatalExit, so later steps can rely on the handle and both pointers.
 */
#include "app/support.h"

#include "app/fatal.h"
#include "app/settings.h"
#include "app/state.h"
#include "common/support_api.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/module.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

void CallSupport(int which) {
  CritSec lock;
  std::string failName;
  HMODULE module = nullptr;
  uint16_t rc = DosLoadModule(failName, kSupportModule, module);
  if (rc != 0) {
    LOG(kLogBoth, "DosLoadModule() Failed!  RC: %ld", static_cast<long>(rc));
    LOG(kLogFile, "%s", failName.c_str());
    FatalExit(kFatalSupport, "%s", "");
  }
  void* colors = nullptr;
  void* image = nullptr;
  rc = DosQueryProcAddr(module, "Colors", colors);
  if (rc != 0) {
    LOG(kLogBoth, "DosQueryProcAddr() Failed!  RC: %ld", static_cast<long>(rc));
    DosFreeModule(module);
    FatalExit(kFatalSupport, "%s", "Colors()");
  }
  // Looked up whichever entry is wanted: a module without Image stops the colour dialog too.
  rc = DosQueryProcAddr(module, "Image", image);
  if (rc != 0) {
    LOG(kLogFile, "DosQueryProcAddr() Failed!  RC: %ld", static_cast<long>(rc));
    DosFreeModule(module);
    FatalExit(kFatalSupport, "%s", "Image()");
  }
  if (which == kColorDialog) {
    // Row on the visible page, counted from 1: selected entry 12 with pageTop 10 gives 3.
    int16_t position = static_cast<int16_t>(scheduler.selectedNo() - pageTop + 1);
    reinterpret_cast<ColorsFn>(colors)(PaintCounters, RepaintPage, &colorScheme, kVersionText,
                                       position);
    SaveSettings();
    ShowSection(HelpBars);
  } else if (which == kPaintFrame) {
    reinterpret_cast<ImageFn>(image)(&colorScheme, kVersionText);
  }
  // Both entry pointers lead into the module, so it is freed only after the call has returned.
  DosFreeModule(module);
}
