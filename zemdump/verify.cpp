#include "verify.h"

#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "layout.h"
#include "os.h"
#include "plan.h"
#include "recognition.h"
#include "record.h"
#include "rights.h"
#include "stream.h"
#include "text.h"
#include "textio.h"
#include "users.h"

namespace {

using layout::kCurrent;
using layout::kMark;
using layout::kOld;
using layout::kPrevious;
using layout::kStampDate;
using layout::Layout;

// The whole file, read once.
bool read_all(const char* name, std::string* bytes) {
  InStream in;
  std::int64_t len;
  if (!in.open_untouched(name) || !in.length(&len))
    return false;
  bytes->reserve(static_cast<std::size_t>(len));
  static char buf[64 * 1024];
  for (;;) {
    std::size_t got;
    if (!in.read(buf, sizeof buf, &got))
      return false;
    bytes->append(buf, got);
    if (got < sizeof buf)
      break;
  }
  return in.close();
}

bool within(std::size_t at, std::size_t from, std::size_t room) {
  return at >= from && at < from + room;
}

// The name of the field of a current user record that byte at belongs to.
std::string field_at(std::size_t at) {
  const Layout& l = kCurrent;
  if (at >= kPrevious.size)
    return "the second half";
  if (within(at, l.text_b.at, l.text_b.room))
    return "text_b";
  if (within(at, l.text_a.at, l.text_a.room))
    return "text_a";
  if (within(at, l.text_c.at, l.text_c.room))
    return "text_c";
  for (int j = 0; j < layout::kSlots; j++) {
    const std::string slot = " of slot " + std::to_string(j);
    if (within(at, l.slot_name_at(j), l.slot_name.room))
      return "slot_name" + slot;
    for (int k = 0; k < layout::kSlotTexts; k++)
      if (within(at, l.slot_text_at(j, k), l.slot_text.room))
        return "slot_text " + std::to_string(k) + slot;
  }
  if (within(at, kStampDate, 4))
    return "stamp_date";
  if (at == kMark)
    return "mark";
  return "a byte outside the fields";
}

struct Date {
  int year, month, day;
  bool operator==(const Date& o) const {
    return year == o.year && month == o.month && day == o.day;
  }
};

Date stamp_of(const unsigned char* rec) {
  return {rec[kStampDate] | rec[kStampDate + 1] << 8, rec[kStampDate + 3],
          rec[kStampDate + 2]};
}

int days_in(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool valid(const Date& d) {
  return d.year >= 1980 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= days_in(d.year, d.month);
}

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

std::string text(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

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
    if (d == now_)
      return true;
    if (second_from_ < 0 && d == next_day(first_)) {
      now_ = d;
      second_from_ = record;
      return true;
    }
    return false;
  }

  std::string describe() const {
    if (!seen_)
      return "";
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
  const std::size_t skip_from = skip_stamp ? kStampDate : kCurrent.size;
  const std::size_t skip_to = skip_stamp ? kStampDate + 4 : kCurrent.size;
  if (std::memcmp(a, b, skip_from) == 0 &&
      std::memcmp(a + skip_to, b + skip_to, kCurrent.size - skip_to) == 0)
    return -1;
  for (std::size_t i = 0; i < kCurrent.size; i++)
    if ((i < skip_from || i >= skip_to) && a[i] != b[i])
      return static_cast<long>(i);
  return -1;
}

// The conversion of old, in layout l, held against target record by
// record; a trial stops at the first difference.
Verification compare(const std::string& old, const std::string& target,
                     const Layout& l, bool trial = false) {
  Verification v;
  v.status = 0;
  v.layout_old = l.name;
  const bool converting = &l == &kOld;
  const long records = static_cast<long>(old.size() / l.size);
  const long written = static_cast<long>(target.size() / kCurrent.size);
  v.users_old = records;
  v.users_new = written;
  v.piece = static_cast<long>(old.size() % l.size);
  const auto* in = reinterpret_cast<const unsigned char*>(old.data());
  const auto* out = reinterpret_cast<const unsigned char*>(target.data());
  Stamps stamps;
  long j = 0;
  for (long i = 0; i < records && !(trial && !v.differences.empty()); i++) {
    const unsigned char* o = in + static_cast<std::size_t>(i) * l.size;
    CurrentRecord rec;
    if (converting) {
      if (!convert_user(o, rec)) {
        v.dropped.push_back(i);
        continue;
      }
      if (!cuts_of(i, o, rec).empty())
        v.cut++;
    } else {
      rec.widen(o);
    }
    if (j >= written) {
      v.differences.push_back({j++, "a missing record", -1});
      continue;
    }
    const unsigned char* t = out + static_cast<std::size_t>(j) * kCurrent.size;
    long at = first_difference(rec.bytes, t, converting);
    if (at < 0 && converting && !stamps.take(t, j))
      at = static_cast<long>(kStampDate);
    if (at >= 0) {
      v.differences.push_back({j, field_at(static_cast<std::size_t>(at)), at});
      v.live = v.live || at >= static_cast<long>(kPrevious.size);
    }
    j++;
  }
  for (; j < written; j++) {
    v.differences.push_back({j, "an extra record", -1});
    v.live = true;
  }
  if (target.size() % kCurrent.size != 0)
    v.differences.push_back({written, "a piece after the last record", -1});
  v.stamp_date = stamps.describe();
  return v;
}

// The layout that USERS.OLD is in by the one recognition of the
// installation, for a comparison that no layout passes.
const Layout* recognised_layout() {
  InStream in;
  if (!in.open_untouched("USERS.OLD"))
    return nullptr;
  bool sources = os::exists("ACTION.ZEM") || os::exists("TALKTYPE.ZEM");
  const Layout* l = look_at_user_file(in, sources).layout;
  return l == &kOld || l == &kPrevious ? l : nullptr;
}

void no_counter(long) {}

// Whether the upgrade compared is OLDTOCUR's.
bool old_layout(const Verification& v) {
  return v.layout_old != nullptr && std::strcmp(v.layout_old, kOld.name) == 0;
}

// The catalogue the stage builds of the sources as they are, and the
// verdict on ACTIONS.ZEM.
void verify_catalogue(Verification& v) {
  if (!os::exists("ACTION.ZEM") && !os::exists("TALKTYPE.ZEM")) {
    v.catalogue = "no sources";
    return;
  }
  std::string built;
  TextWriter out(built);
  long total = 0;
  for (const CatalogueSource* src : {&kActionSource, &kTalkTypeSource}) {
    InStream in;
    if (!in.open_untouched(src->name))
      break;  // the stage ends there
    TextReader reader(in);
    long count = 0;
    if (copy_entries(reader, out, *src, &count, &total, no_counter) !=
        EntryLoop::done) {
      v.problems.push_back(std::string(src->name) + " cannot be read");
      v.status = 2;
      return;
    }
  }
  std::string actions;
  if (!read_all("ACTIONS.ZEM", &actions)) {
    v.catalogue = "differs";
    v.problems.push_back("ACTIONS.ZEM cannot be read, or is not there");
    return;
  }
  v.catalogue = actions == built ? "same" : "differs";
  if (actions != built)
    v.problems.push_back(
        "ACTIONS.ZEM is not the catalogue of ACTION.ZEM and TALKTYPE.ZEM, as "
        "after an ACTIONS.ZEM kept at the question or changed since");
}

Verification cannot(const std::string& why) {
  Verification v;
  v.status = 2;
  v.problems.push_back(why);
  return v;
}

}  // namespace

Verification verify() {
  // With the rights the run had: run as root in an account's directory,
  // the proof reads what that account may, and no other file.
  const os::RunAs who = os::run_as();
  if (who.stop != os::RunAs::Stop::none)
    return cannot(cannot_act_as(who));
  if (!os::act_as(who))
    return cannot(std::string("the rights of ") + shown(who.name) +
                  " cannot be taken");
  if (!os::exists("USERS.OLD"))
    return cannot("there is no USERS.OLD, the users as they were");
  const bool interrupted = !os::exists("USERS.ZEM") && os::exists("USERS.NEW");
  const char* target = interrupted ? "USERS.NEW" : "USERS.ZEM";
  std::string old, converted;
  if (!read_all("USERS.OLD", &old))
    return cannot("USERS.OLD cannot be read");
  if (!read_all(target, &converted))
    return cannot(std::string(target) + " cannot be read, or is not there");
  // The layout is the one whose conversion gives the file; where none
  // does, the one the recognition names is compared.
  Verification v;
  bool found = false;
  for (const Layout* l : {&kOld, &kPrevious}) {
    Verification tried = compare(old, converted, *l, true);
    if (tried.differences.empty()) {
      v = tried;
      found = true;
      break;
    }
  }
  if (!found) {
    const Layout* l = recognised_layout();
    if (l == nullptr)
      l = old.size() % kPrevious.size <= old.size() % kOld.size ? &kPrevious
                                                                : &kOld;
    v = compare(old, converted, *l);
  }
  v.target = target;
  v.interrupted = interrupted;
  if (old_layout(v))
    verify_catalogue(v);
  if (v.status != 2)
    v.status =
        v.differences.empty() && std::string(v.catalogue) != "differs" ? 0 : 1;
  if (v.live)
    v.problems.push_back(
        std::string(target) +
        " has second halves written or users added: this is what a file "
        "that ZEM 1.81wb has used since the upgrade looks like, and it no "
        "longer shows the upgrade alone");
  return v;
}

namespace {

// 2840 as "2,840".
std::string grouped(long n) {
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3)
    s.insert(static_cast<std::size_t>(at), ",");
  return s;
}

std::string plural(long n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

std::string catalogue_phrase(const Verification& v) {
  const std::string c = v.catalogue;
  if (c == "same")
    return "ACTIONS.ZEM is the catalogue of ACTION.ZEM and TALKTYPE.ZEM";
  if (c == "no sources")
    return "there are no catalogue sources to hold ACTIONS.ZEM against";
  if (c == "differs")
    return "ACTIONS.ZEM is not the catalogue of ACTION.ZEM and TALKTYPE.ZEM";
  return "a 1.80wb upgrade builds no catalogue";
}

std::string where(const Difference& d) {
  std::string s = "record " + std::to_string(d.record) + ": " + d.field;
  if (d.offset >= 0)
    s += ", byte " + std::to_string(d.offset);
  return s;
}

std::string summary(const Verification& v) {
  if (v.status == 2)
    return "Cannot verify: " + (v.problems.empty()
                                    ? std::string("a file cannot be read")
                                    : v.problems.front());
  const std::string t = v.target;
  std::string s;
  if (!v.differences.empty()) {
    s = t + " is not what the upgrade makes of USERS.OLD: " +
        plural(static_cast<long>(v.differences.size()), "record differs",
               "records differ") +
        ", the first at " + where(v.differences.front());
  } else {
    s = t + " holds all " + plural(v.users_old, "user", "users") +
        " of USERS.OLD as the upgrade converts them: ";
    if (old_layout(v))
      s += grouped(static_cast<long>(v.dropped.size())) +
           " dropped by the rule, " + grouped(v.cut) + " with texts cut";
    else
      s += "every record widened";
  }
  s += "; " + catalogue_phrase(v);
  if (v.status == 0 && v.interrupted)
    s += std::string("; finish the swap with \"") + os::kFinishSwap + "\"";
  return s;
}

std::string numbers(const std::vector<long>& list) {
  std::string s;
  for (std::size_t i = 0; i < list.size(); i++)
    s += (i ? ", " : "") + std::to_string(list[i]);
  return s;
}

}  // namespace

std::string verify_text(const Verification& v) {
  std::string s = summary(v) + "\n";
  if (v.status == 2)
    return s;
  s += std::string("Layout of USERS.OLD: ") + v.layout_old + "\n";
  s += "Users: " + grouped(v.users_old) + " in USERS.OLD, " +
       grouped(v.users_new) + " in " + v.target + "\n";
  if (!v.dropped.empty())
    s +=
        "Dropped by the rule: " + grouped(static_cast<long>(v.dropped.size())) +
        " (" + (v.dropped.size() == 1 ? "record " : "records ") +
        numbers(v.dropped) + " of USERS.OLD)\n";
  if (v.cut > 0)
    s += "Texts cut: " + plural(v.cut, "record", "records") + "\n";
  if (v.piece > 0)
    s += "Left in USERS.OLD after the last whole record: " +
         plural(v.piece, "byte", "bytes") + "\n";
  if (!v.stamp_date.empty())
    s += "Conversion date: " + v.stamp_date + "\n";
  s += "Catalogue: " + std::string(v.catalogue) + "\n";
  if (v.differences.empty()) {
    s += "Differences: none\n";
  } else {
    s += "Differences: " +
         plural(static_cast<long>(v.differences.size()), "record", "records") +
         "\n";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < v.differences.size() && i < kShown; i++)
      s += "  " + where(v.differences[i]) + "\n";
    if (v.differences.size() > kShown)
      s += "  and " +
           grouped(static_cast<long>(v.differences.size() - kShown)) +
           " more\n";
  }
  for (const auto& p : v.problems)
    s += "Problem: " + p + "\n";
  return s;
}

