// zemdump --plan's printing: the facts of a plan as lines an operator
// reads top to bottom, and as one JSON object.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plan.h"
#include "plan_words.h"
#include "recognition.h"
#include "text.h"
#include "wrap.h"

namespace {

// JSON keeps the plain number of a count.
std::string plain(std::uint64_t n) { return std::to_string(n); }
std::string plain(long n) { return std::to_string(n); }

// A figure of the filesystem's space, null where it tells none: 0 would
// say that nothing is needed or free.
std::string known(const Plan& p, std::uint64_t n) {
  return p.space_known ? plain(n) : "null";
}

// 80972296192 as "80972296192 bytes (75.4 GiB)", to be shown whole.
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

std::string dropped_head(const Dropped& d) {
  return "record " + num(static_cast<long>(d.record)) + " will be dropped: ";
}

// A record text is shown whole: a break at one of its spaces would make
// it another text.
std::string dropped_text(const Dropped& d) {
  return dropped_head(d) + "text_a=\"" + whole(escaped(d.text_a)) +
         "\"  text_b=\"" + whole(escaped(d.text_b)) + "\"";
}

std::string dropped_json(const Dropped& d) {
  return "\"" + dropped_head(d) + "text_a=\\\"" + json_quoted(d.text_a) +
         "\\\"  text_b=\\\"" + json_quoted(d.text_b) + "\\\"\"";
}

// Appended piece by piece: a large installation has a line for nearly
// every record. Numbers and a field's name: no character that JSON
// escapes.
std::string cut_text(const Cut& c) {
  std::string s = "record ";
  s.reserve(72);
  s += num(static_cast<long>(c.record));
  s += ": ";
  if (c.slot >= 0) {
    s += "slot ";
    s += std::to_string(c.slot);
    s += ' ';
  }
  s += cut_field(c);
  s += " of ";
  s += num(static_cast<long>(c.length));
  s += " bytes will be cut to ";
  s += num(static_cast<long>(c.kept));
  return s;
}

std::string json_of(const Finding& f) {
  return f.json.empty() ? json_name(f.text) : f.json;
}

// Each finding that is no blocker as a JSON string, in its order, made
// one at a time.
template <typename F>
void each_other_json(const Plan& p, F f) {
  for (std::size_t i = 0; i <= p.findings.size(); i++) {
    if (i == p.details_at) {
      for (const Dropped& d : p.dropped)
        f(dropped_json(d));
      for (const Cut& c : p.cut)
        f('"' + cut_text(c) + '"');
    }
    if (i < p.findings.size() && p.findings[i].kind != Kind::blocker)
      f(json_of(p.findings[i]));
  }
}

std::string source_line(const SourcePlan& s) {
  return std::string(s.name) + ": " +
         (s.read || s.entries > 0 ? entries(s.entries) + " will be written"
                                  : "not read");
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
    lines.push_back(plain(l.line));
  return json_name(s.name) + ":{\"entries\":" + plain(s.entries) +
         ",\"long_lines\":" + json_list(lines) +
         ",\"lost_bytes\":" + plain(s.lost_bytes) + "}";
}

std::string json_or_null(const char* s) {
  return s == nullptr ? "null" : json_name(s);
}

// The blockers, as lines and as JSON strings.
std::vector<const Finding*> blockers_of(const Plan& p) {
  std::vector<const Finding*> t;
  for (const auto& f : p.findings)
    if (f.kind == Kind::blocker)
      t.push_back(&f);
  return t;
}

}  // namespace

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
    while (at != by.end() && at->first != cut_field(c))
      ++at;
    if (at == by.end())
      by.push_back({cut_field(c), 1});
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
  return s;
}

long under(const Plan& p, Kind kind) {
  if (kind == Kind::dropped)
    return static_cast<long>(p.dropped.size());
  if (kind == Kind::cut)
    return static_cast<long>(p.cut.size());
  long n = 0;
  for (const auto& f : p.findings)
    n += f.kind == kind ? 1 : 0;
  return n;
}

// The items of a list that the text shows unless --all is given, and the
// blockers: what decides stays on the first screen.
constexpr long kListShown = 20;
constexpr long kBlockersShown = 5;
constexpr std::size_t kScreenLines = 24;

