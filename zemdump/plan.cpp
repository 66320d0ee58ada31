#include "plan.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "catalogue.h"
#include "layout.h"
#include "names.h"
#include "os.h"
#include "recognition.h"
#include "record.h"
#include "rights.h"
#include "stream.h"
#include "text.h"
#include "textio.h"
#include "users.h"
#include "userstage.h"

namespace {

using layout::kCurrent;
using layout::kOld;
using layout::kPrevious;

std::string num(std::uint64_t n) { return std::to_string(n); }
std::string num(long n) { return std::to_string(n); }

// --- Users -----------------------------------------------------------------

// A text field of the old record and where the conversion puts it.
struct TextMove {
  const char* field;
  int slot;  // -1 for the texts outside the slots
  std::size_t from, from_run, to, to_room;
};

std::vector<TextMove> text_moves() {
  std::vector<TextMove> m = {
      {"text_a", -1, kOld.text_a.at, kOld.text_a.run, kCurrent.text_a.at,
       kCurrent.text_a.room},
      {"text_b", -1, kOld.text_b.at, kOld.text_b.run, kCurrent.text_b.at,
       kCurrent.text_b.room},
      {"text_c", -1, kOld.text_c.at, kOld.text_c.run, kCurrent.text_c.at,
       kCurrent.text_c.room},
  };
  for (int j = 0; j < layout::kSlots; j++) {
    m.push_back({"slot_name", j, kOld.slot_name_at(j), kOld.slot_name.run,
                 kCurrent.slot_name_at(j), kCurrent.slot_name.room});
    for (int k = 0; k < layout::kSlotTexts; k++)
      m.push_back({"slot_text", j, kOld.slot_text_at(j, k), kOld.slot_text.run,
                   kCurrent.slot_text_at(j, k), kCurrent.slot_text.room});
  }
  return m;
}

// The length of an old text as the conversion sees it: up to its zero
// byte or the end of its field, trailing white space cut.
long old_length(const unsigned char* old, const TextMove& m) {
  unsigned char text[128];
  std::size_t n = 0;
  for (; n < m.from_run && old[m.from + n] != 0; n++)
    text[n] = old[m.from + n];
  text[n] = 0;
  rtrim(text);
  return static_cast<long>(std::strlen(reinterpret_cast<char*>(text)));
}

}  // namespace

std::vector<Cut> cuts_of(long record, const unsigned char* old,
                         const CurrentRecord& rec) {
  std::vector<Cut> cuts;
  static const std::vector<TextMove> moves = text_moves();
  for (const auto& m : moves) {
    long length = old_length(old, m);
    long kept = static_cast<long>(
        strnlen(reinterpret_cast<const char*>(rec.bytes + m.to), m.to_room));
    if (length > kept)
      cuts.push_back({record, m.field, m.slot, length, kept});
  }
  return cuts;
}

