// zemdump: shows what a ZEM user file holds, one line per record, and
// checks a 1.81wb file. It only ever reads the file it is given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "layout.h"
#include "os.h"
#include "plan.h"
#include "recognition.h"
#include "rights.h"
#include "stream.h"
#include "text.h"
#include "verify.h"

namespace {

using layout::kCurrent;
using layout::kMark;
using layout::kStampDate;
using layout::Layout;

// The help, with the layouts' names and record sizes (%s, %zu, ...).
const char kUsage[] =
    "Usage: zemdump [--layout=LAYOUT] [--json] [--codepage=N] FILE\n"
    "       zemdump --check [--codepage=N] FILE\n"
    "       zemdump --plan [--json] [--codepage=N] [--all] [DIRECTORY]\n"
    "       zemdump --verify [--json] [--codepage=N] [--all] "
    "[--layout=LAYOUT]\n"
    "               [DIRECTORY]\n"
    "Shows the records of a ZEM user file, one line each.\n"
    "\n"
    "  --layout=LAYOUT  %s (%zu-byte records), %s (%zu) or %s\n"
    "                   (%zu); when not given, the marks, the records, the\n"
    "                   catalogue's sources beside the file and its length\n"
    "                   tell; with --verify, the layout of USERS.OLD where\n"
    "                   they cannot\n"
    "  --json           one JSON object per record, with every field\n"
    "  --check          check a 1.81wb file; exit 1 if a record is bad or\n"
    "                   the file is of another version\n"
    "  --plan           tell what an upgrade of the installation in\n"
    "                   DIRECTORY (default: here) will do; changes nothing\n"
    "  --verify         after the upgrade, prove that USERS.ZEM is exactly\n"
    "                   what it makes of USERS.OLD, and name the state of\n"
    "                   the installation; changes nothing\n"
    "  --all            with --plan or --verify, every item of each list,\n"
    "                   where the text shows the first 20 (and the plan 5\n"
    "                   blockers); JSON always holds all\n"
    "  --codepage=N     show the record texts as the characters of DOS\n"
    "                   code page N (437, 850, ...); without it, each byte\n"
    "                   outside printable ASCII is shown as its number\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done (with --check: all good), 1 with --check: a bad\n"
    "record or another version, 2 usage error or a file that cannot be read;\n"
    "in every mode 1 when the output cannot be written. --plan and --verify:\n"
    "     --plan                              --verify\n"
    "  0  ready: the run ends with 0, and     verified: USERS.ZEM in place "
    "and\n"
    "     nothing is lost                     proved, the catalogue the same\n"
    "                                         (or none after a 1.80wb "
    "upgrade)\n"
    "  1  the users are swapped in, but       differs, wrong program, used\n"
    "     something is lost or the run ends   since or uncertain: keep\n"
    "     with 1; or nothing to do:           USERS.OLD and the backup\n"
    "     upgraded (also used since),\n"
    "     interrupted, no users\n"
    "  2  usage error, or DIRECTORY cannot    usage error, or nothing "
    "upgraded\n"
    "     be read                             here to verify: not upgraded,\n"
    "                                         swap failed, second backup, a\n"
    "                                         file missing or unreadable\n"
    "  3  blocked, unknown or uncertain (the  interrupted: USERS.NEW verified\n"
    "     layout not told: --layout): the     but not in place: finish the\n"
    "     users will not be swapped in        swap, then verify again\n"
    "  4  -                                   the users verified in place,\n"
    "                                         ACTIONS.ZEM kept or incomplete\n";

std::string date_at(const unsigned char* rec) {
  return date_text(stamp_of(rec));
}

// Built by count and character, so that a zero byte still gives a string of length one, which a C
// string would lose.
std::string mark_at(const unsigned char* rec) {
  return std::string(1, static_cast<char>(rec[kMark]));
}

// The short view: text_c and the slots are left out, and print_json is the one that gives them. r
// counts from 0, as run does.
void print_line(const Layout& l, const unsigned char* rec, long r) {
  const auto shown = [&](const layout::Text& t) {
    return std::string("  ") + t.name + "=\"" + escaped(text_of(rec, t)) + "\"";
  };
  std::string line = std::to_string(r) + shown(l.text_a) + shown(l.text_b);
  if (l.stamped)
    line += std::string("  ") + layout::kStampDateName + "=" + date_at(rec) +
            "  " + layout::kMarkName + "=\"" + escaped(mark_at(rec)) + "\"";
  out(line + "\n");
}

void print_json(const Layout& l, const unsigned char* rec, long r) {
  // Each key brings its own leading comma, so the object must open with a field written by hand,
  // here "record". Names go in unescaped and must therefore hold no quote or backslash.
  const auto key = [](const char* name) {
    return std::string(",\"") + name + "\":";
  };
  std::string line = "{\"record\":" + std::to_string(r) + key(l.text_a.name) +
                     json(text_of(rec, l.text_a)) + key(l.text_b.name) +
                     json(text_of(rec, l.text_b)) + key(l.text_c.name) +
                     json(text_of(rec, l.text_c)) + ",\"slots\":[";
  for (int j = 0; j < layout::kSlots; j++) {
    // The first key within a slot's braces must have no comma before it, so substr(1) cuts off the
    // one that key put there; the slots themselves are parted by the test on j.
    line += std::string(j ? "," : "") + "{" + key(l.slot_name.name).substr(1) +
            json(text_at(rec, l.slot_name_at(j), l.slot_name.room)) +
            key(l.slot_text.name) + "[";
    for (int k = 0; k < layout::kSlotTexts; k++)
      line += std::string(k ? "," : "") +
              json(text_at(rec, l.slot_text_at(j, k), l.slot_text.room));
    line += "]}";
  }
  line += "]";
  // Layouts without a stamp lack these two keys altogether, so a reader of the JSON must not count
  // on them. The date stands between plain quotes, without json(), and so relies on date_text
  // giving nothing that needs escaping.
  if (l.stamped)
    line += key(layout::kStampDateName) + "\"" + date_at(rec) + "\"" +
            key(layout::kMarkName) + json(mark_at(rec));
  line += ",\"codepage\":" +
          (codepage() != 0 ? std::to_string(codepage()) : "null") + "}";
  out(line + "\n");
}

// The problems of one 1.81wb record, each a phrase.
std::string problems(const unsigned char* rec) {
  std::string p;
  // Joins the phrases with "; ", putting nothing before the first, so that p stays empty exactly
  // as long as no problem was added.
  auto add = [&p](const std::string& s) { p += (p.empty() ? "" : "; ") + s; };
  if (rec[kMark] != layout::kMarkValue)
    add("mark is \"" + escaped(mark_at(rec)) + "\", not \"?\"");
  // A text as long as its room has no end mark inside it. The range named includes both ends: a
  // text at 10 with a room of 21 is reported as bytes 10-30, since 10 + 21 - 1 = 30.
  auto ends = [&](const char* name, std::size_t at, std::size_t room) {
    if (text_at(rec, at, room).size() == room)
      add(std::string(name) + " does not end within bytes " +
          std::to_string(at) + "-" + std::to_string(at + room - 1));
  };
  const Layout& l = kCurrent;
  for (const layout::Text* t : {&l.text_a, &l.text_b, &l.text_c})
    ends(t->name, t->at, t->room);
  for (int j = 0; j < layout::kSlots; j++) {
    // Slots and their texts are numbered from 0 in the messages, matching the order of the arrays
    // in the JSON.
    std::string slot = "slot " + std::to_string(j);
    ends((slot + " " + l.slot_name.name).c_str(), l.slot_name_at(j),
         l.slot_name.room);
    for (int k = 0; k < layout::kSlotTexts; k++)
      ends((slot + " " + l.slot_text.name + " " + std::to_string(k)).c_str(),
           l.slot_text_at(j, k), l.slot_text.room);
  }
  // The second half, which the upgrade programs leave zero.
  for (std::size_t i = layout::kPrevious.size; i < kCurrent.size; i++)
    if (rec[i] != 0) {
      add("byte " + std::to_string(i) + " is not zero");
      // One such byte is enough to make the record bad; going on would add a phrase for each
      // further byte of the half.
      break;
    }
  // Empty means a good record; run counts any other result as one bad record, however many phrases
  // it holds.
  return p;
}

// What parse leaves for run. When parse returns -1, at most one of plan and verify is set, and
// file may be null only with one of these two, where it names a directory instead.
struct Options {
  // Null means that the layout was not given and has to be found from the file. Otherwise it is a
  // pointer out of layout::kAll, so it can be compared by address with &kCurrent.
  const Layout* layout = nullptr;
  bool json = false;
  bool check = false;
  bool plan = false;
  bool verify = false;
  bool all = false;
  // Not owned: it points into the argument strings, which must outlive the Options.
  const char* file = nullptr;
};

// Returns the status as well as telling the reason, so that callers can end with a single return.
int usage_error(const std::string& why) {
  err("zemdump: " + why + "\nTry 'zemdump --help'.\n");
  return 2;
}

// The name must match exactly, case included; nullptr says that no layout has it.
const Layout* layout_named(const std::string& name) {
  for (const Layout* l : layout::kAll)
    if (name == l->name)
      return l;
  return nullptr;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int parse(const std::vector<std::string>& argv, Options* o) {
  const int argc = static_cast<int>(argv.size());
  // Cleared by "--", after which every argument is taken as the file: "zemdump -- --json" reads a
  // file named --json.
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const std::string& a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      // The 64 extra bytes make room for the three names and three sizes put into the text. Longer
      // names would have the help cut short by snprintf, not written past the buffer.
      char help[sizeof kUsage + 64];
      std::snprintf(help, sizeof help, kUsage, layout::kOld.name,
                    layout::kOld.size, layout::kPrevious.name,
                    layout::kPrevious.size, kCurrent.name, kCurrent.size);
      out(help);
      // Help and version end the parsing at once, so later arguments are never looked at, while an
      // error in an earlier one has already returned 2.
      return 0;
    } else if (options && a == "--version") {
      out("zemdump " ZEM_VERSION "\n");
      return 0;
    } else if (options && a == "--json") {
      o->json = true;
    } else if (options && a == "--check") {
      o->check = true;
    } else if (options && a == "--plan") {
      o->plan = true;
    } else if (options && a == "--verify") {
      o->verify = true;
    } else if (options && a == "--all") {
      o->all = true;
    } else if (options && (a == "--layout" || a.rfind("--layout=", 0) == 0)) {
      std::string name;
      if (a == "--layout") {
        // The value is the next argument. Advancing i here also keeps the loop from reading that
        // value again as an option or a file.
        if (++i == argc)
          return usage_error("--layout needs a value");
        name = argv[i];
      } else {
        // 9 is the length of "--layout=", so the rest is the value; "--layout=1.0x" gives "1.0x".
        name = a.substr(9);
      }
      if ((o->layout = layout_named(name)) == nullptr)
        return usage_error("unknown layout '" + shown(name) +
                           "' (1.0x, 1.80wb or 1.81wb)");
    } else if (options &&
               (a == "--codepage" || a.rfind("--codepage=", 0) == 0)) {
      std::string number;
      if (a == "--codepage") {
        if (++i == argc)
          return usage_error("--codepage needs a value");
        number = argv[i];
      } else {
        number = a.substr(11);
      }
      // The order matters: std::stoi throws on an empty or non-numeric text and on a number too
      // large for int, so the tests before it let through only one to five digits, at most 99999.
      // use_codepage comes last because it sets the page that codepage() later reports.
      if (number.empty() || number.size() > 5 ||
          number.find_first_not_of("0123456789") != std::string::npos ||
          !use_codepage(std::stoi(number)))
        return usage_error("unknown code page '" + shown(number) +
                           "' (this system's converter does not know it)");
    } else if (options && a.size() > 1 && a[0] == '-') {
      // A lone "-" is not caught here, because of the size test, and is taken as a file name.
      return usage_error("unknown option '" + shown(a) + "'");
    } else if (o->file != nullptr) {
      return usage_error("one file only");
    } else {
      o->file = argv[i].c_str();
    }
  }
  // The combinations are judged only after all arguments are read, so the order in which the
  // options were given makes no difference.
  if (o->plan && o->verify)
    return usage_error("--plan or --verify, not both");
  if (o->plan && (o->check || o->layout != nullptr))
    return usage_error("--plan goes with --json, --codepage and --all only");
  if (o->verify && (o->check || o->layout == &kCurrent))
    return usage_error(
        "--verify goes with --json, --codepage, --all and a --layout of "
        "1.0x or 1.80wb only");
  // Returns before the tests below because a directory is optional for these two modes, while the
  // others need a file.
  if (o->plan || o->verify)
    return -1;
  if (o->all)
    return usage_error("--all goes with --plan and --verify only");
  if (o->file == nullptr)
    return usage_error("no file given");
  if (o->check && o->json)
    return usage_error("--check and --json do not go together");
  // Naming 1.81wb along with --check is allowed; it makes run skip the recognition and check the
  // records straight away.
  if (o->check && o->layout != nullptr && o->layout != &kCurrent)
    return usage_error("--check checks 1.81wb files only");
  return -1;
}

