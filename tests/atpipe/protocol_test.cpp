/*
 * Sends raw request strings to Dispatch and checks the replies, the result code and what the
 * request did to the queue, the AT list, the files and the recorded sessions. Most tests go
 * through Ask, which expects kServed; the test of the terminate request calls Dispatch itself to
 * see the other code. The scheduler and the log are shared by the whole process, so the fixture
 * resets them around each test and loads three known queue entries. Time comes from a fake clock,
 * so due minutes and the listed times are exact.
 */
#include "atpipe/protocol.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "atpipe/atfile.h"
#include "atpipe/atid.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

using Replies = std::vector<std::string>;

// The literal is split because a hex escape takes in every hex digit that follows: "\xFEEOD" would
// go on into the E. The same reason splits "\xFA" from a digit, or "\xFE" from an A, in the
// requests below.
const std::string kEod =
    "\xFE"
    "EOD"
    "\xFE";
// A std::string and not a literal, so that expected records can be joined with +. It separates the
// fields of a record.
const std::string FA = "\xFA";

// The three members are constructed before SetUp runs and destroyed after TearDown, so both work
// with the directory, the clock and the session recorder in place.
class ProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    // The lock ends with SetUp. A test that touches the scheduler or a queue entry directly takes
    // its own.
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ResetAtFile();
    scheduler.Resume();
    // The file has to exist before DatFile reads it. The entries get the numbers 1 to 3 in file
    // order; only ALPHA is due every minute, the other two wait for midnight on 1 January. The SET
    // tests rely on "eta" being found in one line and ".EXE" in two.
    WriteFile("Tavrix.DAT",
              "* * * * * ALPHA.EXE -a\r\n0 0 1 1 * beta.sh\r\n0 0 1 1 * /WIND- GAMMA.EXE\r\n");
    DatFile(kReadBothFiles);
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
    // PauseState and ListRecords end while paused, and the scheduler outlives the fixture.
    scheduler.Resume();
  }
  // An unknown or incomplete request is served too, with no reply, so an empty result does not
  // fail here. A wrong code is reported, but the replies are still returned.
  Replies Ask(const std::string& request) {
    Replies r;
    EXPECT_EQ(Dispatch(request, r), kServed);
    return r;
  }

  InTempDir dir;
  // AT lines give the year as years since 1900, so 2026 is written 126 in them. Lines for 08:00
  // are due in this very minute, and 07:59 has passed.
  FakeClock clock{2026, 12, 22, 8, 0};
  RecordingSessions sessions;
};

TEST_F(ProtocolTest, Version) {
  // Three letters after the lead byte decide, in either case, and what follows them is ignored.
  for (const char* req : {"\xFEVER", "\xFEver", "\xFEVersion please"})
    EXPECT_EQ(Ask(req), Replies{"1.20g Vodi"}) << req;
  EXPECT_EQ(Ask("VER"), Replies{});
  EXPECT_EQ(Ask("\xFEVE"), Replies{});
}

// Only the form with the closing byte ends the server; a request cut short before it must not.
TEST_F(ProtocolTest, Term) {
  Replies r;
  EXPECT_EQ(Dispatch("\xFETERM\xFE", r), kTerminate);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(Dispatch("\xFETERM", r), kServed);
}

TEST_F(ProtocolTest, PauseAndResume) {
  CritSec lock;
  ScreenReset();
  // Set before the request, because the pause mark is drawn while the request is served.
  colorScheme.pause = 12;
  EXPECT_EQ(Ask("\xFEP"), Replies{});
  EXPECT_TRUE(scheduler.paused());
  EXPECT_EQ(ScreenRowText(7, 13, 19), "[PAUSE]");
  // The mask drops the background bits 4 to 6 and keeps the foreground and bit 7: 12 + 128 is
  // 0x8C.
  EXPECT_EQ(ScreenCell(7, 13).attr & 0x8F, 12 + 128);
  EXPECT_EQ(Ask("\xFEp"), Replies{});  // lower case: not a request
  EXPECT_EQ(Ask("\xFER"), Replies{});
  EXPECT_FALSE(scheduler.paused());
  EXPECT_EQ(ScreenRowText(7, 13, 19), "       ");
}