namespace {

void note_cuts(Plan& p, long record, const unsigned char* old,
               const CurrentRecord& rec) {
  std::vector<Cut> cuts = cuts_of(record, old, rec);
  if (!cuts.empty())
    p.counts.cut++;
  for (const Cut& c : cuts)
    p.cut.push_back(c);
}

void add(Plan& p, Kind kind, const std::string& text,
         const std::string& json = "") {
  p.findings.push_back({kind, text, json});
}

// A blocker that ends the run there: what the run would meet later is
// never met.
void ends(Plan& p, const std::string& text) {
  add(p, Kind::blocker, text);
  p.run_ends = true;
}

// The user stage's own reading; false when it would stop the run.
bool read_users(Plan& p, InStream& in, std::size_t size,
                bool (*each)(Plan&, long, const unsigned char*)) {
  const std::string kCantRead =
      std::string("USERS.ZEM cannot be read: the run will stop with \"") +
      msg::kCantReadUsers + "\"";
  UserRead count = check_user_count(in, size);
  if (count == UserRead::too_many) {
    std::int64_t len = 0;
    (void)in.length(&len);
    p.users_in = static_cast<long>(len / static_cast<std::int64_t>(size));
    p.too_many = true;
    return false;
  }
  if (count != UserRead::got) {
    ends(p, kCantRead);
    return false;
  }
  unsigned char rec[layout::kCurrent.size];
  for (long i = 0;; i++) {
    UserRead r = read_user(in, i, size, rec);
    if (r == UserRead::end)
      return true;
    if (r != UserRead::got) {
      ends(p, kCantRead);
      return false;
    }
    p.users_in++;
    if (each(p, i, rec))
      p.users_out++;
  }
}

bool plan_old_user(Plan& p, long i, const unsigned char* old) {
  CurrentRecord rec;
  if (!convert_user(old, rec)) {
    p.dropped.push_back(
        {i, text_of(old, kOld.text_a), text_of(old, kOld.text_b)});
    return false;
  }
  note_cuts(p, i, old, rec);
  return true;
}

bool plan_previous_user(Plan&, long, const unsigned char* previous) {
  CurrentRecord rec;
  rec.widen(previous);
  return true;
}

// A name that differs from a fixed one in case only, which a system that
// matches names exactly does not take for it.
void note_case(Plan& p) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = e.path().filename().u8string();
    for (const char* fixed : kFixedNames) {
      std::string upper = name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      if (upper == fixed && name != fixed && !os::exists(fixed)) {
        const auto line = [&](const std::string& n) {
          return n + " is not " + fixed +
                 " (names are matched exactly): rename it with \"mv -n " + n +
                 " " + fixed + "\"";
        };
        add(p, Kind::other, line(shown(name)), json_name(line(name)));
      }
    }
  }
}

void plan_users(Plan& p) {
  InStream in;
  (void)in.open_untouched("USERS.ZEM");
  Installation inst = recognise(in);
  switch (inst.state) {
    case SwapState::no_users:
      p.state = "no users";
      ends(p, "there is no USERS.ZEM: there are no users to upgrade");
      return;
    case SwapState::interrupted:
      p.state = "interrupted";
      ends(p,
           "there is no USERS.ZEM, but USERS.OLD and USERS.NEW: a swap was "
           "cut short; check USERS.NEW with \"zemdump --verify\", then finish "
           "the swap with \"" +
               std::string(os::kFinishSwap) + "\", and run no program");
      return;
    case SwapState::unknown:
      p.state = "unknown";
      p.layout = "unknown";
      ends(p, in.is_open()
                  ? "USERS.ZEM cannot be read"
                  : "USERS.ZEM cannot be opened (unreadable, a link refused, "
                    "or no plain file): the run will end with \"" +
                        std::string(msg::kCantOpenUsers) + "\"");
      return;
    case SwapState::upgraded:
      p.state = "upgraded";
      p.layout = kCurrent.name;
      p.evidence = 'a';
      p.users_in = static_cast<long>(inst.users.length /
                                     static_cast<std::int64_t>(kCurrent.size));
      ends(p,
           "USERS.ZEM is already a ZEM v1.81wb user file: the installation is "
           "upgraded; run neither program");
      return;
    case SwapState::ready:
      break;
  }
  p.state = "ready";
  const std::int64_t len = inst.users.length;
  if (inst.users.layout == nullptr) {
    p.layout = "unknown";
    add(p, Kind::other,
        "USERS.ZEM is empty: there are no users to upgrade, and a run would "
        "only swap in an empty file");
    return;
  }
  const layout::Layout& l = *inst.users.layout;
  p.evidence = evidence_letter(inst.users.evidence);
  if (inst.users.evidence == Evidence::guess)
    add(p, Kind::other,
        std::string("the layout of USERS.ZEM is a guess from its length "
                    "alone (no mark, no ACTION.ZEM or TALKTYPE.ZEM): look "
                    "with \"zemdump --layout=1.0x USERS.ZEM\" and \"zemdump "
                    "--layout=1.80wb USERS.ZEM\" before the run; ") +
            l.name + " is taken");
  const bool old = &l == &kOld;
  // The program of the other layout refuses a file that the evidence
  // names, in the words it prints.
  if (char why[kRefusalRoom];
      other_layout(inst.users, old ? kPrevious : kOld, why))
    p.notes.push_back(std::string(old ? "prvtocur" : "oldtocur") +
                      " will refuse it: \"" + why +
                      (old ? msg::kPreviousBang : msg::kOldBang) + "\"");
  p.layout = l.name;
  p.program = old ? "oldtocur" : "prvtocur";
  p.piece = static_cast<long>(len % static_cast<std::int64_t>(l.size));
  if (!read_users(p, in, l.size, old ? plan_old_user : plan_previous_user))
    p.users_out = 0;
  p.users_bytes = static_cast<std::uint64_t>(p.users_out) * kCurrent.size;
  if (p.run_ends || p.too_many)
    return;
  p.counts.dropped = static_cast<long>(p.dropped.size());
  for (const auto& d : p.dropped) {
    const std::string head = "record " + num(d.record) + " will be dropped: ";
    add(p, Kind::dropped,
        head + "text_a=\"" + escaped(d.text_a) + "\"  text_b=\"" +
            escaped(d.text_b) + "\"",
        "\"" + head + "text_a=\\\"" + json_quoted(d.text_a) +
            "\\\"  text_b=\\\"" + json_quoted(d.text_b) + "\\\"\"");
  }
  for (const auto& c : p.cut)
    add(p, Kind::cut,
        "record " + num(c.record) + ": " +
            (c.slot >= 0 ? "slot " + std::to_string(c.slot) + " "
                         : std::string()) +
            c.field + " of " + num(c.length) + " bytes will be cut to " +
            num(c.kept));
  p.counts.piece = p.piece;
  if (p.piece > 0)
    add(p, Kind::piece,
        "the last " + num(p.piece) +
            " bytes of USERS.ZEM are no whole record and will be left behind "
            "(in USERS.OLD)");
}

