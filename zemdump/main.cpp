// zemdump: shows what a ZEM user file holds, one line per record, and
// checks a 1.81wb file. It only ever reads the file it is given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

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
    "Usage: zemdump [--layout=LAYOUT] [--json] FILE\n"
    "       zemdump --check FILE\n"
    "       zemdump --plan [--json] [DIRECTORY]\n"
    "       zemdump --verify [--json] [DIRECTORY]\n"
    "Shows the records of a ZEM user file, one line each.\n"
    "\n"
    "  --layout=LAYOUT  %s (%zu-byte records), %s (%zu) or %s\n"
    "                   (%zu); when not given, the marks, the catalogue's\n"
    "                   sources beside the file and its length tell\n"
    "  --json           one JSON object per record, with every field\n"
    "  --check          check a 1.81wb file; exit 1 if a record is bad or\n"
    "                   the file is of another version\n"
    "  --plan           tell what an upgrade of the installation in\n"
    "                   DIRECTORY (default: here) will do; changes nothing\n"
    "  --verify         after the upgrade, prove that USERS.ZEM is exactly\n"
    "                   what it makes of USERS.OLD; changes nothing\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done (and all good with --check, nothing to report\n"
    "with --plan, the upgrade whole with --verify), 1 bad records, problems\n"
    "or differences found, or the output could not be written, 2 usage\n"
    "error, unreadable file or directory, or nothing to verify against.\n";

std::string date_at(const unsigned char* rec) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u",
                rec[kStampDate] | rec[kStampDate + 1] << 8, rec[kStampDate + 3],
                rec[kStampDate + 2]);
  return buf;
}

std::string mark_at(const unsigned char* rec) {
  return std::string(1, static_cast<char>(rec[kMark]));
}

void print_line(const Layout& l, const unsigned char* rec, long r) {
  std::string line = std::to_string(r) + "  text_a=\"" +
                     escaped(text_of(rec, l.text_a)) + "\"  text_b=\"" +
                     escaped(text_of(rec, l.text_b)) + "\"";
  if (l.stamped)
    line += "  stamp_date=" + date_at(rec) + "  mark=\"" +
            escaped(mark_at(rec)) + "\"";
  std::puts(line.c_str());
}

void print_json(const Layout& l, const unsigned char* rec, long r) {
  std::string line = "{\"record\":" + std::to_string(r) +
                     ",\"text_a\":" + json(text_of(rec, l.text_a)) +
                     ",\"text_b\":" + json(text_of(rec, l.text_b)) +
                     ",\"text_c\":" + json(text_of(rec, l.text_c)) +
                     ",\"slots\":[";
  for (int j = 0; j < layout::kSlots; j++) {
    line += std::string(j ? "," : "") + "{\"slot_name\":" +
            json(text_at(rec, l.slot_name_at(j), l.slot_name.room)) +
            ",\"slot_text\":[";
    for (int k = 0; k < layout::kSlotTexts; k++)
      line += std::string(k ? "," : "") +
              json(text_at(rec, l.slot_text_at(j, k), l.slot_text.room));
    line += "]}";
  }
  line += "]";
  if (l.stamped)
    line += ",\"stamp_date\":\"" + date_at(rec) +
            "\",\"mark\":" + json(mark_at(rec));
  line += "}";
  std::puts(line.c_str());
}