// The digit in the reply tells the outcome: 0 accepted, 1 a line of the wrong form, 2 a date or
// time that has passed. The two words after the due time are not checked as a date, so "a b"
// passes.
TEST_F(ProtocolTest, AtLines) {
  CritSec lock;
  EXPECT_EQ(Ask("@ 12/22/126 08:00 12/22/126 07:59 /NU X.EXE a"), Replies{"\xFE"
                                                                          "0"});
  ASSERT_EQ(sessions.starts.size(), 1u);  // due this minute: started at once
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");   // and its line taken out again
  EXPECT_EQ(Ask("@ 12/22/126 09:00 a b Y.EXE"), Replies{"\xFE"
                                                        "0"});
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ 12/22/126 09:00 a b Y.EXE\r\n");
  // One minute before the clock's 08:00.
  EXPECT_EQ(Ask("@ 12/22/126 07:59 a b Z.EXE"), Replies{"\xFE"
                                                        "2"});
  // The line ends before a program is named.
  EXPECT_EQ(Ask("@ 12/22/126 09:00 a"), Replies{"\xFE"
                                                "1"});
  // The form is right, but with 22 characters before the x's the line is 262 long, and it is
  // refused with the same code as a malformed one.
  EXPECT_EQ(Ask("@ 12/22/126 09:00 a b " + std::string(240, 'x')), Replies{"\xFE"
                                                                           "1"});
  // X.EXE still counts: a started entry stays in the list although its line has left the file. The
  // other one is Y.EXE, and the refused lines added nothing.
  EXPECT_EQ(scheduler.atList().count, 2);
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("Accepted AT Queue Entry from PIPE!"), std::string::npos);
  EXPECT_NE(log.find("Rejected AT Queue Entry from PIPE!"), std::string::npos);
  EXPECT_NE(log.find("ERROR: AT Queue DATE/TIME Invalid!"), std::string::npos);
}

TEST_F(ProtocolTest, StatusRecordsAndTotals) {
  CritSec lock;
  // The state is set by hand, so the running count must be raised with it; the totals record below
  // reports one running. The counters are indexed by session type less one.
  FindQueue(1)->state = Running;
  ++scheduler.queueList().runningCount[OS2 - 1];
  Replies r = Ask("\xFAINFO");
  // Three entry records, then the totals, which carry the end marker in the same reply.
  ASSERT_EQ(r.size(), 4u);
  // The last field is the state, 2 for Running; GAMMA below shows 1.
  EXPECT_EQ(r[0], "001" + FA + "0" + FA + "2" + FA + "1" + FA + "0" + FA + "1" + FA + "ALPHA.EXE" +
                      FA + "-a" + FA + "2");
  // An entry without arguments sends a single space in that field, not an empty one.
  EXPECT_EQ(r[2], "003" + FA + "0" + FA + "2" + FA + "2" + FA + "1" + FA + "1" + FA + "GAMMA.EXE" +
                      FA + " " + FA + "1");
  // Three OS2 entries, one running, no AT entries.
  EXPECT_EQ(r[3],
            "0\xFA"
            "0\xFA"
            "3\xFA"
            "1\xFA"
            "0\xFA"
            "0\xFA"
            "0\xFA"
            "3\xFA" +
                kEod);
}

