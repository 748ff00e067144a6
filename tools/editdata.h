// tvxctl edit [FILE]: the data file (Tavrix.DAT here by default) edited as crontab -e edits a
// crontab. $VISUAL, else $EDITOR, else vi opens a copy beside it; when the editor ends every
// line is checked with Tavrix's own notes. A refused line offers to edit again or to keep the
// old file; a good copy takes the file's place in one rename, which Tavrix notices and reads
// as any change. A file changed by someone else meanwhile is never overwritten.
#pragma once

#include <string>
#include <vector>

// 0 the file is in place (or unchanged); 1 kept as it was, or the file cannot be read.
int EditCommand(const std::vector<std::string>& args);
