// zemdump --verify's proof of the catalogue: the catalogue stage itself
// run over the sources as they are now, held against ACTIONS.ZEM.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "catalogue.h"
#include "layout.h"
#include "names.h"
#include "observer.h"
#include "os.h"
#include "stream.h"
#include "text.h"
#include "textio.h"
#include "upgraders.h"
#include "verify_parts.h"

namespace {

using layout::Layout;

// The program that reads l builds the catalogue: ACTIONS.ZEM is its to
// prove.
bool builds_catalogue(const Layout& l) {
  const Upgrader* u = upgrader_for(l);
  return u != nullptr && u->catalogue;
}

// --- The catalogue -----------------------------------------------------------

// The whole file, read once; a catalogue is a few pages of text. Where
// false, why holds the reason of the call that failed.
bool read_all(const char* name, std::string* bytes, std::string* why) {
  InStream in;
  const auto failed = [&] {
    *why = os::reason(in.failure());
    return false;
  };
  if (!in.open_untouched(name))
    return failed();
  static char buf[64 * 1024];
  for (;;) {
    std::size_t got;
    if (!in.read(buf, sizeof buf, &got))
      return failed();
    bytes->append(buf, got);
    if (got < sizeof buf)
      break;
  }
  return in.close() || failed();
}

// Counts the reads that got a line, for the lines of a last entry that the
// stage drops.
class LineCount : public ReadWatcher {
 public:
  void read(long line, int count, int limit, bool line_feed) override {
    (void)limit;
    (void)line_feed;
    if (count > 0) {
      reads++;
      lines.push_back(line);
      if (lines.size() > kLinesPerEntry)
        lines.erase(lines.begin());
    }
  }
  long reads = 0;
  std::vector<long> lines;  // where the last four reads began
};

// A source as the stage read it.
struct SourceSeen {
  const char* name;
  long entries = 0;
  LineCount lines{};
};

// What the catalogue stage tells of its conversion of the sources into
// built, and where each entry ends as far as ACTIONS.ZEM (held bytes)
// reaches: the entries it holds whole, and whether it ends where one
// does.
class StageHeard : public Observer {
 public:
  StageHeard(const TextWriter& built, std::uint64_t held)
      : built_(built), held_(held) {
    at_end = held == 0;
  }
  ReadWatcher* source(const char* name) override {
    sources.push_back({name});
    return &sources.back().lines;
  }
  void entry_written() override {
    sources.back().entries++;
    entries_++;
    if (built_.written() <= held_) {
      within = entries_;
      at_end = built_.written() == held_;
    }
  }
  void said(const char* id, const char*, const char* name) override {
    for (const CatalogueSource* src : {&kActionSource, &kTalkTypeSource})
      if (id == src->cant_open || id == src->cant_read) {
        stopped = name;
        unopened = id == src->cant_open;
      }
  }
  void told(const char* name, const char* why) override {
    if (stopped != nullptr && std::strcmp(name, stopped) == 0)
      reason = why;
  }

  std::deque<SourceSeen> sources;  // in the order the stage read them
  const char* stopped = nullptr;   // the source the stage ended at
  bool unopened = false;           // which it could not open
  std::string reason;              // why, as the stage told it
  long within = 0;
  bool at_end = true;

 private:
  const TextWriter& built_;
  std::uint64_t held_;
  long entries_ = 0;
};

// The stage converts the sources on a view, where its console stays.
void run_stage(StageHeard& heard, TextWriter& out, long* total) {
  static const char* const kSources[] = {names::kAction, names::kTalkType,
                                         nullptr};
  set_observer(&heard);
  os::begin_view(kSources, -1);
  // Where it stopped, the stage tells by its message.
  (void)convert_sources(out, total, nullptr);
  (void)os::end_view();
  set_observer(nullptr);
}

}  // namespace