// The byte after INFO selects the part: A or T the AT entries, Q the queue. The totals record
// comes last in every case, so an empty AT list still gives two replies.
TEST_F(ProtocolTest, InfoSelectors) {
  Replies a = Ask("\xFAINFOA");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], "\xFENOAT!");
  EXPECT_EQ(Ask("\xFAINFOQ").size(), 4u);
  EXPECT_EQ(Ask("\xFAINFOq").size(), 4u);  // any other byte selects everything, no AT part
  Ask("@ 12/22/126 09:00 a b Y.EXE");
  Replies t = Ask("\xFAINFOT");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0],
            "\xFE"
            "AT");
  // An AT record is built like a queue record, with the due date and time added at the end.
  EXPECT_EQ(t[1], "001" + FA + "0" + FA + "2" + FA + "1" + FA + "0" + FA + "1" + FA + "Y.EXE" + FA +
                      " " + FA + "1" + FA + "12/22/126" + FA + "09:00");
  // Three queue records, the AT heading with its one record, and the totals.
  EXPECT_EQ(Ask("\xFAINFO").size(), 3u + 2u + 1u);
  // The selector is taken at a fixed place in the request, not counted from where INFO was found.
  EXPECT_EQ(Ask("xx\xFAINFO").size(), 6u);  // found anywhere; the sixth byte is "F"
}

// A SET request is action, then target: 0 releases, 1 skips, 2 starts, 3 stops. The target is ALL
// between two lead bytes, an entry number closed by 0xF8, or a piece of text. Each entry acted on
// sends its record with the new state last, and the bare end marker follows without totals.
TEST_F(ProtocolTest, SetSkipAndRelease) {
  CritSec lock;
  Replies r =
      Ask("\xFESET\xFA"
          "1\xFA\xFE"
          "ALL\xFE");
  ASSERT_EQ(r.size(), 4u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(r[i].back(), '4');
  EXPECT_EQ(r[3], kEod);
  EXPECT_EQ(FindQueue(2)->skip, 1);
  EXPECT_EQ(Ask("\xFESET\xFA"
                "1\xFA"
                "2\xF8"),
            Replies{kEod});  // already skipped
  Replies rel =
      Ask("\xFESET\xFA\xFA"
          "0\xFA"
          "2\xF8");  // doubled separator counts as one
  // Entry 2 alone was released, so its record and the end marker are all that comes.
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_EQ(rel[0].substr(0, 3), "002");
  EXPECT_EQ(FindQueue(2)->state, Ready);
  EXPECT_EQ(FindQueue(2)->skip, 0);
}

TEST_F(ProtocolTest, SetTargets) {
  Replies byText =
      Ask("\xFESET\xFA"
          "1\xFA"
          "eta");
  ASSERT_EQ(byText.size(), 2u);
  EXPECT_NE(byText[0].find("beta.sh"), std::string::npos);
  EXPECT_EQ(Ask("\xFESET\xFA"
                "1\xFA"
                ".EXE")
                .size(),
            3u);  // ALPHA and GAMMA
  // ALL is taken in lower case too. The two requests before have skipped all three entries between
  // them, so each is released and sends a record.
  EXPECT_EQ(Ask("\xFESET\xFA"
                "0\xFA\xFE"
                "all\xFE")
                .size(),
            4u);
  // No entry 9 exists. A request that reaches no entry still gets the end marker, so the client
  // knows the answer is complete.
  EXPECT_EQ(Ask("\xFESET\xFA"
                "1\xFA"
                "9\xF8"),
            Replies{kEod});
  EXPECT_EQ(Ask("\xFESET\xFA"
                "1\xFA" +
                std::string(64, 'A')),
            Replies{kEod});
  EXPECT_EQ(Ask("\xFESET\xFA"
                "1"),
            Replies{kEod});  // no target
  EXPECT_EQ(Ask("\xFESET"), Replies{kEod});
  EXPECT_EQ(Ask("\xFESET\xFA"
                "7\xFA\xFE"
                "ALL\xFE"),
            Replies{kEod});  // unknown action
}

TEST_F(ProtocolTest, SetStartAndStop) {
  EXPECT_EQ(Ask("\xFESET\xFA"
                "3\xFA"
                "1\xF8"),
            Replies{kEod});  // not running
  // The first start sends state 2. The second finds the entry running and starts nothing, yet
  // still sends a record, so the count of replies does not tell whether a start took place; the
  // recorded sessions do.
  Replies start =
      Ask("\xFESET\xFA"
          "2\xFA"
          "1\xF8");
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].back(), '2');
  EXPECT_EQ(Ask("\xFESET\xFA"
                "2\xFA"
                "1\xF8")
                .size(),
            2u);  // sent even when refused
  EXPECT_EQ(sessions.starts.size(), 1u);
  Replies stop =
      Ask("\xFESET\xFA"
          "3\xFA"
          "1\xF8");
  ASSERT_EQ(stop.size(), 2u);
  // The state is back to 1 as soon as the stop is sent, before any end of the session has been
  // reported.
  EXPECT_EQ(stop[0].back(), '1');
  EXPECT_EQ(sessions.stopped, std::vector<uint32_t>{1});
}

