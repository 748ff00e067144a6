// The command pipe's words, shared by the server and its clients so that both spell them the
// same. A request is one text; each reply is one text. 0xFE opens (and for some closes) a
// keyword, 0xFA separates the fields of a record, 0xF8 follows an entry number in a SET target.
// What each request does and answers: atpipe/protocol.h, atpipe/atrequests.h and
// atpipe/sessionrequests.h.
#pragma once

#include <string>
#include <vector>

constexpr char kKeywordMark = '\xFE';
constexpr char kFieldMark = '\xFA';
constexpr char kNumberMark = '\xF8';
constexpr size_t kRequestCapacity = 255;
constexpr size_t kSetTargetCapacity = 63;

// Requests.
inline const std::string kTermRequest =
    "\xFE"
    "TERM"
    "\xFE";
inline const std::string kVersionRequest =
    "\xFE"
    "VER";
inline const std::string kPauseRequest =
    "\xFE"
    "P";
inline const std::string kResumeRequest =
    "\xFE"
    "R";
inline const std::string kListRequest =
    "\xFE"
    "LIST"
    "\xFE";
inline const std::string kAtQueueRequest =
    "\xFE"
    "ATQ"
    "\xFE";
inline const std::string kStateRequest =
    "\xFE"
    "STATE"
    "\xFE";
inline const std::string kSetWord =
    "\xFE"
    "SET";
inline const std::string kInfoWord =
    "\xFA"
    "INFO";
inline const std::string kAtLinePrefix = "@ ";
inline const std::string kAtRemovePrefix =
    "\xFE"
    "ATRM"
    "\xFA";
inline const std::string kSessionPrefix =
    "\xFE"
    "TTY"
    "\xFA";
// A SET target that selects every entry.
inline const std::string kAllTarget =
    "\xFE"
    "ALL"
    "\xFE";

// Replies.
inline const std::string kEodReply =
    "\xFE"
    "EOD"
    "\xFE";
inline const std::string kOkReply =
    "\xFE"
    "0";
inline const std::string kBadRequestReply =
    "\xFE"
    "1";
inline const std::string kNoEntryReply =
    "\xFE"
    "NOENTRY";
inline const std::string kNoSessionReply =
    "\xFE"
    "NOSESSION";
inline const std::string kNoJumpReply =
    "\xFE"
    "NOJUMP";
inline const std::string kNoRunReply =
    "\xFE"
    "NORUN";
inline const std::string kStartedReply =
    "\xFE"
    "STARTED";
inline const std::string kAtSectionReply =
    "\xFE"
    "AT";
inline const std::string kNoAtReply =
    "\xFE"
    "NOAT!";

// What a SET does to each entry it selects; the request carries the number.
enum SetAction { kSetRelease = 0, kSetSkip = 1, kSetStart = 2, kSetStop = 3 };

std::string SetRequest(SetAction action, const std::string& target);
// The target of one data-file entry by its number.
std::string NumberTarget(const std::string& number);
std::string SessionRequestText(const std::string& verb,
                               const std::string& number,
                               const std::string& k);
std::string AtRemoveRequest(const std::string& id);

// The text between 0xFA separators, every field kept (empty ones too): a field's place tells
// what it is.
std::vector<std::string> FieldsKeepingEmpty(const std::string& text);
// The same with empty fields dropped: consecutive separators count as one.
std::vector<std::string> FieldsDroppingEmpty(const std::string& text);