std::string more_line(long n) {
  return "  ... and " + num(n) + " more: zemdump --plan --all";
}

// The items under the heading of kind, the first kListShown of n unless
// all, then how many more there are.
void print_under(const Plan& p, Kind kind, long n, bool all, Printer& o) {
  const long shown = all ? n : std::min(n, kListShown);
  long at = 0;
  const auto line = [&](const std::string& text) {
    if (at++ < shown)
      o << wrapped("  " + text);
  };
  if (kind == Kind::dropped)
    for (std::size_t i = 0; i < p.dropped.size() && at < shown; i++)
      line(dropped_text(p.dropped[i]));
  else if (kind == Kind::cut)
    for (std::size_t i = 0; i < p.cut.size() && at < shown; i++)
      line(cut_text(p.cut[i]));
  else
    for (const auto& f : p.findings)
      if (f.kind == kind)
        line(f.text);
  if (shown < n)
    o << wrapped(more_line(n - shown));
}

// A JSON list of count items, each written by item(i, o).
template <typename F>
void json_list(Printer& o, std::size_t count, F item) {
  o << "[";
  for (std::size_t i = 0; i < count; i++) {
    if (i > 0)
      o << ",";
    item(i, o);
  }
  o << "]";
}

std::string json_cut(const Cut& c) {
  std::string s = "{\"record\":";
  s.reserve(80);
  s += plain(static_cast<long>(c.record));
  s += ",\"field\":\"";
  s += cut_field(c);
  s += '"';
  if (c.slot >= 0) {
    s += ",\"slot\":";
    s += std::to_string(c.slot);
  }
  s += ",\"length\":";
  s += plain(static_cast<long>(c.length));
  s += ",\"kept\":";
  s += plain(static_cast<long>(c.kept));
  s += '}';
  return s;
}

}  // namespace

namespace {

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The blockers' lines, the first shown of them and how many more there
// are.
std::string blocker_lines(const std::vector<const Finding*>& blockers,
                          long first) {
  const long n = static_cast<long>(blockers.size());
  if (n == 0)
    return wrapped("Blockers: none");
  std::string s = wrapped("Blockers: " + num(n));
  for (long i = 0; i < first; i++)
    s += wrapped("  " + blockers[static_cast<std::size_t>(i)]->text);
  if (first < n)
    s += wrapped(more_line(n - first));
  return s;
}

// What decides, for the first screen: the state and the program, the
// layout, the blockers, each run's outcome and the counts. Of the blockers,
// at most kBlockersShown, and fewer where theirs would push the counts
// off the screen.
std::string first_screen(const Plan& p, const std::string& dir, bool all) {
  std::string s = wrapped("Upgrade plan for " + whole(shown(dir)));
  s += wrapped(std::string("State: ") + row_of(p.state).name +
               (p.program != nullptr ? std::string("; run ") + p.program->name
                                     : std::string("; run no program")));
  if (p.layout != nullptr) {
    std::string l = std::string("USERS.ZEM: ") +
                    (std::strcmp(p.layout, "unknown") == 0
                         ? std::string("layout unknown")
                         : std::string("ZEM ") + p.layout + " user file");
    if (p.evidence != 0)
      l += std::string(" (") + p.evidence + ": " +
           evidence_text(static_cast<Evidence>(p.evidence - 'a')) + ")";
    s += wrapped(l);
  }
  std::string after;
  for (const auto& line : p.outcomes)
    after += wrapped("Run " + line);
  after += wrapped(counts_line(p));
  const std::vector<const Finding*> blockers = blockers_of(p);
  const long n = static_cast<long>(blockers.size());
  long first = all ? n : std::min(n, kBlockersShown);
  std::string listed = blocker_lines(blockers, first);
  while (!all && first > 0 &&
         lines_in(s) + lines_in(listed) + lines_in(after) > kScreenLines)
    listed = blocker_lines(blockers, --first);
  return s + listed + after;
}

}  // namespace