// Whether the catalogue's sources lie in the directory of file.
bool sources_beside(const char* file) {
  return sources_in(std::filesystem::u8path(file).parent_path().u8string());
}

// Always returns 2, the status for a file that cannot be read, so callers return its result
// directly.
int fail(const char* file, const char* what) {
  err("zemdump: " + shown(file) + ": " + what + "\n");
  return 2;
}

// The same, with why: the reason the failing call gave.
int fail(const char* file, const char* what, const std::string& why) {
  return fail(file, (std::string(what) + ": " + why).c_str());
}

int fail(const char* file, const char* what, const InStream& in) {
  return fail(file, what, os::reason(in.failure()));
}

// Plans and verifies in the directory itself, as the programs run there;
// moving into it changes nothing but this process.
int run_in_directory(const Options& o) {
  std::error_code ec;
  // Without a directory argument the process stays where it is, and ec keeps its initial state of
  // no error.
  if (o.file != nullptr)
    std::filesystem::current_path(std::filesystem::u8path(o.file), ec);
  if (ec)
    return fail(o.file, "cannot enter the " ZEM_DIRECTORY, ec.message());
  const std::string here = os::current_directory();
  if (here.empty())
    return fail(".", "cannot enter the " ZEM_DIRECTORY);
  if (o.verify) {
    // The layout may be null here; one that was given serves for USERS.OLD, where the files
    // themselves do not tell.
    Verification v = verify(o.layout);
    out(o.json ? verify_json(v) : verify_text(v, o.all));
    return v.status;
  }
  Plan p = make_plan();
  if (o.json)
    print_plan_json(p);
  else
    print_plan_text(p, here, o.all);
  return p.status;
}

