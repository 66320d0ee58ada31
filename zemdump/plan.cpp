#include "plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "catalogue.h"
#include "layout.h"
#include "names.h"
#include "os.h"
#include "plan_words.h"
#include "recognition.h"
#include "rights.h"
#include "stream.h"
#include "text.h"
#include "textio.h"
#include "upgraders.h"
#include "userstage.h"

namespace {

using layout::kCurrent;

// json is a finished JSON string, quotes included, for a finding whose text shows names or record
// texts in another form than JSON should. Left empty, it makes json_of() derive the string from
// the text.
void add(Plan& p, Kind kind, const std::string& text,
         const std::string& json = "") {
  p.findings.push_back({kind, text, json});
}

// A blocker of the state itself: no run will upgrade anything.
void ends(Plan& p, const std::string& text) {
  add(p, Kind::blocker, text);
  // Makes from_runs() set the status from the state alone, without taking details or blockers from
  // a run.
  p.run_ends = true;
}

// A command of this system's shell, format filled with a and b.
std::string command(const char* format, const char* a, const char* b = "") {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// A name that differs from a fixed one in case only, which a system that
// matches names exactly does not take for it.
// Where the names cannot be listed untouched, none is named.
void note_case(Plan& p) {
  std::vector<std::string> here;
  if (!os::names_untouched(&here))
    return;
  for (const std::string& name : here) {
    for (const char* fixed : kFixedNames) {
      std::string upper = name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      if (upper == fixed && name != fixed && !os::exists(fixed)) {
        const auto line = [&](const std::string& n) {
          return n + " is not " + fixed +
                 " (names are matched exactly): rename it with \"" +
                 command(os::kRenameCommand, n.c_str(), fixed) + "\"";
        };
        add(p, Kind::other, line(shown(name)), json_name(line(name)));
      }
    }
  }
}

// An older backup that a run was deleting when it was cut short.
void note_deletions(Plan& p) {
  std::vector<std::string> here;
  if (!os::names_untouched(&here))
    return;
  for (const std::string& name : here) {
    if (!os::is_aside_name(name))
      continue;
    const auto line = [&](const std::string& n) {
      return n + std::string(msg::kAsideLeft);
    };
    add(p, Kind::other, line(shown(name)), json_name(line(name)));
  }
}

// --- The look: what the installation is -----------------------------------

// The program that builds the catalogue from the sources.
const Upgrader* catalogue_builder() {
  for (const Upgrader* u : kUpgraders)
    if (u->catalogue)
      return u;
  return nullptr;
}

// The state, the layout and the program, as the guard of both programs
// recognises them.
void look_at_users(Plan& p) {
  InStream in;
  (void)in.open_untouched(names::kUsers);
  Installation inst = recognise(in, kMadeBy);
  switch (inst.state) {
    case SwapState::no_users:
      p.state = State::no_users;
      ends(p, "there is no USERS.ZEM: there are no users to upgrade");
      return;
    case SwapState::interrupted:
      p.state = State::interrupted;
      ends(p,
           "there is no USERS.ZEM, but USERS.OLD and USERS.NEW: a swap was "
           "cut short; check USERS.NEW with \"zemdump --verify\", then finish "
           "the swap with \"" +
               std::string(os::kFinishSwap) + "\", and run no program");
      return;
    case SwapState::unknown:
      p.state = State::unknown;
      p.layout = "unknown";
      if (inst.backup_unreadable) {
        ends(p,
             "USERS.OLD cannot be read, and USERS.ZEM may be an upgrade of it: "
             "the run will end with \"" +
                 std::string(msg::kCantReadUsersOld) + "\"");
        return;
      }
      ends(p, in.is_open()
                  ? "USERS.ZEM cannot be read"
                  : "USERS.ZEM cannot be opened (unreadable, a link refused, "
                    "or no plain file): the run will end with \"" +
                        std::string(msg::kCantOpenUsers) + "\"");
      return;
    case SwapState::upgraded:
      p.state = State::upgraded;
      p.layout = kCurrent.name;
      p.evidence = 'a';
      p.users_in = static_cast<long>(inst.users.length /
                                     static_cast<std::int64_t>(kCurrent.size));
      p.word = true;
      if (char why[kRefusalRoom]; true) {
        upgraded_words(inst.users, why);
        ends(p, std::string(why) +
                    ": the installation is upgraded; run neither program");
      }
      return;
    case SwapState::ready:
      break;
  }
  p.state = State::ready;
  const std::int64_t len = inst.users.length;
  if (inst.users.layout == nullptr) {
    p.layout = "unknown";
    add(p, Kind::other,
        "USERS.ZEM is empty: there are no users to upgrade, and a run would "
        "only swap in an empty file");
    // Its catalogue stage still converts the sources.
    if (inst.sources)
      p.program = catalogue_builder();
    return;
  }
  const layout::Layout& l = *inst.users.layout;
  p.evidence = evidence_letter(inst.users.evidence);
  // The programs of the other layouts refuse a file that the evidence
  // names: their runs tell it (refusals_from).
  p.refusals_at = p.notes.size();
  p.layout = l.name;
  p.program = upgrader_for(l);
  p.users_in = static_cast<long>(len / static_cast<std::int64_t>(l.size));
  // Both programs refuse such a file, in words their runs give: only the
  // operator can tell which layout it has.
  if (char why[kRefusalRoom]; undecided_layout(inst.users, why)) {
    p.state = State::uncertain;
    p.guessed = p.program;
    p.program = nullptr;
    p.word = true;
  }
}

// --- The runs: every statement below comes from them -----------------------

bool is(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Finds a file by the name it has after the run; its "was" holds the name it had before, or null
// if the run made it. The pointer leads into r.files and holds as long as that list is unchanged.
const os::ViewFile* file_of(const Run& r, const char* name) {
  for (const auto& f : r.files)
    if (is(f.name, name))
      return &f;
  return nullptr;
}

// The users are in place after the run: USERS.ZEM is the file the run
// wrote as USERS.NEW (made anew, or a leftover written in place), not
// another that a lookup of the name finds, and the old one is USERS.OLD.
bool swapped_in(const Run& r) {
  const os::ViewFile* zem = file_of(r, names::kUsers);
  const os::ViewFile* old = file_of(r, names::kUsersOld);
  return zem != nullptr &&
         (zem->was == nullptr || is(zem->was, names::kUsersNew)) &&
         old != nullptr && is(old->was, names::kUsers);
}

long catalogue_entries(const Run& r) {
  return r.heard.action.entries + r.heard.talktype.entries;
}

// What the run made of ACTIONS.ZEM.
std::string catalogue_outcome(const Run& r, bool existed) {
  const os::ViewFile* f = file_of(r, names::kActions);
  if (f == nullptr)
    return "no ACTIONS.ZEM";
  // A file that had this name before the run too was not replaced.
  if (f->was != nullptr && is(f->was, names::kActions))
    return "ACTIONS.ZEM kept";
  const long n = catalogue_entries(r);
  return std::string("ACTIONS.ZEM ") +
         (existed ? "replaced by " : "built with ") +
         (n == 0 ? std::string("an empty catalogue") : entries(n));
}

// The advice to rename a file out of the way, which keeps its contents: USERS.OLD would become
// USERS.OLD.saved.
std::string aside(const char* name) {
  const std::string saved = std::string(name) + ".saved";
  return "clear it with \"" + command(os::kRenameCommand, name, saved.c_str()) +
         "\"";
}

// What the files tell of the cause of a message.
struct Cause {
  bool catalogue;            // ACTIONS.ZEM is there
  bool first_rename_failed;  // the swap's first rename failed too
};

// A way to clear the cause of a message, where holds (nullptr: always).
struct Remedy {
  const char* message;  // its id in names.h: for a rename that failed, the
                        // line that announced it
  bool (*holds)(const Cause&);
  std::string (*how)(const Cause&);
};

std::string no_create(const Cause&) {
  return "the account cannot create files in this " ZEM_DIRECTORY
         ": give it the right to write there";
}

std::string not_whole(const char* source, const Cause& c) {
  return std::string("the catalogue will not be whole: put ") + source +
         " in this " ZEM_DIRECTORY +
         (c.catalogue ? ", or answer \"n\" to keep ACTIONS.ZEM" : "");
}

std::string disk_full(const Cause&) {
  return "the disk is full (or failed): free space on it";
}

// Per message, the first row that holds.
const Remedy kRemedies[] = {
    {msg::kCantOpenActions,
     [](const Cause&) { return os::exists(names::kActionsNew); },
     [](const Cause&) {
       return "ACTIONS.NEW is in the way (a file of the operator's, or what "
              "a run cut short left; look at it first): " +
              aside(names::kActionsNew);
     }},
    {msg::kCantOpenActions,
     [](const Cause& c) {
       return c.catalogue && os::owner_may_not_write(names::kActions);
     },
     [](const Cause&) {
       return "ACTIONS.ZEM cannot be replaced (read-only, or one of the "
              "other files): make it writable with \"" +
              command(os::kWritableCommand, names::kActions) +
              "\", or answer \"n\" to keep it";
     }},
    {msg::kCantOpenActions, [](const Cause& c) { return c.catalogue; },
     [](const Cause&) {
       return "ACTIONS.ZEM cannot be replaced (a " ZEM_DIRECTORY
              ", a link, or one of the other files): " +
              aside(names::kActions) + ", or answer \"n\" to keep it";
     }},
    {msg::kCantOpenActions, nullptr, no_create},
    {msg::kCantOpenUsersNew,
     [](const Cause&) { return os::exists(names::kUsersNew); },
     [](const Cause&) {
       return "USERS.NEW is in the way (read-only, a " ZEM_DIRECTORY
              ", a link, or one of the other files): " +
              aside(names::kUsersNew);
     }},
    {msg::kCantOpenUsersNew, nullptr, no_create},
    {msg::kRenamingUsers,
     [](const Cause&) { return os::exists(names::kUsersOld); },
     [](const Cause&) {
       return "USERS.OLD cannot be deleted (read-only, a " ZEM_DIRECTORY
              ", or the users under a second name): " +
              aside(names::kUsersOld);
     }},
    {msg::kRenamingUsers, nullptr,
     [](const Cause&) -> std::string {
       return "USERS.ZEM cannot be renamed (a link this system follows, or "
              "a " ZEM_DIRECTORY " that forbids it)";
     }},
    {msg::kRenamingNew, [](const Cause& c) { return c.first_rename_failed; },
     [](const Cause&) -> std::string {
       return "USERS.NEW cannot take the name USERS.ZEM while the rename "
              "before it failed";
     }},
    {msg::kRenamingNew, nullptr,
     [](const Cause&) -> std::string {
       return "another file answers to the name USERS.ZEM (the same name in "
              "other letters, such as users.zem): move it out of "
              "the " ZEM_DIRECTORY;
     }},
    {msg::kCantOpenAction, nullptr,
     [](const Cause& c) { return not_whole(names::kAction, c); }},
    {msg::kCantOpenTalkType, nullptr,
     [](const Cause& c) { return not_whole(names::kTalkType, c); }},
    {msg::kCantWriteActions, nullptr, disk_full},
    {msg::kCantWriteUsersNew, nullptr, disk_full},
    {msg::kBusy, nullptr,
     [](const Cause&) -> std::string {
       return "another run holds this " ZEM_DIRECTORY
              "'s lock: wait until it ends, then plan again";
     }},
    {msg::kCantOpenUsers, nullptr,
     [](const Cause&) -> std::string {
       return "give the account the right to read USERS.ZEM";
     }},
    {msg::kTooManyUsers, nullptr,
     [](const Cause&) -> std::string {
       return "no run upgrades it: the record numbers reach no further";
     }},
    {msg::kOtherLayout, nullptr,
     [](const Cause&) -> std::string {
       return "run the program the message names";
     }},
    {msg::kUndecided, nullptr,
     [](const Cause&) -> std::string {
       return "look with \"zemdump --layout=1.0x USERS.ZEM\" and \"zemdump "
              "--layout=1.80wb USERS.ZEM\", then run the program whose "
              "layout reads right with its --layout (the runs below show "
              "what each does)";
     }},
    {msg::kCantLock, nullptr,
     [](const Cause&) -> std::string {
       return "run the upgrade on a filesystem that gives locks";
     }},
};

// What clears the cause of message m, as far as the files tell it.
std::string clearing(const Said& m, bool first_rename_failed) {
  const Cause cause{os::exists(names::kActions), first_rename_failed};
  for (const Remedy& r : kRemedies)
    if (r.message == m.id && (r.holds == nullptr || r.holds(cause)))
      return r.how(cause);
  return "";
}

// The runs of the program named (or, where the layout is a guess, of the
// one guessed), in their order.
std::vector<Run*> named_runs(Plan& p) {
  const Upgrader* program = p.program != nullptr ? p.program : p.guessed;
  std::vector<Run*> named;
  for (Run& r : p.runs)
    if (r.program == program && r.word == nullptr)
      named.push_back(&r);
  return named;
}

void blockers_from(Plan& p, const std::vector<Run*>& named) {
  // Each message once, with the answers of the runs that said it.
  std::vector<std::pair<const Said*, std::string>> seen;
  for (const Run* r : named)
    for (const Said& m : r->heard.said) {
      auto at = seen.begin();
      while (at != seen.end() && at->first->quoted != m.quoted)
        ++at;
      const std::string answer =
          r->answer < 0 ? "" : std::string(1, static_cast<char>(r->answer));
      if (at == seen.end())
        seen.push_back({&m, answer});
      else
        at->second += answer;
    }
  bool first_failed = false;
  for (const auto& [m, answers] : seen)
    first_failed = first_failed || m->id == msg::kRenamingUsers;
  for (const auto& [m, answers] : seen) {
    const std::string how = clearing(*m, first_failed);
    const std::string after = answers.size() == 1 && named.size() > 1
                                  ? "after \"" + answers + "\", "
                                  : std::string();
    const std::string line =
        after + "\"" + m->quoted + "\"" + (how.empty() ? "" : ": " + how);
    add(p, Kind::blocker, line, json_name(line));
  }
}

// The counts and details of the run, as its stages told them (taken from
// it: the plan holds them once).
void details_from(Plan& p, Run& r) {
  Heard& h = r.heard;
  // If the run did not get through the users, the count from the look stays and users_out keeps
  // its starting value.
  if (h.users_done) {
    p.users_in = h.users_in;
    p.users_out = h.users_out;
  }
  // The two lists move out of the run, so later code has to read them from the plan.
  p.dropped = std::move(h.dropped);
  p.cut = std::move(h.cut);
  p.piece = h.piece;
  p.counts.dropped = static_cast<long>(p.dropped.size());
  // Counts records, not texts, and relies on the cuts of one record lying next to each other: cuts
  // in records 4, 4 and 7 give 2.
  for (std::size_t i = 0; i < p.cut.size(); i++)
    if (i == 0 || p.cut[i].record != p.cut[i - 1].record)
      p.counts.cut++;
  // Remembers how many findings came before the details. The JSON output puts the dropped users
  // and the cut texts in at this place, as they are not held as findings.
  p.details_at = p.findings.size();
  p.counts.piece = p.piece;
  if (p.piece > 0)
    add(p, Kind::piece,
        "the last " + num(p.piece) +
            " bytes of USERS.ZEM are no whole record and will be left behind "
            "(in USERS.OLD)");
  p.users_bytes = static_cast<std::uint64_t>(p.users_out) * kCurrent.size;
}

void source_from(Plan& p, const SourceHeard& h, SourcePlan& sp,
                 const CatalogueSource& src) {
  sp.read = h.read;
  sp.entries = h.entries;
  sp.long_lines = h.long_lines;
  for (const auto& l : sp.long_lines)
    add(p, Kind::shifted,
        std::string(src.name) + " line " + num(l.line) + ": " + num(l.length) +
            " characters, more than the " +
            // A read's limit counts the line feed.
            std::to_string(l.limit - 1) +
            " read whole: the entries after it will shift");
  if (h.after_ctrl_z > 0)
    add(p, Kind::lost,
        std::string(src.name) + ": a Ctrl-Z at byte " +
            num(static_cast<long>(h.ctrl_z)) + " ends it there; the " +
            num(h.after_ctrl_z) + " bytes after it will not reach ACTIONS.ZEM");
  if (h.zero_lost > 0)
    add(p, Kind::lost,
        std::string(src.name) + ": zero bytes inside lines end their text; " +
            num(h.zero_lost) + " bytes will not reach ACTIONS.ZEM");
  if (h.short_lines > 0)
    add(p, Kind::lost,
        std::string(src.name) + ": the last " +
            num(static_cast<long>(h.short_lines)) +
            (h.short_lines == 1 ? " line is" : " lines are") +
            " no whole entry of four and will be dropped; " +
            num(h.short_bytes) + " bytes will not reach ACTIONS.ZEM");
  sp.lost_bytes = h.zero_lost + h.after_ctrl_z + h.short_bytes;
  p.counts.lost_bytes += sp.lost_bytes;
  p.counts.shifted += static_cast<long>(sp.long_lines.size());
}

// The catalogue as the run that builds it built it.
void catalogue_from(Plan& p, const Run& r) {
  if (!r.heard.action.opened && !r.heard.talktype.opened &&
      file_of(r, names::kActions) != nullptr &&
      is(file_of(r, names::kActions)->was, names::kActions) && r.answer != 'y')
    return;
  const os::ViewFile* built = file_of(r, names::kActions);
  if (built != nullptr && built->was == nullptr) {
    p.catalogue_bytes = static_cast<std::uint64_t>(built->bytes);
    p.catalogue_replaced = os::exists(names::kActions);
  }
  // A stage that could not even begin reads no source.
  if (!r.heard.catalogue_begun)
    return;
  source_from(p, r.heard.action, p.action, kActionSource);
  if (r.heard.action.read)
    source_from(p, r.heard.talktype, p.talktype, kTalkTypeSource);
}

// Each program whose run refuses the file for the layout the evidence
// names, quoted from that run, in the place the look left for it.
void refusals_from(Plan& p) {
  std::vector<std::string> refusals;
  const Upgrader* last = nullptr;
  for (const Run& r : p.runs) {
    if (r.word != nullptr || r.program == last)
      continue;
    last = r.program;
    for (const Said& m : r.heard.said)
      if (m.id == msg::kOtherLayout)
        refusals.push_back(std::string(r.program->name) +
                           " will refuse it: \"" + m.quoted + "\"");
  }
  p.notes.insert(p.notes.begin() + static_cast<std::ptrdiff_t>(p.refusals_at),
                 refusals.begin(), refusals.end());
}

// The state's own status, or that of the rank where the state leaves it
// to the rank.
int status_of(const Plan& p) {
  const int status = row_of(p.state).status;
  if (status != kByRank)
    return status;
  for (const RankRow& r : kRanks)
    if (r.rank == p.rank)
      return r.status;
  return kRanks[std::size(kRanks) - 1].status;
}

// Whether anything from the old files fails to arrive whole. A deleted backup is reported as a
// finding but does not count here.
bool losses(const Plan& p) {
  const Counts& c = p.counts;
  return c.dropped > 0 || c.cut > 0 || c.shifted > 0 || c.lost_bytes > 0 ||
         c.piece > 0;
}

// One line of what a run ends with.
std::string outcome(const Run& r, bool catalogue_there) {
  std::string s = r.program->name;
  if (r.word != nullptr)
    s += std::string(" --layout=") + r.word;
  if (r.answer >= 0)
    s += std::string(", answer \"") + static_cast<char>(r.answer) + "\"";
  s += ": status " + std::to_string(r.status) + "; the users " +
       (swapped_in(r) ? "swapped in" : "not swapped in");
  if (r.program->catalogue && r.heard.catalogue_begun)
    s += "; " + catalogue_outcome(r, catalogue_there);
  else if (r.program->catalogue && catalogue_there && swapped_in(r))
    s += "; ACTIONS.ZEM kept";
  else if (r.program->catalogue && !catalogue_there && swapped_in(r))
    s += "; no ACTIONS.ZEM built";
  return s;
}

void from_runs(Plan& p) {
  refusals_from(p);
  for (const Run& r : p.runs)
    if (r.word != nullptr || r.program == p.program ||
        p.state == State::uncertain)
      p.outcomes.push_back(outcome(r, p.actions_there));
  // Upgraded, interrupted or no users: 1, as nothing is to be done; a
  // USERS.ZEM that cannot be read, or a run that ends before it reads: 3,
  // as no run swaps the users in.
  if (p.run_ends && p.state != State::uncertain) {
    p.rank = Rank::not_swapped;
    p.status = status_of(p);
    return;
  }
  const std::vector<Run*> named = named_runs(p);
  if (named.empty()) {
    p.rank = p.findings.empty() ? Rank::complete : Rank::short_of_it;
    p.status = status_of(p);
    return;
  }
  details_from(p, *named.front());
  if (named.front()->program->catalogue)
    catalogue_from(p, *named.front());
  if (named.front()->heard.backup_deleted) {
    p.counts.backup_deleted = true;
    add(p, Kind::backup, "the older USERS.OLD will be deleted");
  }
  blockers_from(p, named);
  for (const Run* r : named) {
    p.bytes_needed = std::max<std::uint64_t>(p.bytes_needed, r->needed);
    const Rank rank = !swapped_in(*r)               ? Rank::not_swapped
                      : r->status != 0 || losses(p) ? Rank::short_of_it
                                                    : Rank::complete;
    p.rank = std::max(p.rank, rank);
    if (r->status != 0 && p.state != State::uncertain)
      p.state = State::blocked;
  }
  p.status = status_of(p);
}

}  // namespace

namespace {

// Where the system keeps rules of its own beside the modes, the plan's run
// meets only those that the modes tell: the status still comes from it.
constexpr char kUnforeseen[] =
    "the system may refuse a step here that the plan cannot foresee";

// The run ends before it reads: an upgrade is to be done, and will not go
// through, and the plan reads nothing with rights the run will not have.
void stops(Plan& p, const std::string& text) {
  ends(p, text);
  p.state = State::blocked;
  p.users_read = false;
}

Plan look() {
  Plan p;
  // The plan looks with the rights the run will have, so that it sees what
  // the run will see.
  const os::RunAs who = os::run_as();
  // What stops the run before anything changes is the first blocker, in
  // the run's own words.
  if (who.stop != os::RunAs::Stop::none) {
    stops(p, cannot_act_as(who));
    return p;
  }
  if (who.as_owner)
    p.notes.push_back(std::string("run as root, the upgrade acts as ") +
                      shown(who.name) +
                      ", the owner of this directory, and reaches only what "
                      "that account may");
  if (who.shared)
    p.notes.push_back(
        "run as root in a directory that other accounts may write: an input "
        "that is a symbolic link or has a second hard link will be refused "
        "as one that cannot be opened");
  if (!os::act_as(who)) {
    stops(p, std::string("the rights of ") + shown(who.name) +
                 " cannot be taken (" + os::reason(os::last_failure()) +
                 "): the run will end before anything changes");
    return p;
  }
  if (os::lock_reaches_less(names::kUsers))
    p.notes.push_back(os::kLockReachesLess);
  look_at_users(p);
  // Listing the directory changes its access time: only for a name that
  // is missing.
  if (!os::exists(names::kUsers) || !os::exists(names::kAction) ||
      !os::exists(names::kTalkType))
    note_case(p);
  note_deletions(p);
  p.actions_there = os::exists(names::kActions);
  const Upgrader* runs = p.program != nullptr ? p.program : p.guessed;
  if (p.actions_there && runs != nullptr && runs->catalogue)
    p.notes.push_back(std::string("ACTIONS.ZEM exists: ") + runs->name +
                      " will ask before it builds it anew");
  p.space_known = os::free_space(".", &p.bytes_free, &p.block);
  if (!p.space_known)
    p.notes.push_back("the free space cannot be told");
  if (os::refusals_unforeseen())
    p.notes.push_back(kUnforeseen);
  return p;
}

}  // namespace

const StateRow& row_of(State s) {
  for (const StateRow& r : kStates)
    if (r.state == s)
      return r;
  return kStates[0];
}

// The runs come after the look, with the rights it took on; every count
// and every blocker of a run comes from them.
Plan make_plan() {
  Plan p = look();
  p.runs = plan_runs(p.word);
  from_runs(p);
  return p;
}