// A stopped copy runs on until its end arrives: a start meanwhile is answered as for a running
// entry, and the end is counted once whatever the state word shows.
TEST_F(ProtocolTest, AStopIsEndedOnceAndNoSecondCopyStartsBeforeTheEnd) {
  CritSec lock;
  QueueEntry* e = FindQueue(1);
  Ask("\xFESET\xFA"
      "2\xFA"
      "1\xF8");
  // The end of a session is reported by its session id, not by queue number, so the id is kept for
  // the reports below.
  uint32_t first = e->sessionId;
  Ask("\xFESET\xFA"
      "3\xFA"
      "1\xF8");
  EXPECT_EQ(e->state, Ready);
  Replies again =
      Ask("\xFESET\xFA"
          "2\xFA"
          "1\xF8");
  ASSERT_EQ(again.size(), 2u);
  // Ready, not Running: the record shows the state word, while the start was refused because the
  // first session has not ended.
  EXPECT_EQ(again[0].back(), '1');
  EXPECT_EQ(sessions.starts.size(), 1u);
  EXPECT_EQ(Ask("\xFESET\xFA"
                "3\xFA"
                "1\xF8"),
            Replies{kEod});  // no second stop
  // The stop left the running count alone; this report brings it back to zero. Counting the repeat
  // below would take it past zero.
  HandleTermination(TermElement{static_cast<uint16_t>(first), 143});
  EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(e->lastRc, 143);
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
  EXPECT_NE(ReadFile("Tavrix.LOG").find("Queue #001 ALPHA.EXE Terminated, RC: 143\r\n"),
            std::string::npos);
  HandleTermination(TermElement{static_cast<uint16_t>(first), 143});  // a repeat counts nothing
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
  Ask("\xFESET\xFA"
      "2\xFA"
      "1\xF8");
  // With the end counted, the same request now goes through.
  EXPECT_EQ(sessions.starts.size(), 2u);
  EXPECT_EQ(e->state, Running);
}

// These get no end marker either, so a client cannot tell them from a slow answer.
TEST_F(ProtocolTest, UnknownRequestsGetNothing) {
  for (const char* req : {"", "hello", "\xFE", "\xFEQ", "@x"})
    EXPECT_EQ(Ask(req), Replies{}) << req;
}

