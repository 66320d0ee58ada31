// The promise to the operator: whatever fails and wherever the program is
// killed, the user file survives whole. Every file service is made to fail
// at each of its calls in turn, once for that call only and once for good;
// the program is killed before each call in turn and then run again; and
// malformed installations are fed in. After every run the same invariants
// are checked, and a summary is printed at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "harness.h"
#include "installation.h"
#include "os.h"
#include "seam.h"
#include "survival.h"

Tally tally;

namespace {

struct Program {
  const char* name;
  std::string exe;
  bool old;         // oldtocur, with its catalogue; else prvtocur
  Bytes users;      // USERS.ZEM before the run
  Bytes converted;  // USERS.ZEM after a complete run
  Bytes catalogue;  // ACTIONS.ZEM after a complete run (oldtocur)
  std::string log;  // the console of a complete run
};

const char kAction[] =
    "wave\r\nYou wave.\r\n%s waves.\r\n%s waves at %t.\r\n"
    "bow\r\nYou bow.\r\n%s bows.\r\n%s bows to %t.\r\n";
const char kTalk[] = "say\nYou say\n%s says\n%s says to %t\n";
const char kOlder[] = "the backup of an earlier run";

// Lays out the installation a program starts from.
void install(const Program& p, const Scratch& s) {
  if (p.old) {
    s.write("ACTION.ZEM", kAction);
    s.write("TALKTYPE.ZEM", kTalk);
  }
  s.write("USERS.ZEM", p.users);
  s.write("USERS.OLD", kOlder);
}

bool has(const std::string& out, const char* text) {
  return out.find(text) != std::string::npos;
}

long count(const std::string& out, const char* text) {
  long n = 0;
  for (std::size_t at = 0; (at = out.find(text, at)) != std::string::npos; at++)
    n++;
  return n;
}

// The lines of standard error that give a file of the installation and a
// reason, "NAME: reason".
long reason_lines(const std::string& err) {
  long n = 0;
  for (const char* name :
       {"ACTION.ZEM: ", "TALKTYPE.ZEM: ", "ACTIONS.ZEM: ", "ACTIONS.NEW: ",
        "USERS.ZEM: ", "USERS.NEW: ", "USERS.OLD: "}) {
    n += err.compare(0, std::strlen(name), name) == 0 ? 1 : 0;
    n += count(err, (std::string("\n") + name).c_str());
  }
  return n;
}

// What one run left must satisfy. Returns the broken rules.
// zem_before: USERS.ZEM when the run started.
// unproved: the run could not tell that ACTIONS.NEW was still its own (a
// pin refused), so it must leave it, and say that the catalogue failed.
// planted: a call was made to fail as the disk fails (EIO), and where the
// run reports a failure its reason is that one.
std::vector<std::string> check(const Program& p, const Scratch& s,
                               const Outcome& r, bool met_fault,
                               const Bytes& zem_before, bool unproved = false,
                               bool planted = false) {
  std::vector<std::string> bad;
  const long failures =
      count(r.out, "\nCan't open ") + count(r.out, "\nCan't write ") +
      count(r.out, "\nCan't read ") + count(r.out, "Can't do!");
  if (reason_lines(r.err) < failures)
    bad.push_back("a failure line without its reason on standard error");
  if (planted && failures > 0 && !has(r.err, error_words(EIO).c_str()))
    bad.push_back("a planted failure told with another reason");
  static const std::set<std::string> allowed = {"ACTION.ZEM",  "TALKTYPE.ZEM",
                                                "ACTIONS.ZEM", "USERS.ZEM",
                                                "USERS.NEW",   "USERS.OLD"};
  for (const auto& n : s.names())
    if (!allowed.count(n) &&
        !(unproved && n == "ACTIONS.NEW" &&
          has(r.out, console("\nCan't write ACTIONS.ZEM!!\n").c_str())))
      bad.push_back("stray file " + n);

  Bytes zem = s.read("USERS.ZEM"), old = s.read("USERS.OLD");
  bool closing = has(r.out, "All Done!");
  bool cant_do = has(r.out, "Can't do!");
  if (zem != p.users && old != p.users) {
    bad.push_back("the original user file is lost");
    tally.lost++;
  }
  if (!closing && zem != zem_before) {
    bad.push_back("USERS.ZEM changed by a run without the closing line");
    tally.changed++;
  }
  if (closing && !cant_do) {
    if (zem != p.converted)
      bad.push_back("swap claimed but USERS.ZEM is not the converted file");
    if (old != p.users)
      bad.push_back("swap claimed but USERS.OLD is not the original");
    if (s.has("USERS.NEW"))
      bad.push_back("swap claimed but USERS.NEW is left");
  }
  if (cant_do) {
    if (r.status != 1)
      bad.push_back("a failed swap ended with status 0");
    if (s.read("USERS.NEW") != p.converted)
      bad.push_back("the swap ran with an incomplete USERS.NEW");
  }
  if (has(r.out, "Can't read USERS.ZEM") || has(r.out, "Can't write USERS") ||
      has(r.out, "holds more than")) {
    if (r.status != 1)
      bad.push_back("a stopped user stage ended with status " +
                    std::to_string(r.status));
    if (closing)
      bad.push_back("a stopped user stage went on to the swap");
    if (s.has("USERS.NEW"))
      bad.push_back("a stopped user stage left USERS.NEW");
  }
  if (p.old && has(r.out, "\nDone!  ") && s.read("ACTIONS.ZEM") != p.catalogue)
    bad.push_back("\"Done!\" with an incomplete ACTIONS.ZEM");
  if (met_fault && r.status == 0 && !has(r.out, "Can't"))
    bad.push_back("a failure went unreported");
  if (has(r.out, "Can't") && r.status == 0)
    bad.push_back("a reported failure ended with status 0");
  // A source that cannot be looked at is there, and may name the other
  // program: a refusal named on the console.
  if (r.status != 0 && !has(r.out, "Can't") && !has(r.out, "holds more than") &&
      !has(r.out, ": run ") && r.err.empty())
    bad.push_back("a failure named nowhere");
  return bad;
}

std::string report_path() {
  static Scratch side;
  return side.path("report");
}

// Runs p over a fresh installation; *injected and *calls from the probe.
Outcome run(const Program& p, const Scratch& s, std::vector<std::string> env,
            long* injected, long* calls, Output output = Output::captured) {
  env.push_back(kDate);
  env.push_back("ZEMTEST_REPORT=" + report_path());
  std::remove(report_path().c_str());
  Outcome r =
      run_program(p.exe, s.dir(), {.input = "y", .env = env, .output = output});
  *injected = *calls = 0;
  std::ifstream f(report_path());
  f >> *injected >> *calls;
  return r;
}

Program make_program(bool old) {
  Program p;
  p.old = old;
  p.name = old ? "oldtocur" : "prvtocur";
  p.exe = old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE;
  // Enough users that the streams fill and drain their buffers more than
  // once; every seventh user is dropped by oldtocur.
  for (int i = 0; i < 100; i++) {
    std::string name = "user" + std::to_string(i);
    if (old)
      p.users += old_user(i % 7 == 3 ? "" : name, "Name " + name, 'f');
  }
  if (!old)
    p.users = previous_users(100, 'x');
  p.users += "a trailing piece";
  Scratch s;
  install(p, s);
  long injected, calls;
  Outcome r = run(p, s, {}, &injected, &calls);
  EXPECT_EQ(r.status, 0);
  p.log = r.out;
  p.converted = s.read("USERS.ZEM");
  if (old)
    expect_valid_current_file(s.dir(), "USERS.ZEM");
  p.catalogue = old ? s.read("ACTIONS.ZEM") : "";
  return p;
}

const Program& program(bool old) {
  static const Program o = make_program(true), n = make_program(false);
  return old ? o : n;
}

class Survival : public testing::TestWithParam<bool> {};

// The calls of file services that a clean run of p makes.
long calls_of(const Program& p) {
  Scratch s;
  install(p, s);
  long injected, calls;
  run(p, s, {}, &injected, &calls);
  return calls;
}

TEST_P(Survival, EveryFailureOfEveryService) {
  const Program& p = program(GetParam());
  for (int op = 0; op < os::kOpCount; op++) {
    for (bool persistent : {false, true}) {
      std::string name = std::string(os::op_name(static_cast<os::Op>(op))) +
                         (persistent ? " persistent" : " transient");
      for (long n = 1;; n++) {
        Scratch s;
        install(p, s);
        std::string fault = "ZEMTEST_FAULT=" +
                            std::string(os::op_name(static_cast<os::Op>(op))) +
                            ":" + std::to_string(n) + (persistent ? "+" : "");
        long injected, calls;
        Outcome r = run(p, s, {fault}, &injected, &calls);
        if (injected == 0)
          break;
        tally.faults[std::string(p.name) + " " + name] += injected;
        tally.runs[std::string(p.name) + " " + name]++;
        // Either lock alone keeps a second run out: one that fails is no
        // failure of the run. Nor is a watch refused: every length is then
        // asked for; nor a look at a name that fails: the name is there.
        bool met_fault = op == static_cast<int>(os::Op::lock) ? injected > 1
                         : op == static_cast<int>(os::Op::watch) ||
                                 op == static_cast<int>(os::Op::exists)
                             ? false
                             : true;
        const bool pin = op == static_cast<int>(os::Op::pin);
        // A pin refused is the run's own reason: the names no longer
        // lead to its files.
        for (const auto& b :
             check(p, s, r, met_fault, p.users, pin, met_fault && !pin))
          ADD_FAILURE() << p.name << " " << fault << ": " << b << "\n"
                        << visible(r.out) << r.err;
      }
    }
  }
}

// A crash leaves one of three states, each with a recovery that keeps the
// original: not swapped (run again), swapped (done), or between the two
// renames (USERS.NEW to be put back by hand; a run changes nothing).
TEST_P(Survival, EveryCrashPointAndItsRecovery) {
  const Program& p = program(GetParam());
  const long calls = calls_of(p);
  ASSERT_GT(calls, 0);
  for (long k = 1; k <= calls; k++) {
    Scratch s;
    install(p, s);
    long injected, ignored;
    Outcome r =
        run(p, s, {"ZEMTEST_CRASH=" + std::to_string(k)}, &injected, &ignored);
    tally.crash_points++;
    ASSERT_TRUE(r.killed) << "crash point " << k;
    Bytes zem = s.read("USERS.ZEM"), old = s.read("USERS.OLD");
    if (zem != p.users && old != p.users) {
      tally.lost++;
      ADD_FAILURE() << "crash point " << k << ": original lost";
      continue;
    }
    if (zem == p.converted && old == p.users && !s.has("USERS.NEW"))
      continue;  // swapped
    bool between = !s.has("USERS.ZEM") && old == p.users &&
                   s.read("USERS.NEW") == p.converted;
    if (!between && zem != p.users) {
      ADD_FAILURE() << "crash point " << k << ": a state with no recovery";
      continue;
    }
    tally.recoveries++;
    // What a catalogue stage cut short leaves, the operator deletes, as
    // the manual page's RECOVERY says: no run deletes it.
    if (s.has("ACTIONS.NEW")) {
      EXPECT_TRUE(p.old) << k;
      EXPECT_TRUE(remove_entry(s.path("ACTIONS.NEW"))) << k;
    }
    Outcome again = run(p, s, {}, &injected, &ignored);
    for (const auto& b : check(p, s, again, false, zem))
      ADD_FAILURE() << "recovery from crash point " << k << ": " << b;
    if (between) {
      EXPECT_EQ(s.read("USERS.NEW"), p.converted) << k;
      EXPECT_FALSE(s.has("USERS.ZEM")) << k;
    } else {
      EXPECT_EQ(s.read("USERS.ZEM"), p.converted) << k;
      EXPECT_EQ(s.read("USERS.OLD"), p.users) << k;
      if (p.old) {
        EXPECT_EQ(s.read("ACTIONS.ZEM"), p.catalogue) << k;
      }
    }
  }
}

// A signal that would end the run, at each call in turn: the run ends
// before the swap, or after it once the names are in place and durable,
// never between its two renames. Held in the swap, it ends the run once
// the whole log, standard output being a file, is written.
TEST_P(Survival, EveryTerminationPointLeavesUSERSZEM) {
  if (console_uses_crlf())
    GTEST_SKIP() << "no signals here: console events end a Windows run";
  const Program& p = program(GetParam());
  const long calls = calls_of(p);
  for (long k = 1; k <= calls; k++) {
    Scratch s;
    install(p, s);
    long injected, ignored;
    Outcome r = run(p, s, {"ZEMTEST_SIGNAL=" + std::to_string(k)}, &injected,
                    &ignored, Output::file);
    tally.signals++;
    ASSERT_EQ(r.signal, SIGTERM) << "signal point " << k;
    Bytes zem = s.read("USERS.ZEM"), old = s.read("USERS.OLD");
    bool before = zem == p.users;
    bool after = zem == p.converted && old == p.users && !s.has("USERS.NEW");
    EXPECT_TRUE(before || after)
        << "signal point " << k << ": "
        << (s.has("USERS.ZEM") ? "USERS.ZEM neither file" : "no USERS.ZEM");
    if (!after)
      continue;
    EXPECT_EQ(visible(r.out), visible(p.log)) << "signal point " << k;
    // Held in the swap, every signal that ends a run waits for its log,
    // those of a fault too where another process sent them.
    std::vector<int> sent = ending_signals();
    for (int sig : fault_signals())
      sent.push_back(sig);
    for (int sig : sent) {
      Scratch again;
      install(p, again);
      Outcome o = run(
          p, again,
          {"ZEMTEST_SIGNAL=" + std::to_string(k) + ":" + std::to_string(sig)},
          &injected, &ignored, Output::file);
      EXPECT_EQ(o.signal, sig) << "signal point " << k;
      EXPECT_EQ(visible(o.out), visible(p.log))
          << "signal " << sig << " at point " << k;
      EXPECT_EQ(again.read("USERS.ZEM"), p.converted) << sig << " at " << k;
      EXPECT_EQ(again.read("USERS.OLD"), p.users) << sig << " at " << k;
    }
    // A fault of the program's own is never held: it ends the run there.
    if (!fault_signals().empty()) {
      Scratch faulted;
      install(p, faulted);
      Outcome o = run(p, faulted, {"ZEMTEST_TRAP=" + std::to_string(k)},
                      &injected, &ignored, Output::file);
      EXPECT_EQ(o.signal, SIGILL) << "a fault at point " << k;
      EXPECT_FALSE(has(o.out, "All Done!")) << "a fault at point " << k;
    }
  }
}

// Another process exchanging two names again and again while runs go on,
// each exchange undone at once (which by itself loses nothing): USERS.ZEM
// with USERS.OLD, or USERS.NEW with a link to another file. No original is
// lost, no run leaves a file of its own behind, and a run that ends with
// status 0 leaves the exact conversion in place.
TEST_P(Survival, ExchangedNamesNeverPassForASwap) {
  const Program& p = program(GetParam());
  const char kElsewhere[] = "another account's file";
  const struct {
    const char* what;
    const char* a;
    const char* b;
  } racers[] = {
      {"USERS.ZEM with USERS.OLD", "USERS.ZEM", "USERS.OLD"},
      {"USERS.NEW with a link", "USERS.NEW", "LINK"},
  };
  for (const auto& racer : racers) {
    for (int run_no = 0; run_no < 60; run_no++) {
      Scratch s;
      install(p, s);
      s.write("ELSEWHERE", kElsewhere);
      if (!make_symlink(s.path("ELSEWHERE"), s.path("LINK")))
        GTEST_SKIP() << "no symbolic links here";
      if (run_no == 0 && !exchange_names(s.path("ELSEWHERE"), s.path("LINK")))
        GTEST_SKIP() << "no exchange of two names here";
      if (run_no == 0)
        (void)exchange_names(s.path("ELSEWHERE"), s.path("LINK"));
      std::atomic<bool> stop{false};
      std::thread t([&] {
        const std::string a = s.path(racer.a), b = s.path(racer.b);
        // From the moment the user stage has taken its files.
        while (!stop && !s.has("USERS.NEW"))
          std::this_thread::yield();
        while (!stop) {
          if (!exchange_names(a, b))
            continue;
          // Undone, however long the names are away.
          for (int tries = 0; !exchange_names(a, b) && tries < 100000; tries++)
            std::this_thread::yield();
        }
      });
      long injected, calls;
      Outcome r = run(p, s, {}, &injected, &calls);
      stop = true;
      t.join();
      const std::string at =
          std::string(racer.what) + ", run " + std::to_string(run_no) + ": ";
      const Bytes zem = s.read("USERS.ZEM"), old = s.read("USERS.OLD");
      EXPECT_TRUE(zem == p.users || old == p.users || s.read("LINK") == p.users)
          << at << "the original is lost";
      for (const auto& n : s.names())
        EXPECT_EQ(n.find(".del"), std::string::npos) << at << n << " left";
      if (r.status == 0) {
        EXPECT_TRUE(zem == p.converted && old == p.users && !s.has("USERS.NEW"))
            << at << "status 0, but not swapped\n"
            << visible(r.out) << r.err;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Survival, testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "oldtocur"
                                                         : "prvtocur");
                         });

class Summary : public testing::Environment {
 public:
  void TearDown() override {
    std::string s = "Survival summary\n";
    long total = 0;
    for (const char* prog : {"oldtocur", "prvtocur"})
      for (int op = 0; op < os::kOpCount; op++)
        for (const char* mode : {" transient", " persistent"}) {
          std::string key = std::string(prog) + " " +
                            os::op_name(static_cast<os::Op>(op)) + mode;
          if (!tally.faults.count(key))
            s += "  faults injected, " + key +
                 ": none, the run never calls it\n";
        }
    for (const auto& [key, n] : tally.faults) {
      s += "  faults injected, " + key + ": " + std::to_string(n) + " in " +
           std::to_string(tally.runs[key]) + " runs\n";
      total += n;
    }
    s += "  faults injected in all: " + std::to_string(total) + "\n";
    s += "  crash points: " + std::to_string(tally.crash_points) +
         ", recovered by a second run: " + std::to_string(tally.recoveries) +
         "\n";
    s += "  signal points: " + std::to_string(tally.signals) + "\n";
    s += "  bad inputs tried: " + std::to_string(tally.bad_inputs) + "\n";
    s += "  runs that lost the original: " + std::to_string(tally.lost) +
         ", that changed USERS.ZEM without finishing: " +
         std::to_string(tally.changed) + "\n";
    std::fputs(s.c_str(), stdout);
    std::ofstream(host_path(SURVIVAL_SUMMARY)) << s;
  }
};

const auto* summary = testing::AddGlobalTestEnvironment(new Summary);

}  // namespace