// The problems of one 1.81wb record, each a phrase.
std::string problems(const unsigned char* rec) {
  std::string p;
  auto add = [&p](const std::string& s) { p += (p.empty() ? "" : "; ") + s; };
  if (rec[kMark] != layout::kMarkValue)
    add("mark is \"" + escaped(mark_at(rec)) + "\", not \"?\"");
  auto ends = [&](const char* name, std::size_t at, std::size_t room) {
    if (text_at(rec, at, room).size() == room)
      add(std::string(name) + " does not end within bytes " +
          std::to_string(at) + "-" + std::to_string(at + room - 1));
  };
  const Layout& l = kCurrent;
  ends("text_a", l.text_a.at, l.text_a.room);
  ends("text_b", l.text_b.at, l.text_b.room);
  ends("text_c", l.text_c.at, l.text_c.room);
  for (int j = 0; j < layout::kSlots; j++) {
    std::string slot = "slot " + std::to_string(j);
    ends((slot + " slot_name").c_str(), l.slot_name_at(j), l.slot_name.room);
    for (int k = 0; k < layout::kSlotTexts; k++)
      ends((slot + " slot_text " + std::to_string(k)).c_str(),
           l.slot_text_at(j, k), l.slot_text.room);
  }
  // The second half, which the upgrade programs leave zero.
  for (std::size_t i = layout::kPrevious.size; i < kCurrent.size; i++)
    if (rec[i] != 0) {
      add("byte " + std::to_string(i) + " is not zero");
      break;
    }
  return p;
}

struct Options {
  const Layout* layout = nullptr;
  bool json = false;
  bool check = false;
  bool plan = false;
  bool verify = false;
  const char* file = nullptr;
};

int usage_error(const std::string& why) {
  std::fprintf(stderr, "zemdump: %s\nTry 'zemdump --help'.\n", why.c_str());
  return 2;
}

const Layout* layout_named(const std::string& name) {
  for (const Layout* l : layout::kAll)
    if (name == l->name)
      return l;
  return nullptr;
}

// Parses the arguments; returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options* o) {
  bool options = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      std::printf(kUsage, layout::kOld.name, layout::kOld.size,
                  layout::kPrevious.name, layout::kPrevious.size, kCurrent.name,
                  kCurrent.size);
      return 0;
    } else if (options && a == "--version") {
      std::puts("zemdump " ZEM_VERSION);
      return 0;
    } else if (options && a == "--json") {
      o->json = true;
    } else if (options && a == "--check") {
      o->check = true;
    } else if (options && a == "--plan") {
      o->plan = true;
    } else if (options && a == "--verify") {
      o->verify = true;
    } else if (options && (a == "--layout" || a.rfind("--layout=", 0) == 0)) {
      std::string name;
      if (a == "--layout") {
        if (++i == argc)
          return usage_error("--layout needs a value");
        name = argv[i];
      } else {
        name = a.substr(9);
      }
      if ((o->layout = layout_named(name)) == nullptr)
        return usage_error("unknown layout '" + name +
                           "' (1.0x, 1.80wb or 1.81wb)");
    } else if (options && a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else if (o->file != nullptr) {
      return usage_error("one file only");
    } else {
      o->file = argv[i];
    }
  }
  if (o->plan && o->verify)
    return usage_error("--plan or --verify, not both");
  if (o->plan && (o->check || o->layout != nullptr))
    return usage_error("--plan goes with --json only");
  if (o->verify && (o->check || o->layout != nullptr))
    return usage_error("--verify goes with --json only");
  if (o->plan || o->verify)
    return -1;
  if (o->file == nullptr)
    return usage_error("no file given");
  if (o->check && o->json)
    return usage_error("--check and --json do not go together");
  if (o->check && o->layout != nullptr && o->layout != &kCurrent)
    return usage_error("--check checks 1.81wb files only");
  return -1;
}

// Whether ACTION.ZEM or TALKTYPE.ZEM lies in the directory of file: the
// mark of a 1.0x installation.
bool sources_beside(const char* file) {
  std::filesystem::path dir = std::filesystem::path(file).parent_path();
  for (const char* name : {"ACTION.ZEM", "TALKTYPE.ZEM"})
    if (os::exists((dir / name).string().c_str()))
      return true;
  return false;
}

int fail(const char* file, const char* what) {
  std::fprintf(stderr, "zemdump: %s: %s\n", file, what);
  return 2;
}

