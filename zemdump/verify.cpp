#include "verify.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "layout.h"
#include "names.h"
#include "observer.h"
#include "os.h"
#include "recognition.h"
#include "record.h"
#include "rights.h"
#include "runs.h"
#include "stream.h"
#include "text.h"
#include "textio.h"
#include "upgraders.h"
#include "users.h"
#include "userstage.h"
#include "verify_parts.h"

namespace {

using layout::kCurrent;
using layout::kMark;
using layout::kOld;
using layout::kPrevious;
using layout::kStampDate;
using layout::Layout;

// The end is exclusive: a field at 10 with room 5 has the bytes 10 to 14, and 15 belongs to
// whatever follows.
bool within(std::size_t at, std::size_t from, std::size_t room) {
  return at >= from && at < from + room;
}

// The name of the field of a current user record that byte at belongs to.
std::string field_at(std::size_t at) {
  const Layout& l = kCurrent;
  if (at >= kPrevious.size)
    return "the second half";
  if (within(at, l.text_b.at, l.text_b.room))
    return l.text_b.name;
  if (within(at, l.text_a.at, l.text_a.room))
    return l.text_a.name;
  if (within(at, l.text_c.at, l.text_c.room))
    return l.text_c.name;
  for (int j = 0; j < layout::kSlots; j++) {
    const std::string slot = " of slot " + std::to_string(j);
    if (within(at, l.slot_name_at(j), l.slot_name.room))
      return l.slot_name.name + slot;
    for (int k = 0; k < layout::kSlotTexts; k++)
      if (within(at, l.slot_text_at(j, k), l.slot_text.room))
        return std::string(l.slot_text.name) + " " + std::to_string(k) + slot;
  }
  if (within(at, kStampDate, 4))
    return layout::kStampDateName;
  if (at == kMark)
    return layout::kMarkName;
  return "a byte outside the fields";
}

using os::Date;

bool same(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The month indexes the table, so it must be 1 to 12; valid() checks that first. 2000 is a leap
// year by the rule of 400, 1900 is none by the rule of 100.
int days_in(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// The order of the tests matters: days_in() is reached only with a month already known to be in
// range.
bool valid(const Date& d) {
  return d.year >= 1980 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= days_in(d.year, d.month);
}

// Expects a valid date. 1999-12-31 becomes day 32, over 31, so day 1 of month 13, which wraps to
// 2000-01-01.
Date next_day(Date d) {
  if (++d.day > days_in(d.year, d.month)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      d.year++;
    }
  }
  return d;
}

std::string text(const Date& d) { return date_text(d); }

// The dates of an OLDTOCUR run: one date in every record, or, for a run
// that passed midnight, that date and then the next day to the end.
class Stamps {
 public:
  // False when the record's date breaks the rule.
  bool take(const unsigned char* rec, long record) {
    Date d = stamp_of(rec);
    if (!valid(d))
      return false;
    if (!seen_) {
      seen_ = true;
      first_ = now_ = d;
      return true;
    }
    if (same(d, now_))
      return true;
    if (second_from_ < 0 && same(d, next_day(first_))) {
      now_ = d;
      second_from_ = record;
      return true;
    }
    return false;
  }

  std::string describe() const {
    if (!seen_)
      return "";
    // now_ differs from first_ only once second_from_ is set, so until then one date says it all.
    if (second_from_ < 0)
      return text(first_);
    return text(first_) + ", then " + text(now_) + " from record " +
           std::to_string(second_from_);
  }

 private:
  bool seen_ = false;
  Date first_{}, now_{};
  long second_from_ = -1;
};

// The first byte at which two current user records differ, or -1; the
// date of conversion aside where skip_stamp.
long first_difference(const unsigned char* a, const unsigned char* b,
                      bool skip_stamp) {
  // Without skip_stamp both bounds lie at the end of the record: the first memcmp then covers it
  // whole and the second compares no bytes.
  const std::size_t skip_from = skip_stamp ? kStampDate : kCurrent.size;
  const std::size_t skip_to = skip_stamp ? kStampDate + 4 : kCurrent.size;
  if (std::memcmp(a, b, skip_from) == 0 &&
      std::memcmp(a + skip_to, b + skip_to, kCurrent.size - skip_to) == 0)
    return -1;
  // Reached only for records known to differ; the block compares above settle equal ones without
  // this walk.
  for (std::size_t i = 0; i < kCurrent.size; i++)
    if ((i < skip_from || i >= skip_to) && a[i] != b[i])
      return static_cast<long>(i);
  return -1;
}

// --- The users ---------------------------------------------------------------

// One file held against the conversion of another in one layout, record
// by record as both are read: one record of each in memory.
struct Proof {
  const Layout* layout = nullptr;
  bool unreadable = false;       // source or target could not be read through
  const char* failed = nullptr;  // where unreadable: the file, and why
  os::Failure why{};
  bool too_many = false;  // more source records than the numbers reach
  long records = 0;       // whole records of the source
  long made = 0;          // what the conversion makes of them
  long written = 0;       // whole records of the target
  // The numbers of these records count from 0 in the source; those in differences count in the
  // target, which runs behind by the records dropped so far.
  std::vector<long> dropped;
  // Counts records with at least one text cut, not the texts.
  long cut = 0;
  long piece = 0;
  std::string stamp_date;
  // Holds at most one entry for each target record, with the first differing byte; an offset of -1
  // stands for a record missing or extra, or a piece at the end.
  std::vector<Difference> differences;
  // Every difference is in a second half or a record added: what ZEM
  // 1.81wb writes once it uses the file.
  bool live = true;
  // A piece left at the end of the source, dropped records and cut texts do not count against it:
  // they are results of the conversion, not differences.
  bool whole() const { return !unreadable && !too_many && differences.empty(); }
};

// Settles the verdict of v, its status and its next step where the
// verdict alone gives it.
void give(Verification& v, Verdict d) {
  const VerdictRow& r = row_of(d);
  v.verdict = d;
  v.status = r.status;
  if (r.next != nullptr)
    v.next.push_back(r.next);
}

// The layout of the other program: the one the recognition may have
// mistaken l for.
const Layout& other_than(const Layout& l) {
  for (const Upgrader* u : kUpgraders)
    if (u->reads != &l)
      return *u->reads;
  return l;
}

// The program that builds the catalogue from the sources where they lie
// beside USERS.ZEM, or the one that builds none where they do not.
const Upgrader& by_sources(bool sources) {
  for (const Upgrader* u : kUpgraders)
    if (u->catalogue == sources)
      return *u;
  return *kUpgraders[0];
}

// Whether the conversion of a record cut one of its texts, as the
// conversion itself tells it.
class CutHeard : public Observer {
 public:
  // The destructor sets no observer rather than the one before, so two of these must not overlap;
  // prove() lets its own go before another proof starts.
  CutHeard() { set_observer(this); }
  ~CutHeard() override { set_observer(nullptr); }
  // May come several times for one record. The flag only goes up here; prove() lowers it before
  // each conversion, so a record with three cut texts counts once.
  void text_cut(const char*, int, long, long) override { cut = true; }
  bool cut = false;
};

// The source, read as the user stage reads USERS.ZEM, converted in layout
// l, held against the target; a trial stops at the first difference.
Proof prove(const char* source, const char* target, const Layout& l,
            bool trial) {
  Proof p;
  p.layout = &l;
  InStream in, out;
  const auto unread = [&](const InStream& s, const char* name) {
    p.unreadable = true;
    p.failed = name;
    p.why = s.failure();
  };
  std::int64_t in_len = 0, out_len = 0;
  if (!in.open_untouched(source) || !in.length(&in_len)) {
    unread(in, source);
    return p;
  }
  if (!out.open_untouched(target) || !out.length(&out_len)) {
    unread(out, target);
    return p;
  }
  const UserRead count = check_user_count(in, l.size);
  if (count != UserRead::got) {
    p.too_many = count == UserRead::too_many;
    if (count != UserRead::too_many)
      unread(in, source);
    return p;
  }
  p.records = static_cast<long>(in_len / static_cast<std::int64_t>(l.size));
  p.piece = static_cast<long>(in_len % static_cast<std::int64_t>(l.size));
  p.written = static_cast<long>(out_len / kCurrent.size);
  const Conversion& c = *bound_for(l).conversion;
  // A layout without the date of conversion has it set by the run.
  const bool dated = !l.stamped;
  unsigned char old[kPrevious.size], got[kCurrent.size];
  CutHeard cuts;
  Stamps stamps;
  long j = 0;
  for (long i = 0;; i++) {
    if (trial && !p.differences.empty())
      return p;
    const UserRead r = read_user(in, i, l.size, old);
    if (r == UserRead::end)
      break;
    if (r != UserRead::got) {
      if (r == UserRead::failed)
        unread(in, source);
      p.too_many = r == UserRead::too_many;
      return p;
    }
    CurrentRecord rec;
    cuts.cut = false;
    if (!c.convert(old, rec)) {
      p.dropped.push_back(i);
      continue;
    }
    if (cuts.cut)
      p.cut++;
    p.made++;
    if (j >= p.written) {
      p.differences.push_back({j++, "a missing record", -1});
      p.live = false;
      continue;
    }
    std::size_t n;
    if (!out.read(got, sizeof got, &n) || n != sizeof got) {
      unread(out, target);
      return p;
    }
    long at = first_difference(rec.bytes, got, dated);
    if (at < 0 && dated && !stamps.take(got, j))
      at = static_cast<long>(kStampDate);
    if (at >= 0) {
      p.differences.push_back({j, field_at(static_cast<std::size_t>(at)), at});
      p.live = p.live && at >= static_cast<long>(kPrevious.size);
    }
    j++;
  }
  for (; j < p.written && !(trial && !p.differences.empty()); j++)
    p.differences.push_back({j, "an extra record", -1});
  if (out_len % static_cast<std::int64_t>(kCurrent.size) != 0) {
    p.differences.push_back({p.written, "a piece after the last record", -1});
    p.live = false;
  }
  p.stamp_date = stamps.describe();
  if (!in.close())
    unread(in, source);
  else if (!out.close())
    unread(out, target);
  return p;
}

std::string quoted(const std::string& command) { return "\"" + command + "\""; }

// A rename that replaces nothing, at this system's usual shell.
std::string rename_command(const char* from, const char* to) {
  char line[128];
  std::snprintf(line, sizeof line, os::kRenameCommand, from, to);
  return line;
}

// "OLDTOCUR's conversion", "PRVTOCUR's widening".
std::string work_of(const Layout& l) {
  return std::string(program_for(l)) + "'s " + bound_for(l).conversion->work;
}

// "OLDTOCUR's conversion of it nor PRVTOCUR's widening".
std::string neither_work() {
  std::string s;
  for (const Upgrader* u : kUpgraders)
    s += (s.empty() ? "" : " nor ") + work_of(*u->reads) +
         (s.empty() ? " of it" : "");
  return s;
}

// The layout must not be null: an empty file has none, and callers deal with that case before they
// come here.
std::string layout_words(const UserFile& f) {
  std::string s = std::string("ZEM ") + f.layout->name + " user file";
  if (f.evidence != Evidence::none)
    s += std::string(" (") + evidence_letter(f.evidence) + ": " +
         evidence_text(f.evidence) + ")";
  return s;
}

// Status, verdict and messages are left to the caller, as the same proof means different things
// for USERS.NEW and USERS.ZEM.
void take(Verification& v, const Proof& p) {
  v.users_old = p.records;
  v.users_made = p.made;
  v.users_new = p.written;
  v.dropped = p.dropped;
  v.cut = p.cut;
  v.piece = p.piece;
  v.stamp_date = p.stamp_date;
  v.differences = p.differences;
}

// What each file holds, and what the conversion made of the source.
void add_counts(Verification& v, const Layout& l) {
  const std::string t = v.target, s = v.source;
  std::string made =
      bound_for(l).conversion->drops
          ? plural(static_cast<long>(v.dropped.size()), "dropped", "dropped") +
                " by the rule"
          : std::string("every record widened");
  if (v.differences.empty())
    v.details.push_back(t + ": " + plural(v.users_new, "user", "users") +
                        ", from the " + grouped(v.users_old) + " of " + s +
                        ": " + made);
  else
    v.details.push_back(t + ": " + plural(v.users_new, "user", "users") + "; " +
                        program_for(l) + " makes " + grouped(v.users_made) +
                        " of the " + grouped(v.users_old) + " of " + s + " (" +
                        made + ")");
  if (!v.dropped.empty()) {
    v.details.push_back("Dropped by the rule: " +
                        grouped(static_cast<long>(v.dropped.size())));
    for (long d : v.dropped)
      v.details.push_back("  record " + grouped(d) + " of " + s);
  }
  if (v.cut > 0)
    v.details.push_back("Texts cut: " + plural(v.cut, "record", "records"));
  if (v.piece > 0)
    v.details.push_back("Left in " + s + " after the last whole record: " +
                        plural(v.piece, "byte", "bytes"));
  if (!v.stamp_date.empty())
    v.details.push_back("Conversion date: " + v.stamp_date);
}

// An offset of -1 is left out, as there is no byte to point at: "record 3: a missing record".
std::string where(const Difference& d) {
  std::string s = "record " + grouped(d.record) + ": " + d.field;
  if (d.offset >= 0)
    s += ", byte " + grouped(d.offset);
  return s;
}

void add_differences(Verification& v) {
  if (v.differences.empty()) {
    v.details.push_back("Differences: none");
    return;
  }
  v.details.push_back(
      "Differences: " +
      plural(static_cast<long>(v.differences.size()), "record", "records"));
  for (const Difference& d : v.differences)
    v.details.push_back("  " + where(d));
}

// No verdict is set: verify_text() takes a null verdict as the sign to print the first problem and
// nothing else.
Verification cannot(const std::string& why) {
  Verification v;
  v.status = 2;
  v.problems.push_back(why);
  return v;
}

// Looks at a user file as the guard looks at USERS.ZEM, held against
// USERS.OLD where backup; where it fails, *failed names the file.
bool look(const char* name, bool sources, bool backup, UserFile* f,
          const char** failed) {
  InStream in, old;
  *failed = name;
  if (!in.open_untouched(name))
    return false;
  *failed = names::kUsersOld;
  if (backup && !old.open_untouched(names::kUsersOld))
    return false;
  const Backup b{&old, kMadeBy};
  *f = look_at_user_file(in, sources, backup ? &b : nullptr);
  *failed = name;
  if (f->read_failed || !in.close())
    return false;
  *failed = names::kUsersOld;
  return !backup || old.close();
}

bool sources_here() { return sources_in(""); }

// The users' verdict, and what the catalogue's rests on.
struct Users {
  Verification v;
  // The layout whose program ran, or runs next: OLDTOCUR's has a
  // catalogue stage. nullptr where it cannot be told.
  const Layout* ran = nullptr;
  bool done = false;  // v is the whole verification: no catalogue
};

// done keeps verify() from going on to the catalogue, so the reason given here stands alone.
Users refused(const std::string& why) {
  Users u;
  u.v = cannot(why);
  u.done = true;
  return u;
}

// A file that could not be read, and the reason its failing call gave.
Users unreadable(const char* name, const os::Failure& why) {
  return refused(std::string(name) + " cannot be read: " + os::reason(why));
}

// Why the renames of a swap that left USERS.ZEM and USERS.NEW did not go.
std::string why_not_swapped() {
  if (os::exists(names::kUsersOld) &&
      os::same_file(names::kUsersOld, names::kUsers))
    return "USERS.OLD is USERS.ZEM under a second name: no rename could be "
           "made";
  if (os::exists(names::kUsersOld) && !os::may_remove(names::kUsersOld))
    return "USERS.OLD cannot be deleted (read-only, or a " ZEM_DIRECTORY
           "): neither "
           "rename could be made";
  if (!os::may_rename(names::kUsers))
    return "USERS.ZEM is a link that the system follows: it cannot be renamed";
  return "the renames failed, or the run stopped before the swap";
}

// USERS.ZEM is not an upgraded file: it is still the users as they were,
// and USERS.NEW, where it is its conversion, is what a swap that failed
// left.
Users not_upgraded(const UserFile& z) {
  Users u;
  Verification& v = u.v;
  v.source = names::kUsers;
  if (z.layout == nullptr) {
    give(v, Verdict::not_upgraded);
    v.users_line =
        "Users: not upgraded: USERS.ZEM is empty, and there is "
        "no " ZEM_USERS_OLD;
    v.problems.push_back("there are no users to upgrade");
    return u;
  }
  v.layout_old = z.layout->name;
  v.evidence = z.evidence == Evidence::none ? 0 : evidence_letter(z.evidence);
  const Layout& l = *z.layout;
  u.ran = &l;
  if (os::exists(names::kUsersNew)) {
    const bool guess = !z.decided();
    for (const Layout* t : {&l, guess ? &other_than(l) : nullptr}) {
      if (t == nullptr)
        continue;
      Proof p = prove(names::kUsers, names::kUsersNew, *t, false);
      if (!p.whole())
        continue;
      give(v, Verdict::swap_failed);
      v.target = names::kUsersNew;
      take(v, p);
      u.ran = t;
      v.users_line =
          "Users: swap failed: USERS.ZEM is unchanged, and "
          "USERS.NEW is its conversion by " +
          std::string(program_for(*t));
      v.problems.push_back(why_not_swapped());
      v.next.push_back(
          std::string(os::exists(names::kUsersOld)
                          ? "clear the way as RECOVERY in the manual says "
                            "(\"USERS.NEW present beside USERS.ZEM and "
                            "USERS.OLD\"), then run "
                          : "run ") +
          program_for(*t) + " again");
      v.details.push_back("USERS.ZEM: " + layout_words(z));
      add_counts(v, *t);
      add_differences(v);
      return u;
    }
  }
  give(v, Verdict::not_upgraded);
  v.users_line = std::string("Users: not upgraded: USERS.ZEM is still a ZEM ") +
                 (!z.decided() ? "1.0x or 1.80wb" : z.layout->name) +
                 " user file";
  v.problems.push_back(
      "no run was made here, or one stopped before the swap" +
      std::string(os::exists(names::kUsersNew)
                      ? " (USERS.NEW is no whole conversion of USERS.ZEM)"
                      : ""));
  v.next.push_back(!z.decided()
                       ? std::string("run the program that \"zemdump --plan\" "
                                     "names")
                       : std::string("run ") + program_for(l));
  v.details.push_back("USERS.ZEM: " + layout_words(z));
  return u;
}

// The target, which an upgrade wrote, proved against USERS.OLD in the
// layout the recognition gives it.
Users upgraded(const char* target, bool sources, const Layout* told) {
  Users u;
  Verification& v = u.v;
  v.target = target;
  v.interrupted = std::strcmp(target, names::kUsersNew) == 0;
  UserFile o;
  {
    InStream in;
    std::int64_t len;
    if (!in.open_untouched(names::kUsersOld) || !in.length(&len))
      return unreadable(names::kUsersOld, in.failure());
    // Past what any layout's record numbers reach, it is no file that an
    // upgrade read, and it is never read through.
    if (len > (kMostUsers + 1) * static_cast<std::int64_t>(kCurrent.size))
      return refused(
          "USERS.OLD holds more records than the record numbers "
          "reach (" +
          grouped(len) + " bytes): no upgrade read it");
    o = look_at_user_file(in, sources);
    if (o.read_failed || !in.close())
      return unreadable(names::kUsersOld, in.failure());
  }
  v.evidence = o.evidence == Evidence::none ? 0 : evidence_letter(o.evidence);
  if (o.layout == &kCurrent) {
    give(v, Verdict::second_backup);
    v.layout_old = o.layout->name;
    v.users_line =
        "Users: second backup: USERS.OLD is itself an upgraded file "
        "(a), not the users as they were";
    v.problems.push_back(
        "the original user file is not in this " ZEM_DIRECTORY);
    v.details.push_back("USERS.OLD: " + layout_words(o));
    return u;
  }
  // An empty USERS.OLD has no layout: either conversion of it is empty.
  // Where the recognition cannot tell, the operator's word may.
  const bool word = told != nullptr && o.layout != nullptr && !o.decided();
  const Layout& l = word                  ? *told
                    : o.layout != nullptr ? *o.layout
                                          : *by_sources(sources).reads;
  v.layout_old = o.layout != nullptr ? l.name : nullptr;
  const std::string t = target;
  Proof p = prove(names::kUsersOld, target, l, false);
  if (p.unreadable)
    return unreadable(p.failed, p.why);
  if (p.too_many)
    return refused("USERS.OLD holds more than " + grouped(kMostUsers) +
                   " users of ZEM " + l.name + ": no upgrade read it");
  if (o.layout != nullptr && !o.decided() && !word) {
    Proof q = prove(names::kUsersOld, target, other_than(l), false);
    const Proof* match = p.whole() ? &p : q.whole() ? &q : nullptr;
    give(v, Verdict::uncertain);
    take(v, match != nullptr ? *match : p);
    u.ran = match != nullptr ? match->layout : nullptr;
    v.users_line =
        std::string(
            "Users: uncertain: the layout of USERS.OLD cannot be told (") +
        undecided_words(o) + ")";
    if (match != nullptr)
      v.problems.push_back(t + " is " + work_of(*match->layout) +
                           " of it as ZEM " + match->layout->name + "; " +
                           work_of(other_than(*match->layout)) + " differs");
    else
      v.problems.push_back(t + " is neither " + neither_work());
    v.details.push_back("USERS.OLD: " + layout_words(o));
    add_counts(v, match != nullptr ? *match->layout : l);
    add_differences(v);
    return u;
  }
  take(v, p);
  u.ran = &l;
  const std::string put_back =
      v.interrupted ? rename_command(names::kUsersOld, names::kUsers)
                    : std::string(os::kWayBack);
  if (p.whole()) {
    // Proved, but not in place: ZEM would start without its users, so a
    // script that trusts 0 and 4 waits for the swap.
    give(v, v.interrupted ? Verdict::interrupted : Verdict::verified);
    v.users_line =
        "Users: " + std::string(row_of(v.verdict).name) + ": " + t +
        (o.layout != nullptr
             ? " is " + work_of(l) + " of USERS.OLD, record for record"
             : std::string(" holds no users, as USERS.OLD held none"));
    if (o.layout == nullptr)
      u.ran = sources ? by_sources(true).reads : nullptr;
    if (v.interrupted) {
      v.problems.push_back(
          "there is no USERS.ZEM: the swap was cut between its renames");
      v.next.push_back("finish the swap with " + quoted(os::kFinishSwap) +
                       ", then verify again");
    }
  } else if (o.layout != nullptr &&
             prove(names::kUsersOld, target, other_than(l), true).whole()) {
    give(v, Verdict::wrong_program);
    u.ran = &other_than(l);
    v.users_line = "Users: wrong program: " + t + " is " +
                   program_for(other_than(l)) + "'s " +
                   upgrader_for(other_than(l))->deed + " of a ZEM " + l.name +
                   " file: every user is garbled";
    v.problems.push_back(std::string("USERS.OLD is a ZEM ") + l.name +
                         " user file, which " + program_for(l) + " upgrades");
    v.next.push_back("put USERS.OLD back with " + quoted(put_back) +
                     ", then run " + program_for(l));
  } else if (p.live) {
    give(v, Verdict::used_since);
    v.users_line = "Users: used since: " + t +
                   " has been used by ZEM 1.81wb since the upgrade";
    long halves = 0, added = 0;
    for (const Difference& d : p.differences)
      (d.offset < 0 ? added : halves)++;
    v.problems.push_back(
        "its first halves are " + work_of(l) + " of USERS.OLD, but " +
        plural(halves, "record has its", "records have their") +
        " second half written and " + plural(added, "user was", "users were") +
        " added: it no longer shows the upgrade alone");
  } else {
    give(v, Verdict::differs);
    v.users_line = "Users: differs: " + t + " is not what " + program_for(l) +
                   " makes of USERS.OLD: " +
                   plural(static_cast<long>(p.differences.size()),
                          "record differs", "records differ");
    v.problems.push_back("the first difference is at " +
                         where(p.differences.front()));
    // ZEM 1.81wb may have changed the records since, or they are damaged:
    // going back, or a run over the file, would lose what it wrote.
  }
  if (o.layout != nullptr)
    v.details.push_back("USERS.OLD: " + layout_words(o));
  else
    v.details.push_back("USERS.OLD: empty");
  add_counts(v, l);
  add_differences(v);
  return u;
}

Users users_verdict(const Layout* told) {
  const bool sources = sources_here();
  const bool zem = os::exists(names::kUsers),
             backup = os::exists(names::kUsersOld);
  if (!zem) {
    if (backup && os::exists(names::kUsersNew))
      return upgraded(names::kUsersNew, sources, told);
    return refused(backup ? "there is no USERS.ZEM nor USERS.NEW: the users "
                            "are in USERS.OLD alone"
                          : "there is no USERS.OLD, the users as they were");
  }
  // The users as they were are read first: nothing is told of a file
  // behind a USERS.OLD that this account may not read.
  if (backup) {
    InStream old;
    if (!old.open_untouched(names::kUsersOld))
      return unreadable(names::kUsersOld, old.failure());
  }
  // The guard's recognition, with both programs' conversions: a file
  // that ZEM 1.81wb has used since, whose marks or second halves no longer
  // look like an upgrade's, is still known by its records.
  UserFile z;
  const char* failed = nullptr;
  if (!look(names::kUsers, sources, backup, &z, &failed))
    return unreadable(failed, os::last_failure());
  const bool was_upgraded =
      z.evidence == Evidence::upgraded || (z.length == 0 && backup);
  if (!was_upgraded)
    return not_upgraded(z);
  if (!backup)
    return refused("there is no USERS.OLD, the users as they were");
  return upgraded(names::kUsers, sources, told);
}

// An older backup that a run was deleting stays until the users are
// proved: it may be the only copy left.
void note_deletions(Verification& v) {
  std::vector<std::string> here;
  if (!os::names_untouched(&here))
    return;
  for (const std::string& name : here)
    if (os::is_aside_name(name))
      v.problems.push_back(name + msg::kAsideLeft);
}

}  // namespace

// Only 1 takes the singular: "1 user", "0 users", "2,840 users".
std::string plural(long n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

const VerdictRow& row_of(Verdict d) {
  for (const VerdictRow& r : kVerdicts)
    if (r.verdict == d)
      return r;
  return kVerdicts[0];
}

const CatalogueRow& row_of(CatalogueState c) {
  for (const CatalogueRow& r : kCatalogueStates)
    if (r.state == c)
      return r;
  return kCatalogueStates[0];
}

Verification verify(const layout::Layout* told) {
  // With the rights the run had: run as root in an account's directory,
  // the proof reads what that account may, and no other file.
  const os::RunAs who = os::run_as();
  if (who.stop != os::RunAs::Stop::none)
    return cannot(cannot_act_as(who));
  if (!os::act_as(who))
    return cannot(std::string("the rights of ") + shown(who.name) +
                  " cannot be taken: " + os::reason(os::last_failure()));
  Users u = users_verdict(told);
  if (!u.done)
    catalogue_verdict(u.v, u.ran);
  // The run still to be made builds the catalogue too: one step is next.
  const VerdictRow& r = row_of(u.v.verdict);
  if (u.v.verdict == Verdict::not_upgraded && u.v.next.size() > 1)
    u.v.next.resize(1);
  if (u.v.verdict != Verdict::none)
    note_deletions(u.v);
  // Proved users with a catalogue to mend: ZEM waits for the catalogue.
  if (u.v.status != r.status && r.next_mending != nullptr)
    u.v.next.front() = r.next_mending;
  return u.v;
}
