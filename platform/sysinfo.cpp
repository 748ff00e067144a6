/*
 * Parses the release text from uname on each call; if that fails, both numbers stay 0.
 */
#include "platform/sysinfo.h"

#include <sys/utsname.h>

#include <cstdio>

uint32_t DosQuerySysInfo(int index) {
  utsname u{};
  unsigned major = 0, minor = 0;
  if (uname(&u) == 0)
    sscanf(u.release, "%u.%u", &major, &minor);
  if (index == QSV_VERSION_MAJOR)
    return major * 10;
  if (index == QSV_VERSION_MINOR)
    return minor;
  return 0;
}