// --- Catalogue -------------------------------------------------------------

// The lines that the reads of the entry loop cut at their limit, and the
// bytes that a zero byte or a Ctrl-Z keeps from the catalogue.
class SourceWatch : public ReadWatcher {
 public:
  void read(long line, int count, int limit, bool line_feed) override {
    if (open_ && line == line_) {
      length_ += count;
      continued_ = true;
    } else if (count == limit && !line_feed) {
      flush();
      open_ = true;
      continued_ = false;
      line_ = line;
      length_ = count;
      limit_ = limit;
    } else {
      return;
    }
    if (line_feed) {
      length_--;
      flush();
    }
  }

  void dropped(long, int count) override { lost += count; }
  void ended(std::uint64_t offset) override { ctrl_z = offset; }

  // A cut line that the end of the file ends: it shifts nothing if no
  // read took a rest of it.
  void flush() {
    if (open_ && continued_)
      lines.push_back({line_, length_, limit_});
    open_ = false;
  }

  std::vector<LongLine> lines;
  long lost = 0;
  std::int64_t ctrl_z = -1;

 private:
  bool open_ = false, continued_ = false;
  long line_ = 0, length_ = 0;
  int limit_ = 0;
};

void no_counter(long) {}

// One source as the catalogue stage reads it; false when the stage would
// end there.
bool plan_source(Plan& p, const CatalogueSource& src, SourcePlan& sp,
                 TextWriter& out, long* total) {
  InStream in;
  if (!in.open_untouched(src.name)) {
    add(p, Kind::other,
        std::string(src.name) +
            " is missing (or unreadable, or no plain file): the catalogue "
            "will " +
            (&src == &kActionSource ? "be empty" : "hold only the actions"));
    return false;
  }
  SourceWatch watch;
  TextReader reader(in, &watch);
  EntryLoop r = copy_entries(reader, out, src, &sp.entries, total, no_counter);
  watch.flush();
  sp.long_lines = watch.lines;
  const int whole = src.first_limit - 1, whole_other = src.other_limit - 1;
  for (const auto& l : sp.long_lines)
    add(p, Kind::shifted,
        std::string(src.name) + " line " + num(l.line) + ": " + num(l.length) +
            " characters, more than the " +
            std::to_string(l.limit == src.first_limit ? whole : whole_other) +
            " read whole: the entries after it will shift");
  std::int64_t len = 0;
  long lost = watch.lost;
  if (watch.ctrl_z >= 0 && in.length(&len) && len > watch.ctrl_z + 1) {
    const long after = static_cast<long>(len - watch.ctrl_z - 1);
    lost += after;
    add(p, Kind::lost,
        std::string(src.name) + ": a Ctrl-Z at byte " +
            num(static_cast<long>(watch.ctrl_z)) + " ends it there; the " +
            num(after) + " bytes after it will not reach ACTIONS.ZEM");
  }
  if (watch.lost > 0)
    add(p, Kind::lost,
        std::string(src.name) + ": zero bytes inside lines end their text; " +
            num(watch.lost) + " bytes will not reach ACTIONS.ZEM");
  sp.lost_bytes = lost;
  p.counts.lost_bytes += lost;
  p.counts.shifted += static_cast<long>(sp.long_lines.size());
  if (r != EntryLoop::done) {
    add(p, Kind::other,
        std::string(src.name) +
            " cannot be read to its end: the catalogue will be incomplete");
    return false;
  }
  sp.read = true;
  return true;
}

