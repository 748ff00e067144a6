/*
 * Checks the fault text FolderFault gives for a folder's type, owner and mode, where an empty text
 * means no fault.
 */
#include "platform/runtimedir.h"

#include <gtest/gtest.h>

namespace {

// With holder set the rules are looser: others may enter and read (0755), and root may be the
// owner. Write access for others passes only with the sticky bit, so 01777 is accepted and 0777 is
// not.
struct FolderCase {
  mode_t mode;
  uid_t owner;
  bool holder;
  const char* fault;
};

// The owners a test cannot make without root, among the rest.
TEST(RuntimeDir, FolderFaults) {
  constexpr uid_t kMe = 1000, kOther = 1001;
  const FolderCase cases[] = {
      {S_IFDIR | 0700, kMe, false, ""},
      {S_IFREG | 0700, kMe, false, "not a folder"},
      {S_IFLNK | 0777, kMe, false, "not a folder"},
      {S_IFDIR | 0700, kOther, false, "owned by another user"},
      {S_IFDIR | 0700, 0, false, "owned by another user"},
      {S_IFDIR | 0710, kMe, false, "open to other users (mode 0710)"},
      {S_IFDIR | 0701, kMe, false, "open to other users (mode 0701)"},
      {S_IFDIR | 0755, kMe, true, ""},  // what others can enter but not change
      {S_IFDIR | 0770, kMe, true, "open to other users (mode 0770)"},
      {S_IFDIR | 01777, 0, true, ""},  // /tmp
      {S_IFDIR | 0777, 0, true, "open to other users (mode 0777)"},
      {S_IFDIR | 0700, kOther, true, "owned by another user"},
  };
  for (const FolderCase& c : cases) {
    // Filled in by hand, so no such folder has to exist; the other fields stay zero.
    struct stat st {};
    st.st_mode = c.mode;
    st.st_uid = c.owner;
    EXPECT_EQ(FolderFault(st, kMe, c.holder), c.fault)
        << std::oct << c.mode << " owner " << std::dec << c.owner;
  }
}

}  // namespace