// One record per entry with its next due minute and latest run, then the AT entries, then the
// server's own time; nothing needs the client's clock.
TEST_F(ProtocolTest, ListRecords) {
  CritSec lock;
  WriteFile("Tavrix.DAT",
            "* * * * * ALPHA.EXE -a\r\n0 0 31 4 * never.sh\r\n30 9 29 2 * leap.sh x y\r\n");
  // Loading again replaces the fixture's three entries with these.
  DatFile(kReadBothFiles);
  clock.Set(2026, 12, 22, 8, 0, 30);
  QueueEntry* leap = FindQueue(3);
  // Worked out from the fake clock, so it must follow clock.Set: 08:00:30 less a day and 30
  // seconds is 08:00:00 on the 21st.
  leap->lastStart = DosGetEpochSeconds() - 86400 - 30;
  leap->lastRc = 3;
  FindQueue(2)->state = Skipped;
  Ask("@ 12/22/126 09:00 a b Y.EXE now");
  Ask("@ 12/22/126 9:05 a b Z.EXE");  // accepted, but the clock's stamp never meets it
  Replies r = Ask("\xFELIST\xFE");
  ASSERT_EQ(r.size(), 6u);
  // Never started, so the last start and the return code are both empty, which puts three
  // separators in a row.
  EXPECT_EQ(r[0], "Q" + FA + "001" + FA + "1" + FA + "2026-12-22 08:01" + FA + FA + FA +
                      "ALPHA.EXE" + FA + "-a");
  // 31 April does not exist, so there is no next due minute.
  EXPECT_EQ(r[1], "Q" + FA + "002" + FA + "4" + FA + FA + FA + FA + "never.sh" + FA + " ");
  // The first 29 February after December 2026 is in 2028.
  EXPECT_EQ(r[2], "Q" + FA + "003" + FA + "1" + FA + "2028-02-29 09:30" + FA +
                      "2026-12-21 08:00:00" + FA + "3" + FA + "leap.sh" + FA + "x y");
  // The due time appears twice, first as typed in the line and then as the minute worked out from
  // it.
  EXPECT_EQ(r[3], "A" + FA + "001" + FA + "1" + FA + "12/22/126" + FA + "09:00" + FA +
                      "2026-12-22 09:00" + FA + "Y.EXE" + FA + "now");
  EXPECT_EQ(r[4], "A" + FA + "002" + FA + "1" + FA + "12/22/126" + FA + "9:05" + FA + FA + "Z.EXE" +
                      FA + " ");
  EXPECT_EQ(r[5], "2026-12-22 08:00:30" + FA + kEod);

  // The minute that has come is past: the AT entry no longer waits, the every-minute entry
  // moves on.
  clock.Set(2026, 12, 22, 9, 0, 5);
  r = Ask("\xFELIST\xFE");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_NE(r[0].find(FA + "2026-12-22 09:01" + FA), std::string::npos) << r[0];
  // The state is still 1, since no scheduler cycle has run in this test; only the worked-out
  // minute is gone.
  EXPECT_EQ(r[3], "A" + FA + "001" + FA + "1" + FA + "12/22/126" + FA + "09:00" + FA + FA +
                      "Y.EXE" + FA + "now");

  // Paused: one record more before the end, which older clients pass over.
  Ask("\xFEP");
  Replies p = Ask("\xFELIST\xFE");
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(Replies(p.begin(), p.begin() + 5), Replies(r.begin(), r.begin() + 5));
  EXPECT_EQ(p[5], "paused" + FA + "1");
  EXPECT_EQ(p[6], r[5]);
}

// The whole request must match byte for byte, unlike VER or INFO: a missing lead or closing byte,
// lower case or one trailing space makes it unknown.
TEST_F(ProtocolTest, ListOnlyAsItsOwnRequest) {
  CritSec lock;
  for (const char* req : {"\xFELIST", "\xFElist\xFE", "LIST", "\xFELIST\xFE "})
    EXPECT_EQ(Ask(req), Replies{}) << req;
  ClearQueue(kClearBothLists);
  EXPECT_EQ(Ask("\xFELIST\xFE"), Replies{"2026-12-22 08:00:00" + FA + kEod});
}

// A single record without an end marker, and none at all when the closing byte is missing.
TEST_F(ProtocolTest, PauseState) {
  EXPECT_EQ(Ask("\xFE"
                "STATE"
                "\xFE"),
            Replies{"paused" + FA + "0"});
  Ask("\xFEP");
  EXPECT_EQ(Ask("\xFE"
                "STATE"
                "\xFE"),
            Replies{"paused" + FA + "1"});
  EXPECT_EQ(Ask("\xFE"
                "STATE"),
            Replies{});
}