// The other fixed name that leads to the same file as name, or nullptr.
const char* same_as_other(const char* name) {
  for (const char* const* o = others_than(name); *o != nullptr; o++)
    if (os::same_file(name, *o))
      return *o;
  return nullptr;
}

void plan_catalogue(Plan& p) {
  if (os::exists("ACTIONS.ZEM")) {
    p.notes.push_back(
        "ACTIONS.ZEM exists: oldtocur will ask before it "
        "builds it anew");
    if (const char* other = same_as_other("ACTIONS.ZEM"))
      add(p, Kind::other,
          std::string("ACTIONS.ZEM is the same file as ") + other +
              ": after \"y\" the run will keep it");
    else if (!os::may_write("ACTIONS.ZEM"))
      add(p, Kind::other,
          "ACTIONS.ZEM cannot be written (read-only, a directory, a link, or "
          "no plain file): after \"y\" the run will keep it");
    else
      p.catalogue_replaced = true;
  }
  if (os::exists("ACTIONS.NEW")) {
    add(p, Kind::other,
        "ACTIONS.NEW is there (a file of the operator's, or what a run cut "
        "short in its catalogue stage left), and no run deletes it: the "
        "catalogue stage will end with \"" +
            std::string(msg::kCantOpenActions) +
            "\" and build "
            "nothing; look at it, then move it out of the directory or delete "
            "it");
    p.catalogue_replaced = false;
    return;
  }
  TextWriter out;  // counts, and writes nothing
  long total = 0;
  if (plan_source(p, kActionSource, p.action, out, &total))
    plan_source(p, kTalkTypeSource, p.talktype, out, &total);
  p.catalogue_bytes = out.written();
}

// --- Rights, space and swap --------------------------------------------

void plan_new(Plan& p) {
  if (!os::may_change_directory()) {
    ends(p,
         "the directory cannot be written by the account the run acts as: "
         "the run will end with \"" +
             std::string(msg::kCantOpenUsersNew) + "\"");
    return;
  }
  if (!os::exists("USERS.NEW"))
    return;
  if (const char* other = same_as_other("USERS.NEW"))
    ends(p, std::string("USERS.NEW is the same file as ") + other +
                ": the run will end with \"" +
                std::string(msg::kCantOpenUsersNew) + "\"");
  else if (os::may_write("USERS.NEW"))
    p.notes.push_back("a leftover USERS.NEW will be written anew");
  else
    ends(p,
         "USERS.NEW is in the way and cannot be written (read-only, a "
         "directory, a link, or no plain file): the run will end with "
         "\"" +
             std::string(msg::kCantOpenUsersNew) + "\"");
}

std::uint64_t whole_blocks(std::uint64_t bytes, std::uint64_t block) {
  return block == 0 ? bytes : (bytes + block - 1) / block * block;
}

// 80972296192 as "80972296192 bytes (75.4 GiB)".
std::string human(std::uint64_t n) {
  std::string s = num(n) + (n == 1 ? " byte" : " bytes");
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int u = -1;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    u++;
  }
  if (u < 0)
    return s;
  char buf[32];
  std::snprintf(buf, sizeof buf, " (%.1f %s)", v, units[u]);
  return s + buf;
}