void print_plan_text(const Plan& p, const std::string& dir, bool all) {
  Printer o;
  const std::vector<const Finding*> blockers = blockers_of(p);
  std::string s = first_screen(p, dir, all);
  s += wrapped(p.users_read ? "Users: " + num(p.users_in) + " in, " +
                                  num(p.users_out) + " out"
                            : std::string("Users: not read"));
  if (p.program != nullptr && p.program->catalogue)
    s += wrapped(source_line(p.action)) + wrapped(source_line(p.talktype));
  for (const auto& n : p.notes)
    s += wrapped("Note: " + n);
  if (p.block > 0 && (p.program != nullptr || p.guessed != nullptr))
    s += wrapped("Space: " + whole(human(p.bytes_needed)) +
                 " needed in whole blocks of " + num(p.block) +
                 " bytes (USERS.NEW " + num(p.users_bytes) +
                 " bytes, ACTIONS.ZEM " + num(p.catalogue_bytes) + " bytes), " +
                 whole(human(p.bytes_free)) + " free");
  o << s;
  long findings = 0;
  for (const auto& h : kHeadings) {
    const long n = under(p, h.kind);
    findings += n;
    if (n == 0)
      continue;
    o << wrapped(std::string(h.title) + ": " + num(n));
    print_under(p, h.kind, n, all, o);
  }
  if (findings == 0 && blockers.empty())
    o << wrapped("Problems: none; the upgrade will go through.");
  else
    o << wrapped(
        "Problems: " + num(findings + static_cast<long>(blockers.size())) +
        ", " + num(static_cast<long>(blockers.size())) +
        (blockers.size() == 1 ? " of them a blocker" : " of them blockers"));
  // Where the plan is longer than a screen, its end says what decides too.
  o << wrapped(std::string("State: ") + row_of(p.state).name + "; status " +
               std::to_string(p.status));
}

void print_plan_json(const Plan& p) {
  Printer o;
  const Counts& c = p.counts;
  const std::vector<const Finding*> blockers = blockers_of(p);
  o << "{\"state\":" + json_name(row_of(p.state).name) +
           ",\"layout\":" + json_or_null(p.layout) + ",\"evidence\":" +
           (p.evidence != 0 ? json_name(std::string(1, p.evidence)) : "null") +
           ",\"program\":" +
           json_or_null(p.program != nullptr ? p.program->name : nullptr) +
           ",\"users_in\":" + (p.users_read ? plain(p.users_in) : "null") +
           ",\"users_out\":" + (p.users_read ? plain(p.users_out) : "null") +
           ",\"dropped\":";
  json_list(o, p.dropped.size(), [&](std::size_t i, Printer& to) {
    to << plain(static_cast<long>(p.dropped[i].record));
  });
  o << ",\"cut\":";
  json_list(o, p.cut.size(),
            [&](std::size_t i, Printer& to) { to << json_cut(p.cut[i]); });
  o << ",\"piece\":" + plain(p.piece) + ",\"catalogue\":{" +
           json_source(p.action) + "," + json_source(p.talktype) +
           "},\"bytes_needed\":" + known(p, p.bytes_needed) +
           ",\"bytes_free\":" + known(p, p.bytes_free) +
           ",\"block\":" + known(p, p.block) +
           ",\"counts\":{\"dropped\":" + plain(c.dropped) +
           ",\"cut\":" + plain(c.cut) + ",\"shifted\":" + plain(c.shifted) +
           ",\"lost_bytes\":" + plain(c.lost_bytes) +
           ",\"piece\":" + plain(c.piece) +
           ",\"backup_deleted\":" + (c.backup_deleted ? "true" : "false") +
           "},\"blockers\":";
  json_list(o, blockers.size(),
            [&](std::size_t i, Printer& to) { to << json_of(*blockers[i]); });
  o << ",\"notes\":";
  json_list(o, p.notes.size(),
            [&](std::size_t i, Printer& to) { to << json_name(p.notes[i]); });
  // Every finding, blockers first.
  o << ",\"problems\":[";
  bool first = true;
  const auto item = [&](const std::string& json) {
    if (!first)
      o << ',';
    o << json;
    first = false;
  };
  for (const Finding* b : blockers)
    item(json_of(*b));
  each_other_json(p, item);
  o << "],\"runs\":";
  print_runs_json(p.runs, o);
  o << ",\"codepage\":" +
           (codepage() != 0 ? std::to_string(codepage()) : "null") + "}\n";
}