std::string verify_json(const Verification& v) {
  auto list = [](const std::vector<std::string>& items) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); i++)
      s += (i ? "," : "") + items[i];
    return s + "]";
  };
  std::vector<std::string> dropped, differences, problems;
  for (long d : v.dropped)
    dropped.push_back(std::to_string(d));
  for (const auto& d : v.differences)
    differences.push_back("{\"record\":" + std::to_string(d.record) +
                          ",\"field\":" + json_name(d.field) +
                          ",\"offset\":" + std::to_string(d.offset) + "}");
  for (const auto& p : v.problems)
    problems.push_back(json_name(p));
  auto or_null = [](const char* s) {
    return s == nullptr ? std::string("null") : json_name(s);
  };
  return std::string("{\"verified\":") + (v.status == 0 ? "true" : "false") +
         ",\"target\":" + json_name(v.target) +
         ",\"interrupted\":" + (v.interrupted ? "true" : "false") +
         ",\"layout_old\":" + or_null(v.layout_old) +
         ",\"users_old\":" + std::to_string(v.users_old) +
         ",\"users_new\":" + std::to_string(v.users_new) +
         ",\"dropped\":" + list(dropped) + ",\"cut\":" + std::to_string(v.cut) +
         ",\"piece\":" + std::to_string(v.piece) + ",\"stamp_date\":" +
         (v.stamp_date.empty() ? std::string("null")
                               : json_name(v.stamp_date)) +
         ",\"differences\":" + list(differences) +
         ",\"catalogue\":" + json_name(v.catalogue) +
         ",\"problems\":" + list(problems) + ",\"codepage\":" +
         (codepage() != 0 ? std::to_string(codepage()) : "null") + "}\n";
}