// The catalogue is written while the old one stands; once it has taken
// its place, the old one and a leftover USERS.NEW are freed before the
// users are written.
void plan_space(Plan& p) {
  if (!os::free_space(".", &p.bytes_free, &p.block)) {
    p.notes.push_back("the free space cannot be told");
    return;
  }
  const std::uint64_t catalogue = whole_blocks(p.catalogue_bytes, p.block);
  const std::uint64_t users = whole_blocks(p.users_bytes, p.block);
  const std::uint64_t freed =
      (p.catalogue_replaced ? os::allocated("ACTIONS.ZEM") : 0) +
      os::allocated("USERS.NEW");
  const std::uint64_t later =
      catalogue + users > freed ? catalogue + users - freed : 0;
  p.bytes_needed = later > catalogue ? later : catalogue;
  if (p.bytes_needed > p.bytes_free)
    ends(p, "the run needs " + human(p.bytes_needed) +
                " of disk in whole blocks, but only " + human(p.bytes_free) +
                " are free: it will stop on the full disk");
}

void plan_backup(Plan& p) {
  if (!os::exists("USERS.OLD"))
    return;
  if (os::same_file("USERS.OLD", "USERS.ZEM") ||
      os::same_file("USERS.OLD", "USERS.NEW")) {
    add(p, Kind::blocker,
        "USERS.OLD is the users themselves under a second name: it will be "
        "kept, and the swap will fail (\"" +
            std::string(msg::kCantDo) + "\")");
  } else if (os::may_remove("USERS.OLD")) {
    p.counts.backup_deleted = true;
    add(p, Kind::backup, "the older USERS.OLD will be deleted");
  } else {
    add(p, Kind::blocker,
        "USERS.OLD cannot be deleted (read-only, or a directory): the swap "
        "will fail (\"" +
            std::string(msg::kCantDo) + "\")");
  }
}

void plan_swap(Plan& p) {
  plan_backup(p);
  if (os::exists("USERS.ZEM") && !os::may_rename("USERS.ZEM"))
    add(p, Kind::blocker,
        "USERS.ZEM is a link that this system follows to the file it leads "
        "to, so the swap cannot rename the link itself: it will fail "
        "(\"" +
            std::string(msg::kCantDo) + "\")");
}

std::string entries(long n) {
  return num(n) + (n == 1 ? " entry" : " entries");
}

std::string source_line(const SourcePlan& s) {
  return std::string(s.name) + ": " +
         (s.read || s.entries > 0 ? entries(s.entries) + " will be written"
                                  : "not read") +
         "\n";
}

std::string json_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); i++)
    s += (i ? "," : "") + items[i];
  return s + "]";
}

std::string json_source(const SourcePlan& s) {
  std::vector<std::string> lines;
  for (const auto& l : s.long_lines)
    lines.push_back(num(l.line));
  return json_name(s.name) + ":{\"entries\":" + num(s.entries) +
         ",\"long_lines\":" + json_list(lines) +
         ",\"lost_bytes\":" + num(s.lost_bytes) + "}";
}

std::string json_or_null(const char* s) {
  return s == nullptr ? "null" : json_name(s);
}

// The findings as JSON strings; of blockers only, or of every kind.
std::vector<std::string> json_texts(const Plan& p, bool blockers) {
  std::vector<std::string> t;
  for (const auto& f : p.findings)
    if (blockers == (f.kind == Kind::blocker))
      t.push_back(f.json.empty() ? json_name(f.text) : f.json);
  return t;
}

std::vector<std::string> texts(const Plan& p, bool blockers) {
  std::vector<std::string> t;
  for (const auto& f : p.findings)
    if (!blockers || f.kind == Kind::blocker)
      t.push_back(f.text);
  return t;
}

}  // namespace

std::vector<std::string> problems(const Plan& p) {
  std::vector<std::string> t = texts(p, true);
  for (const auto& f : p.findings)
    if (f.kind != Kind::blocker)
      t.push_back(f.text);
  return t;
}