// Reads in the file's own directory, with the rights that a run there
// would have: run as root in an account's directory, only what that
// account may read; in a directory that others may write, no link.
int run(const Options& o) {
  if (o.plan || o.verify)
    return run_in_directory(o);
  // From UTF-8, so that on Windows the folder reaches the system call as
  // the letters it has, never through the ANSI code page.
  const std::filesystem::path path = std::filesystem::u8path(o.file);
  // Only the last part of the path is opened, since the process moves into the folder first: for
  // "data/USERS.ZEM" it enters data and opens USERS.ZEM. Messages go on using o.file, the path as
  // the user gave it.
  const std::string name = path.filename().u8string();
  std::error_code ec;
  if (path.has_parent_path())
    std::filesystem::current_path(path.parent_path(), ec);
  if (ec)
    return fail(o.file, "cannot enter its " ZEM_DIRECTORY, ec.message());
  // This has to come after the move into the directory, whose rights are the ones wanted, and
  // before the open, so that the file is opened under them.
  const os::RunAs who = os::run_as();
  if (!os::act_as(who))
    return who.stop == os::RunAs::Stop::none
               ? fail(o.file, cannot_act_as(who).c_str(),
                      os::reason(os::last_failure()))
               : fail(o.file, cannot_act_as(who).c_str());
  InStream in;
  if (!in.open(name.c_str()))
    return fail(o.file, "cannot open it for reading", in);
  std::int64_t len;
  if (!in.length(&len))
    return fail(o.file, "cannot read it", in);
  const Layout* l = o.layout;
  // Recognition runs only when no layout was given and there is something to look at. An empty
  // file leaves l null and is dealt with further down.
  if (l == nullptr && len > 0) {
    UserFile f = look_at_user_file(in, sources_beside(name.c_str()));
    if (f.read_failed)
      return fail(o.file, "cannot read it", in);
    // Evidence that does not decide shows nothing worth trusting.
    l = f.decided() ? f.layout : nullptr;
    // A file that is plainly of another version is no file of bad records.
    if (o.check && l != nullptr && l != &kCurrent) {
      out(shown(o.file) + " is a " + l->name + " user file, not " +
          kCurrent.name + "\n");
      return 1;
    }
    // An undecided file is still checked, as 1.81wb, so its faults are listed record by record;
    // the error below is thus met only when showing records.
    if (o.check)
      l = &kCurrent;
    if (l == nullptr)
      return usage_error("cannot tell the layout of " + shown(o.file) +
                         " from its length (" + std::to_string(len) +
                         " bytes); give --layout");
    // The recognition has read from the same stream, so the records must be read from the start
    // again.
    if (!in.seek(0))
      return fail(o.file, "cannot read it", in);
  }
  if (l == nullptr) {
    // An empty file holds no record in any layout.
    if (o.check)
      out(shown(o.file) + ": 0 records\n");
    return 0;
  }

  // Holds one record of whichever layout is in use, so no layout may have records larger than
  // kCurrent.size.
  unsigned char rec[kCurrent.size];
  long records = 0, bad = 0;
  bool piece = false;  // bytes after the last whole record
  for (;; records++) {
    std::size_t got;
    if (!in.read(rec, l->size, &got))
      return fail(o.file, "cannot read it", in);
    // A short read marks the end of the file. With 100-byte records, a file of 250 bytes gives two
    // whole records and then got == 50; at an exact multiple got is 0 and nothing is said.
    if (got < l->size) {
      if (got > 0 && o.check) {
        out("the last " + std::to_string(got) + " bytes are no whole record\n");
        // Leftover bytes make a check fail, whereas the showing modes only warn on the error
        // output and still return 0.
        piece = true;
      } else if (got > 0) {
        err("zemdump: " + shown(o.file) + ": " + std::to_string(got) +
            " bytes after the last whole record ignored\n");
      }
      // Leaves before the loop's increment, so records holds the number of whole records and not
      // the piece.
      break;
    }
    if (o.check) {
      std::string p = problems(rec);
      if (!p.empty()) {
        out("record " + std::to_string(records) + ": " + p + "\n");
        bad++;
      }
    } else if (o.json) {
      print_json(*l, rec, records);
    } else {
      print_line(*l, rec, records);
    }
    // A reader that has gone wants no more.
    if (std::ferror(stdout) && errno == EPIPE)
      break;
  }
  if (!o.check)
    return 0;
  // Both conditions count: three good records followed by a piece are summed up as "3 records, 0
  // bad", and the status is still 1.
  if (bad == 0 && !piece)
    out(shown(o.file) + ": " + std::to_string(records) +
        " records, all good\n");
  else
    out(shown(o.file) + ": " + std::to_string(records) + " records, " +
        std::to_string(bad) + " bad\n");
  return bad == 0 && !piece ? 0 : 1;
}

}  // namespace

// What was not written (a full disk, a closed pipe) is no result: the
// status says so, whatever the mode.
// A reader that has gone (a closed pipe: "zemdump USERS.ZEM | head") ends
// zemdump quietly, as any filter, with the status of what it had found.
int output_written(int status) {
  // The flush comes first, because text still in the buffer can fail only when it is really
  // written; without it a full disk could go unnoticed until after the status was chosen.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || output_failed()) {
    // A failure noted by output_failed() is an error even if errno says EPIPE; only a plain broken
    // pipe keeps the status.
    if (!output_failed() && errno == EPIPE)
      return status;
    err("zemdump: cannot write the output\n");
    return 1;
  }
  return status;
}

int main(int argc, char** argv) {
  // Called before anything is written, as the tests for EPIPE in run and output_written depend on
  // a closed pipe showing up as a failed write.
  os::report_broken_pipe();
  Options o;
  // Must live until run returns, since o.file points into these strings.
  const std::vector<std::string> args = os::arguments(argc, argv);
  int status = parse(args, &o);
  if (status < 0)
    status = run(o);
  // Every path passes through here, help and usage errors included, so output that was lost turns
  // even a 0 from parse into 1.
  return output_written(status);
}
