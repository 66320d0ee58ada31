#include "plan.h"

#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "layout.h"
#include "os.h"
#include "recognition.h"
#include "record.h"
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
  for (const Cut& c : cuts_of(record, old, rec))
    p.cut.push_back(c);
}

// The user stage's own reading; false when it would stop the run.
bool read_users(Plan& p, InStream& in, std::size_t size,
                bool (*each)(Plan&, long, const unsigned char*)) {
  const char kCantRead[] =
      "USERS.ZEM cannot be read: the run will stop with \"Can't read "
      "USERS.ZEM\"";
  UserRead count = check_user_count(in, size);
  if (count == UserRead::too_many) {
    p.problems.push_back(
        "USERS.ZEM holds more than " + num(kMostUsers) +
        " users: the user stage will refuse it and leave it unchanged (after "
        "oldtocur's catalogue stage has run)");
    return false;
  }
  if (count != UserRead::got) {
    p.problems.push_back(kCantRead);
    return false;
  }
  unsigned char rec[layout::kCurrent.size];
  for (long i = 0;; i++) {
    UserRead r = read_user(in, i, size, rec);
    if (r == UserRead::end)
      return true;
    if (r != UserRead::got) {
      p.problems.push_back(kCantRead);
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

void plan_users(Plan& p) {
  InStream in;
  (void)in.open_untouched("USERS.ZEM");
  Installation inst = recognise(in);
  switch (inst.state) {
    case SwapState::no_users:
      p.problems.push_back(
          "there is no USERS.ZEM: there are no users to "
          "upgrade");
      return;
    case SwapState::interrupted:
      p.problems.push_back(
          "there is no USERS.ZEM, but USERS.OLD and USERS.NEW: a swap was "
          "cut short; check USERS.NEW with \"zemdump --verify\", then finish "
          "the swap with \"" +
          std::string(os::kFinishSwap) + "\", and run no program");
      return;
    case SwapState::unknown:
      p.layout = "unknown";
      p.problems.push_back(
          in.is_open() ? "USERS.ZEM cannot be read"
                       : "USERS.ZEM cannot be opened (unreadable, a link "
                         "refused, or no plain "
                         "file): "
                         "the run will end with \"Can't open USERS.ZEM\"");
      return;
    case SwapState::upgraded:
      p.layout = kCurrent.name;
      p.users_in = static_cast<long>(inst.users.length /
                                     static_cast<std::int64_t>(kCurrent.size));
      p.problems.push_back(
          "USERS.ZEM is already a ZEM v1.81wb user file: the installation is "
          "upgraded; run neither program");
      return;
    case SwapState::ready:
      break;
  }
  const std::int64_t len = inst.users.length;
  const layout::Layout* by_length = inst.users.layout;
  if (inst.users.evidence == Evidence::guess)
    p.notes.push_back(
        "the layout of USERS.ZEM is a guess from its length alone (no mark, "
        "no catalogue sources): look with \"zemdump --layout=1.0x "
        "USERS.ZEM\" and \"zemdump --layout=1.80wb USERS.ZEM\"");
  if (inst.users.evidence == Evidence::sources && len % kOld.size != 0 &&
      len % kPrevious.size != 0)
    p.notes.push_back(
        "USERS.ZEM fits no record size; ACTION.ZEM and TALKTYPE.ZEM make it "
        "a 1.0x installation");
  if (by_length == nullptr) {
    p.layout = "unknown";
    p.problems.push_back(
        "cannot tell the layout of USERS.ZEM from its length (" +
        num(static_cast<std::uint64_t>(len)) + " bytes): run neither program");
    return;
  }
  const layout::Layout& l = *by_length;
  const bool old = &l == &kOld;
  p.layout = l.name;
  p.program = old ? "oldtocur" : "prvtocur";
  p.piece = static_cast<long>(len % static_cast<std::int64_t>(l.size));
  if (!read_users(p, in, l.size, old ? plan_old_user : plan_previous_user))
    p.users_out = 0;
  p.users_bytes = static_cast<std::uint64_t>(p.users_out) * kCurrent.size;
  for (const auto& d : p.dropped)
    p.problems.push_back("record " + num(d.record) +
                         " will be dropped: text_a=\"" + escaped(d.text_a) +
                         "\"  text_b=\"" + escaped(d.text_b) + "\"");
  for (const auto& c : p.cut)
    p.problems.push_back(
        "record " + num(c.record) + ": " +
        (c.slot >= 0 ? "slot " + std::to_string(c.slot) + " " : std::string()) +
        c.field + " of " + num(c.length) + " bytes will be cut to " +
        num(c.kept));
  if (p.piece > 0)
    p.problems.push_back("the last " + num(p.piece) +
                         " bytes of USERS.ZEM are no whole record and will be "
                         "left behind (in USERS.OLD)");
}

// --- Catalogue -------------------------------------------------------------

// The lines that the reads of the entry loop cut at their limit.
class LongLines : public ReadWatcher {
 public:
  void read(long line, int count, int limit, bool line_feed) override {
    if (open_ && line == line_) {
      length_ += count;
    } else if (count == limit && !line_feed) {
      flush();
      open_ = true;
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

  // A cut line that the end of the file ends.
  void flush() {
    if (open_)
      lines.push_back({line_, length_, limit_});
    open_ = false;
  }

  std::vector<LongLine> lines;

 private:
  bool open_ = false;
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
    p.problems.push_back(
        std::string(src.name) +
        " is missing (or unreadable, or no plain file): the catalogue will " +
        (&src == &kActionSource ? "be empty" : "hold only the actions"));
    return false;
  }
  LongLines watch;
  TextReader reader(in, &watch);
  EntryLoop r = copy_entries(reader, out, src, &sp.entries, total, no_counter);
  watch.flush();
  sp.long_lines = watch.lines;
  for (const auto& l : sp.long_lines)
    p.problems.push_back(
        std::string(src.name) + " line " + num(l.line) + ": " + num(l.length) +
        " characters, more than its read "
        "limit of " +
        std::to_string(l.limit) + " allows: the entries after it will shift");
  if (r != EntryLoop::done) {
    p.problems.push_back(std::string(src.name) +
                         " cannot be read to its end: the catalogue will be "
                         "incomplete");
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
      p.problems.push_back(std::string("ACTIONS.ZEM is the same file as ") +
                           other + ": after \"y\" the run will keep it");
    else if (!os::may_write("ACTIONS.ZEM"))
      p.problems.push_back(
          "ACTIONS.ZEM cannot be written (read-only, a directory, a link, or "
          "no plain file): after \"y\" the run will keep it");
  }
  TextWriter out;  // counts, and writes nothing
  long total = 0;
  if (plan_source(p, kActionSource, p.action, out, &total))
    plan_source(p, kTalkTypeSource, p.talktype, out, &total);
  p.catalogue_bytes = out.written();
}

// --- Swap, lock and space -----------------------------------------------

void plan_swap(Plan& p) {
  if (os::exists("USERS.OLD")) {
    if (os::same_file("USERS.OLD", "USERS.ZEM") ||
        os::same_file("USERS.OLD", "USERS.NEW"))
      p.problems.push_back(
          "USERS.OLD is the users themselves under a second name: it will be "
          "kept, and the swap will fail (\"Can't do!\")");
    else if (os::may_remove("USERS.OLD"))
      p.problems.push_back("the older USERS.OLD will be deleted");
    else
      p.problems.push_back(
          "USERS.OLD cannot be deleted (read-only, or a directory): the swap "
          "will fail (\"Can't do!\")");
  }
  if (os::exists("USERS.NEW")) {
    if (const char* other = same_as_other("USERS.NEW"))
      p.problems.push_back(std::string("USERS.NEW is the same file as ") +
                           other +
                           ": the run will end with \"Can't open USERS.NEW\"");
    else if (os::may_write("USERS.NEW"))
      p.notes.push_back("a leftover USERS.NEW will be written anew");
    else
      p.problems.push_back(
          "USERS.NEW is in the way and cannot be written (read-only, a "
          "directory, a link, or no plain file): the run will end with "
          "\"Can't open USERS.NEW\"");
  }
}

void plan_space(Plan& p) {
  std::uint64_t needed = p.users_bytes + p.catalogue_bytes;
  if (!os::free_space(".", &p.bytes_free)) {
    p.notes.push_back("the free space cannot be told");
    return;
  }
  if (needed > p.bytes_free)
    p.problems.push_back("the run will write " + num(needed) +
                         " bytes, but only " + num(p.bytes_free) +
                         " are free: it will stop on the full disk");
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
  return json(s.name) + ":{\"entries\":" + num(s.entries) +
         ",\"long_lines\":" + json_list(lines) + "}";
}

std::string json_or_null(const char* s) {
  return s == nullptr ? "null" : json(s);
}

}  // namespace

Plan make_plan() {
  Plan p;
  // The plan looks with the rights the run will have, so that it sees what
  // the run will see.
  const os::RunAs who = os::run_as();
  if (who.as_owner)
    p.notes.push_back(std::string("run as root, the upgrade acts as ") +
                      who.name +
                      ", the owner of this directory, and reaches only what "
                      "that account may");
  if (who.shared)
    p.notes.push_back(
        "run as root in a directory that other accounts may write: an input "
        "that is a symbolic link or has a second hard link will be refused "
        "as one that cannot be opened");
  if (!os::act_as(who))
    p.problems.push_back(std::string("the rights of ") + who.name +
                         " cannot be taken: the run will end before anything "
                         "changes");
  plan_users(p);
  if (p.program != nullptr && std::strcmp(p.program, "oldtocur") == 0)
    plan_catalogue(p);
  if (p.program != nullptr)
    plan_swap(p);
  if (os::upgrade_locked())
    p.problems.push_back(
        "another run holds the directory's lock: a run now would be refused");
  plan_space(p);
  return p;
}

std::string plan_text(const Plan& p, const std::string& dir) {
  std::string s = "Upgrade plan for " + dir + "\n";
  if (p.layout == nullptr)
    s += "USERS.ZEM: missing\n";
  else if (p.program == nullptr)
    s += std::string("USERS.ZEM: ") + p.layout + "; run no program\n";
  else
    s += std::string("USERS.ZEM: ZEM ") + p.layout + " user file; run " +
         p.program + "\n";
  s += "Users: " + num(p.users_in) + " in, " + num(p.users_out) + " out\n";
  if (p.program != nullptr && std::strcmp(p.program, "oldtocur") == 0)
    s += source_line(p.action) + source_line(p.talktype);
  for (const auto& n : p.notes)
    s += "Note: " + n + "\n";
  s += "Space: " + num(p.users_bytes + p.catalogue_bytes) +
       " bytes to write (USERS.NEW " + num(p.users_bytes) + ", ACTIONS.ZEM " +
       num(p.catalogue_bytes) + "), " + num(p.bytes_free) + " bytes free\n";
  if (p.problems.empty())
    return s + "Problems: none; the upgrade will go through.\n";
  s += "Problems: " + num(p.problems.size()) + "\n";
  for (const auto& problem : p.problems)
    s += "  " + problem + "\n";
  return s;
}

std::string plan_json(const Plan& p) {
  std::vector<std::string> dropped, cut, problems, notes;
  for (const auto& d : p.dropped)
    dropped.push_back(num(d.record));
  for (const auto& c : p.cut)
    cut.push_back(
        "{\"record\":" + num(c.record) + ",\"field\":" + json(c.field) +
        (c.slot >= 0 ? ",\"slot\":" + std::to_string(c.slot) : "") +
        ",\"length\":" + num(c.length) + ",\"kept\":" + num(c.kept) + "}");
  for (const auto& s : p.problems)
    problems.push_back(json(s));
  for (const auto& s : p.notes)
    notes.push_back(json(s));
  return "{\"layout\":" + json_or_null(p.layout) +
         ",\"program\":" + json_or_null(p.program) +
         ",\"users_in\":" + num(p.users_in) +
         ",\"users_out\":" + num(p.users_out) +
         ",\"dropped\":" + json_list(dropped) + ",\"cut\":" + json_list(cut) +
         ",\"piece\":" + num(p.piece) + ",\"catalogue\":{" +
         json_source(p.action) + "," + json_source(p.talktype) +
         "},\"bytes_needed\":" + num(p.users_bytes + p.catalogue_bytes) +
         ",\"bytes_free\":" + num(p.bytes_free) +
         ",\"notes\":" + json_list(notes) +
         ",\"problems\":" + json_list(problems) + "}\n";
}