namespace {

Plan look() {
  Plan p;
  // The plan looks with the rights the run will have, so that it sees what
  // the run will see.
  const os::RunAs who = os::run_as();
  // What stops the run before anything changes is the first blocker, in
  // the run's own words.
  if (who.stop != os::RunAs::Stop::none) {
    ends(p, cannot_act_as(who));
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
    ends(p, std::string("the rights of ") + shown(who.name) +
                " cannot be taken: the run will end before anything changes");
    return p;
  }
  // The run meets the lock first, then its look at USERS.ZEM.
  if (os::upgrade_locked()) {
    ends(p,
         "another run holds the directory's lock: a run now would be refused");
    return p;
  }
  if (os::lock_reaches_less("USERS.ZEM"))
    p.notes.push_back(
        "USERS.ZEM cannot be opened for writing (read-only): the run's lock "
        "of it keeps out the Windows clients of a file server, but neither "
        "another Wine session nor the Linux build on a shared folder");
  plan_users(p);
  // Listing the directory changes its access time: only for a name that
  // is missing.
  if (!os::exists("USERS.ZEM") || !os::exists("ACTION.ZEM") ||
      !os::exists("TALKTYPE.ZEM"))
    note_case(p);
  const bool old =
      p.program != nullptr && std::strcmp(p.program, "oldtocur") == 0;
  if (old)
    plan_catalogue(p);
  if (p.too_many) {
    ends(p, "USERS.ZEM holds more than " + num(kMostUsers) +
                " users: the user stage will refuse it and leave it unchanged" +
                (old ? " (after the catalogue stage has run)" : ""));
    return p;
  }
  if (p.program == nullptr || p.run_ends)
    return p;
  plan_new(p);
  if (!p.run_ends)
    plan_space(p);
  if (!p.run_ends)
    plan_swap(p);
  return p;
}

}  // namespace

// The runs come after the look, with the rights it took on.
Plan make_plan() {
  Plan p = look();
  p.runs = plan_runs();
  return p;
}

namespace {

struct Heading {
  Kind kind;
  const char* title;
};

const Heading kHeadings[] = {
    {Kind::dropped, "Dropped users"},
    {Kind::cut, "Cut texts"},
    {Kind::shifted, "Lines that shift the entries after them"},
    {Kind::lost, "Catalogue bytes lost"},
    {Kind::piece, "Trailing piece"},
    {Kind::backup, "Backup"},
    {Kind::other, "Other findings"},
};

// The cut texts by field: "text_c 1, slot_name 2".
std::string cut_fields(const Plan& p) {
  std::vector<std::pair<std::string, long>> by;
  for (const auto& c : p.cut) {
    auto at = by.begin();
    while (at != by.end() && at->first != c.field)
      ++at;
    if (at == by.end())
      by.push_back({c.field, 1});
    else
      at->second++;
  }
  std::string s;
  for (const auto& [field, n] : by)
    s += (s.empty() ? "" : ", ") + field + " " + num(n);
  return s;
}

std::string counts_line(const Plan& p) {
  const Counts& c = p.counts;
  std::string s = "Counts: " + num(c.dropped) +
                  (c.dropped == 1 ? " user" : " users") + " dropped, " +
                  num(c.cut) + (c.cut == 1 ? " record" : " records") +
                  " with texts cut";
  if (c.cut > 0)
    s += " (" + cut_fields(p) + ")";
  s += ", " + num(c.shifted) + (c.shifted == 1 ? " line" : " lines") +
       " shifting entries, " + num(c.lost_bytes) +
       " catalogue bytes lost, a trailing piece of " + num(c.piece) +
       " bytes, " +
       (c.backup_deleted ? "the older USERS.OLD deleted" : "no backup deleted");
  return s + "\n";
}

}  // namespace