// AT entries by id: listed with their lines, removed from the list and the file, and only
// while they have not started.
TEST_F(ProtocolTest, AtEntriesById) {
  CritSec lock;
  const std::string first = "@ 12/22/126 09:00 12/22/126 07:59 /NU X.EXE \"two words\"";
  const std::string second = "@ 12/22/126 09:30 12/22/126 07:59 Y.EXE";
  // Due in the current minute, so it is started on acceptance while the other two wait.
  const std::string now = "@ 12/22/126 08:00 12/22/126 07:59 Z.EXE";
  for (const std::string& line : {first, second, now})
    ASSERT_EQ(Ask(line), Replies{"\xFE"
                                 "0"});
  Replies q =
      Ask("\xFE"
          "ATQ"
          "\xFE");
  ASSERT_EQ(q.size(), 4u);
  // The id is derived from the text of the line, so the test can work it out itself. After the due
  // time comes the rest of the line as typed, options and quotes included, without the second date
  // and time.
  EXPECT_EQ(q[0], AtEntryId(first) + FA + "1" + FA + "12/22/126" + FA + "09:00" + FA +
                      "/NU X.EXE \"two words\"");
  EXPECT_EQ(q[2], AtEntryId(now) + FA + "2" + FA + "12/22/126" + FA + "08:00" + FA + "Z.EXE");
  EXPECT_EQ(q[3], kEod);
  EXPECT_NE(AtEntryId(first), AtEntryId(second));

  EXPECT_EQ(Ask("\xFE"
                "ATRM" +
                FA + AtEntryId(first)),
            Replies{"\xFE"
                    "0"});
  // Only the second line is left: the first was removed here, and the third went when it started.
  EXPECT_EQ(ReadFile("Tavrix.AT"), second + "\r\n");
  EXPECT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(Ask("\xFE"
                "ATQ"
                "\xFE")
                .size(),
            3u);
  EXPECT_EQ(Ask("\xFE"
                "ATRM" +
                FA + AtEntryId(first)),
            Replies{"\xFE"
                    "NOENTRY"});
  // A started entry is still listed, so it is told apart from an unknown id and left alone.
  EXPECT_EQ(Ask("\xFE"
                "ATRM" +
                FA + AtEntryId(now)),
            Replies{"\xFE"
                    "STARTED"});
  EXPECT_EQ(Ask("\xFE"
                "ATRM" +
                FA),
            Replies{"\xFE"
                    "NOENTRY"});
  // Older requests keep their meaning: this one was always an INFO request (of everything, as
  // its sixth byte is no selector).
  EXPECT_EQ(Ask("\xFE"
                "ATRM" +
                FA + "INFOQ"),
            Ask("\xFA"
                "INFO"));
}

// A removal that cannot reach the AT file yet is owed; no reload brings the job back meanwhile,
// nor does the next start, which finds it in the pending kills file.
TEST_F(ProtocolTest, RemovedEntryStaysRemovedWhileTheFileIsBusy) {
  CritSec lock;
  const std::string line = "@ 12/22/126 09:00 12/22/126 07:59 X.EXE";
  ASSERT_EQ(Ask(line), Replies{"\xFE"
                               "0"});
  {
    // While this handle is open the line cannot be taken out of the file. The removal is still
    // answered with 0 and noted as owed; leaving the block closes the file.
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
    EXPECT_EQ(Ask("\xFE"
                  "ATRM" +
                  FA + AtEntryId(line)),
              Replies{"\xFE"
                      "0"});
    EXPECT_EQ(PendingAtKills(), 1u);
  }
  EXPECT_EQ(ReadFile("Tavrix.AT"), line + "\r\n");
  // The line is still in the file, and only the owed removal keeps the reload from listing it.
  LoadATFile();
  EXPECT_EQ(scheduler.atList().head, nullptr);
  // The flush carries out the one owed removal.
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");

  WriteFile("Tavrix.AT", line + "\r\n@ 12/22/126 09:30 a b Y.EXE\r\n");
  // Written by hand in place of one left by an earlier run. It must be there before the load,
  // which then drops X.EXE and keeps Y.EXE.
  WriteFile("PATKill.TVX", line + "\r\n");
  LoadATFile();
  ASSERT_NE(scheduler.atList().head, nullptr);
  EXPECT_EQ(scheduler.atList().head->program, "Y.EXE");
  EXPECT_EQ(scheduler.atList().head->next, nullptr);
}

}  // namespace
