#include "log/ownfile.h"

#include <map>

#include "platform/critsec.h"

namespace {

// Names noted as not a file, with what they were, so that the note comes once.
std::map<std::string, FileKind>& noted = *new std::map<std::string, FileKind>;

// True when the name is a file or missing (the ordinary cases, which say nothing).
bool NoteKind(const std::string& name, LogKind logKind) {
  CritSec lock;
  FileKind kind = FileKindOf(name);
  if (kind == FileKind::Regular || kind == FileKind::Missing) {
    noted.erase(name);
    return kind == FileKind::Regular;
  }
  auto [it, fresh] = noted.emplace(name, kind);
  if (fresh || it->second != kind) {
    it->second = kind;
    LOG(logKind, "ERROR: '%s' is %s, not a file!", name.c_str(), FileKindText(kind));
  }
  return false;
}

}  // namespace

bool OpenOwnFile(SharedFile& file,
                 const std::string& name,
                 OpenMode mode,
                 Share share,
                 LogKind logKind) {
  if (file.Open(name, mode, share)) {
    CritSec lock;
    noted.erase(name);
    return true;
  }
  NoteKind(name, logKind);
  return false;
}

bool OwnFileThere(const std::string& name, LogKind logKind) {
  return NoteKind(name, logKind);
}