std::string plan_text(const Plan& p, const std::string& dir) {
  std::string s = "Upgrade plan for " + shown(dir) + "\n";
  s += std::string("State: ") + p.state +
       (p.program != nullptr ? std::string("; run ") + p.program
                             : std::string("; run no program")) +
       "\n";
  if (p.layout != nullptr) {
    s += std::string("USERS.ZEM: ") +
         (std::strcmp(p.layout, "unknown") == 0
              ? std::string("layout unknown")
              : std::string("ZEM ") + p.layout + " user file");
    if (p.evidence != 0)
      s += std::string(" (") + p.evidence + ": " +
           evidence_text(static_cast<Evidence>(p.evidence - 'a')) + ")";
    s += "\n";
  }
  const std::vector<std::string> blockers = texts(p, true);
  if (blockers.empty()) {
    s += "Blockers: none\n";
  } else {
    s += "Blockers: " + num(static_cast<long>(blockers.size())) + "\n";
    for (const auto& b : blockers)
      s += "  " + b + "\n";
  }
  s += counts_line(p);
  s += "Users: " + num(p.users_in) + " in, " + num(p.users_out) + " out\n";
  if (p.program != nullptr && std::strcmp(p.program, "oldtocur") == 0)
    s += source_line(p.action) + source_line(p.talktype);
  for (const auto& n : p.notes)
    s += "Note: " + n + "\n";
  if (p.block > 0)
    s += "Space: " + human(p.bytes_needed) + " needed in whole blocks of " +
         num(p.block) + " bytes (USERS.NEW " + num(p.users_bytes) +
         " bytes, ACTIONS.ZEM " + num(p.catalogue_bytes) + " bytes), " +
         human(p.bytes_free) + " free\n";
  for (const auto& h : kHeadings) {
    std::vector<std::string> under;
    for (const auto& f : p.findings)
      if (f.kind == h.kind)
        under.push_back(f.text);
    if (under.empty())
      continue;
    s += std::string(h.title) + ": " + num(static_cast<long>(under.size())) +
         "\n";
    for (const auto& u : under)
      s += "  " + u + "\n";
  }
  const std::vector<std::string> all = problems(p);
  if (all.empty())
    return s + "Problems: none; the upgrade will go through.\n";
  return s + "Problems: " + num(static_cast<long>(all.size())) + ", " +
         num(static_cast<long>(blockers.size())) +
         (blockers.size() == 1 ? " of them a blocker" : " of them blockers") +
         "\n";
}

std::string plan_json(const Plan& p) {
  std::vector<std::string> dropped, cut, all, blockers, notes;
  for (const auto& d : p.dropped)
    dropped.push_back(num(d.record));
  for (const auto& c : p.cut)
    cut.push_back(
        "{\"record\":" + num(c.record) + ",\"field\":" + json_name(c.field) +
        (c.slot >= 0 ? ",\"slot\":" + std::to_string(c.slot) : "") +
        ",\"length\":" + num(c.length) + ",\"kept\":" + num(c.kept) + "}");
  blockers = json_texts(p, true);
  all = blockers;
  for (const auto& s : json_texts(p, false))
    all.push_back(s);
  for (const auto& s : p.notes)
    notes.push_back(json_name(s));
  const Counts& c = p.counts;
  return "{\"state\":" + json_name(p.state) +
         ",\"layout\":" + json_or_null(p.layout) + ",\"evidence\":" +
         (p.evidence != 0 ? json_name(std::string(1, p.evidence)) : "null") +
         ",\"program\":" + json_or_null(p.program) +
         ",\"users_in\":" + num(p.users_in) +
         ",\"users_out\":" + num(p.users_out) +
         ",\"dropped\":" + json_list(dropped) + ",\"cut\":" + json_list(cut) +
         ",\"piece\":" + num(p.piece) + ",\"catalogue\":{" +
         json_source(p.action) + "," + json_source(p.talktype) +
         "},\"bytes_needed\":" + num(p.bytes_needed) +
         ",\"bytes_free\":" + num(p.bytes_free) + ",\"block\":" + num(p.block) +
         ",\"counts\":{\"dropped\":" + num(c.dropped) +
         ",\"cut\":" + num(c.cut) + ",\"shifted\":" + num(c.shifted) +
         ",\"lost_bytes\":" + num(c.lost_bytes) + ",\"piece\":" + num(c.piece) +
         ",\"backup_deleted\":" + (c.backup_deleted ? "true" : "false") +
         "},\"blockers\":" + json_list(blockers) +
         ",\"notes\":" + json_list(notes) + ",\"problems\":" + json_list(all) +
         ",\"runs\":" + runs_json(p.runs) + ",\"codepage\":" +
         (codepage() != 0 ? std::to_string(codepage()) : "null") + "}\n";
}