// Plans and verifies in the directory itself, as the programs run there;
// moving into it changes nothing but this process.
int run_in_directory(const Options& o) {
  std::error_code ec;
  if (o.file != nullptr)
    std::filesystem::current_path(o.file, ec);
  if (ec)
    return fail(o.file, "cannot enter the directory");
  std::string here = std::filesystem::current_path(ec).string();
  if (ec)
    return fail(".", "cannot enter the directory");
  if (o.verify) {
    Verification v = verify();
    std::fputs((o.json ? verify_json(v) : verify_text(v)).c_str(), stdout);
    return v.status;
  }
  Plan p = make_plan();
  std::fputs((o.json ? plan_json(p) : plan_text(p, here)).c_str(), stdout);
  return problems(p).empty() ? 0 : 1;
}

// Reads in the file's own directory, with the rights that a run there
// would have: run as root in an account's directory, only what that
// account may read; in a directory that others may write, no link.
int run(const Options& o) {
  if (o.plan || o.verify)
    return run_in_directory(o);
  const std::filesystem::path path(o.file);
  const std::string name = path.filename().string();
  std::error_code ec;
  if (path.has_parent_path())
    std::filesystem::current_path(path.parent_path(), ec);
  if (ec)
    return fail(o.file, "cannot enter its directory");
  const os::RunAs who = os::run_as();
  if (!os::act_as(who))
    return fail(o.file, cannot_act_as(who).c_str());
  InStream in;
  if (!in.open(name.c_str()))
    return fail(o.file, "cannot open it for reading");
  std::int64_t len;
  if (!in.length(&len))
    return fail(o.file, "cannot read it");
  const Layout* l = o.layout;
  if (l == nullptr && len > 0) {
    UserFile f = look_at_user_file(in, sources_beside(name.c_str()));
    if (f.read_failed)
      return fail(o.file, "cannot read it");
    // A guess from the length alone shows nothing worth trusting.
    l = f.evidence == Evidence::guess ? nullptr : f.layout;
    // A file that is plainly of another version is no file of bad records.
    if (o.check && l != nullptr && l != &kCurrent) {
      std::printf("%s is a %s user file, not %s\n", o.file, l->name,
                  kCurrent.name);
      return 1;
    }
    if (o.check)
      l = &kCurrent;
    if (l == nullptr)
      return usage_error(std::string("cannot tell the layout of ") + o.file +
                         " from its length (" + std::to_string(len) +
                         " bytes); give --layout");
    if (!in.seek(0))
      return fail(o.file, "cannot read it");
  }
  if (l == nullptr) {
    // An empty file holds no record in any layout.
    if (o.check)
      std::printf("%s: 0 records\n", o.file);
    return 0;
  }

  unsigned char rec[kCurrent.size];
  long records = 0, bad = 0;
  bool piece = false;  // bytes after the last whole record
  for (;; records++) {
    std::size_t got;
    if (!in.read(rec, l->size, &got))
      return fail(o.file, "cannot read it");
    if (got < l->size) {
      if (got > 0 && o.check) {
        std::printf("the last %zu bytes are no whole record\n", got);
        piece = true;
      } else if (got > 0) {
        std::fprintf(stderr,
                     "zemdump: %s: %zu bytes after the last whole record "
                     "ignored\n",
                     o.file, got);
      }
      break;
    }
    if (o.check) {
      std::string p = problems(rec);
      if (!p.empty()) {
        std::printf("record %ld: %s\n", records, p.c_str());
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
  if (bad == 0 && !piece)
    std::printf("%s: %ld records, all good\n", o.file, records);
  else
    std::printf("%s: %ld records, %ld bad\n", o.file, records, bad);
  return bad == 0 && !piece ? 0 : 1;
}

}  // namespace

// What was not written (a full disk, a closed pipe) is no result: the
// status says so, whatever the mode.
// A reader that has gone (a closed pipe: "zemdump USERS.ZEM | head") ends
// zemdump quietly, as any filter, with the status of what it had found.
int output_written(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE)
      return status;
    std::fputs("zemdump: cannot write the output\n", stderr);
    return 1;
  }
  return status;
}

int main(int argc, char** argv) {
  os::report_broken_pipe();
  Options o;
  int status = parse(argc, argv, &o);
  if (status < 0)
    status = run(o);
  return output_written(status);
}
