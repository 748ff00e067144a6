#include "app/startup.h"

#include "app/fatal.h"
#include "common/console.h"
#include "queue/datfile.h"

void StartUp() {
  DatFile(1);
}

// Until the screen's commands exist, the loop only knows its way out: Esc or Alt-X.
void KeyLoop() {
  for (;;) {
    int key = ConGetKey();
    if (key == 27) FatalExit(kExitNormal, "%s", "");
    if (key == 0 && ConGetKey() == 45) FatalExit(kExitNormal, "%s", "");
  }
}