void catalogue_verdict(Verification& v, const Layout* ran) {
  const bool action = os::exists(names::kAction),
             talk = os::exists(names::kTalkType);
  if ((ran != nullptr && !builds_catalogue(*ran)) ||
      (ran == nullptr && !action && !talk)) {
    v.catalogue = "not compared";
    v.catalogue_state = CatalogueState::none;
    v.catalogue_line =
        ran != nullptr
            ? std::string("Catalogue: none: a ") + ran->name +
                  " upgrade builds no catalogue"
            : "Catalogue: none: no ACTION.ZEM nor TALKTYPE.ZEM, and no 1.0x "
              "upgrade here";
    return;
  }
  v.catalogue = !action && !talk ? "no sources" : "differs";
  std::string held, unread;
  const bool present = os::exists(names::kActions);
  const bool readable = present && read_all(names::kActions, &held, &unread);
  std::string built;
  TextWriter out(built);
  StageHeard ends(out, held.size());
  long total = 0;
  run_stage(ends, out, &total);
  // The source the stage ended at; why, in the catalogue's line and, with
  // the system's reason, in the problem.
  std::string stopped, why_stopped, why_told;
  if (ends.stopped != nullptr) {
    stopped = ends.stopped;
    const bool missing = ends.unopened && !os::exists(ends.stopped);
    why_stopped = missing ? " is missing" : " cannot be read";
    why_told = why_stopped;
    if (!missing && !ends.reason.empty())
      why_told += " (" + ends.reason + ")";
  }
  std::vector<long> entries;
  for (const SourceSeen& src : ends.sources) {
    entries.push_back(src.entries);
    const long left = src.lines.reads - kLinesPerEntry * src.entries;
    if (src.name == ends.stopped || left <= 0)
      continue;
    const long from =
        src.lines
            .lines[src.lines.lines.size() - static_cast<std::size_t>(left)];
    v.details.push_back(
        std::string(src.name) + ": " +
        (left == 1 ? "its last line (line " + grouped(from) + ") is"
                   : "its last " + grouped(left) + " lines (from line " +
                         grouped(from) + ") are") +
        " no whole entry: the catalogue stage drops " +
        (left == 1 ? "it" : "them") + " by its rule");
  }
  const std::string rebuild =
      "build the catalogue alone as RECOVERY in the manual of oldtocur says";
  auto incomplete = [&](const std::string& cause, const std::string& why,
                        const std::string& next) {
    v.catalogue_state = CatalogueState::incomplete;
    v.catalogue_line = "Catalogue: incomplete: " + cause;
    v.problems.push_back(why);
    v.next.push_back(next);
  };
  auto kept = [&]() {
    v.catalogue_state = CatalogueState::kept;
    v.catalogue_line =
        "Catalogue: kept: ACTIONS.ZEM is not the catalogue of "
        "the sources as they are now";
    v.problems.push_back(
        "ACTIONS.ZEM is not the catalogue of the sources: it was kept, or a "
        "source changed since");
    v.next.push_back("nothing, if it was kept on purpose; else " + rebuild);
  };
  if (!readable) {
    const std::string what = std::string("ACTIONS.ZEM ") +
                             (present ? "cannot be read" : "is missing");
    incomplete(what,
               what + (present ? " (" + unread + ")" : "") +
                   ": the catalogue stage built no catalogue here",
               rebuild);
  } else if (!stopped.empty()) {
    if (held != built) {
      kept();
      v.problems.push_back(stopped + why_told);
    } else if (stopped == kActionSource.name) {
      incomplete(
          stopped + why_stopped,
          stopped + why_told + ": ACTIONS.ZEM holds " +
              (total == 0 ? std::string("none") : "only " + grouped(total)) +
              " of its entries, and TALKTYPE.ZEM was not read",
          "put " + stopped + " back, then " + rebuild);
    } else {
      incomplete(stopped + why_stopped,
                 stopped + why_told + ": ACTIONS.ZEM holds the " +
                     plural(entries[0], "entry", "entries") +
                     " of ACTION.ZEM and " +
                     (entries.size() > 1 && entries[1] > 0
                          ? "only " + grouped(entries[1])
                          : std::string("none")) +
                     " of its own",
                 "put " + stopped + " back, then " + rebuild);
    }
  } else if (held == built) {
    v.catalogue = "same";
    v.catalogue_state = CatalogueState::same;
    v.catalogue_line =
        "Catalogue: same: ACTIONS.ZEM is the catalogue of "
        "ACTION.ZEM and TALKTYPE.ZEM";
  } else if (held.size() < built.size() &&
             built.compare(0, held.size(), held) == 0) {
    incomplete("a write failed",
               "ACTIONS.ZEM holds the first " + grouped(ends.within) +
                   " of the " + grouped(total) + " entries" +
                   (ends.at_end ? "" : " and a part of the next") +
                   ": a write failed",
               rebuild);
  } else {
    kept();
  }
  const std::string sources =
      plural(total, "entry", "entries") + ", " +
      plural(static_cast<long>(built.size()), "byte", "bytes");
  if (readable)
    v.details.push_back(
        "ACTIONS.ZEM: " +
        (held == built
             ? sources
             : plural(static_cast<long>(held.size()), "byte", "bytes") +
                   "; the sources' catalogue: " + sources));
  if (row_of(v.catalogue_state).mending)
    v.status = row_of(v.verdict).mending;
}
