// The one recognition of an installation: the layout of a user file by
// its evidence, and the state of the directory around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "layout.h"
#include "proof.h"
#include "random_users.h"
#include "recognition.h"
#include "scratch.h"
#include "stream.h"
#include "users.h"

namespace {

using Bytes = std::string;

// A record of size bytes of filler, with mark at byte 925 (where it has
// one) and, for 2048 bytes, second at byte 1949.
Bytes rec(std::size_t size, char mark, char second = '\0', char filler = 'r') {
  Bytes r(size, filler);
  // A 1.0x record has 787 bytes and so no byte 925. Without this test the write would land past
  // its end.
  if (size > 925)
    r[925] = mark;
  if (size == 2048) {
    // The second half is cleared after the mark is set, which is harmless because byte 925 lies in
    // the first half. Byte 1949 is 1024 + 925, where the second half, read as a 1024-byte record
    // of its own, has its mark.
    std::fill(r.begin() + 1024, r.end(), '\0');
    r[1949] = second;
  }
  return r;
}

Bytes times(const Bytes& r, long n) {
  Bytes b;
  for (long i = 0; i < n; i++)
    b += r;
  return b;
}

// Files of realistic records, from a fixed seed.
struct Files {
  // One generator serves each call on the same Files, so the order of the calls decides the bytes.
  // A file drawn earlier or with another count changes those drawn after it in that test.
  Random r{4711};
  UserMix mix{};
  Bytes old(long n) { return random_old_file(r, n, mix); }
  Bytes previous(long n, const char* marks) {
    return random_previous_file(r, n, mix, marks);
  }
};

TEST(Recognition, TellsTheLayoutByItsEvidence) {
  Files f;
  const Bytes upgraded = converted(f.old(6));
  Bytes one_lost = upgraded;
  one_lost[2048 + 925] = 'x';  // a record ZEM 1.81wb has rewritten
  // Records of zero bytes but for the mark hold no user, so this file shows whether the marks
  // suffice on their own.
  Bytes marks_only(2048 * 4, '\0');
  for (int i = 0; i < 4; i++)
    marks_only[static_cast<std::size_t>(i) * 2048 + 925] = '?';
  const Bytes prev_marked = f.previous(6, "every");
  const Bytes prev_unmarked = f.previous(9, "none");
  const Bytes old9 = f.old(9);
  // 1,024 records of 787 bytes make 805,888 bytes, which is also 787 records of 1,024 bytes. The
  // length fits both layouts and cannot decide.
  const Bytes old1024 = f.old(1024);
  // The lengths are chosen to mislead. One 1.0x record and a piece of 237 bytes make 787 + 237 =
  // 1024, one whole 1.80wb record. A 1.80wb record followed by 1024 zero bytes is just what a
  // widened record looks like. 32768 records are one more than the 32767 that an upgraded file may
  // hold. Cases that leave out the last two fields expect Upgraded::no and Undecided::no.
  const struct {
    const char* what;
    Bytes file;
    bool sources;
    const char* layout;  // nullptr: none
    Evidence evidence;
    Upgraded upgraded = Upgraded::no;
    Undecided undecided = Undecided::no;
  } cases[] = {
      {"as an upgrade writes it", upgraded, false, "1.81wb", Evidence::upgraded,
       Upgraded::marks},
      {"upgraded, a record without the mark", one_lost, true, "1.81wb",
       Evidence::upgraded, Upgraded::marks},
      {"marks alone, no users", marks_only, false, "1.81wb", Evidence::upgraded,
       Upgraded::marks},
      {"upgraded, every mark lost: the records tell",
       [&] {
         Bytes b = upgraded;
         // Clears bytes 925, 2973 and so on to 11165, the marks of all six records, so that only
         // the contents of the records are left as evidence.
         for (std::size_t at = 925; at < b.size(); at += 2048)
           b[at] = 0;
         return b;
       }(),
       false, "1.81wb", Evidence::upgraded, Upgraded::records},
      {"upgraded, too many records", Bytes(32768L * 2048, '\0'), false,
       "1.80wb", Evidence::length, Upgraded::no, Undecided::records_against},
      {"1.80wb, every record marked", prev_marked, true, "1.80wb",
       Evidence::marked},
      {"1.80wb, unmarked, its records tell", prev_unmarked, false, "1.80wb",
       Evidence::records},
      {"1.80wb, unmarked, beside sources", prev_unmarked, true, "1.80wb",
       Evidence::records},
      {"1.0x, its records tell", old9, false, "1.0x", Evidence::records},
      {"1,024 1.0x records: both sizes fit, the records tell", old1024, false,
       "1.0x", Evidence::records},
      {"one 1.0x record and sources", f.old(1), true, "1.0x", Evidence::length},
      {"one 1.0x record and a piece: a 1.80wb length",
       f.old(1) + Bytes(237, 'p'), true, "1.80wb", Evidence::length,
       Upgraded::no, Undecided::length_sources},
      {"a piece only", Bytes(1000, 'x'), false, "1.0x", Evidence::guess,
       Upgraded::no, Undecided::guess},
      {"two 1.80wb records: one user reads as both",
       f.previous(1, "none") + Bytes(1024, 0), false, "1.81wb",
       Evidence::upgraded, Upgraded::records},
      {"empty", "", true, nullptr, Evidence::none},
  };
  for (const auto& c : cases) {
    Scratch s;
    s.write("U", c.file);
    InStream in;
    ASSERT_TRUE(in.open(s.path("U").c_str()));
    // The sources are only a flag here: no ACTION.ZEM is written, and the file is judged through
    // the stream and this word alone.
    UserFile u = look_at_user_file(in, c.sources);
    EXPECT_FALSE(u.read_failed) << c.what;
    EXPECT_EQ(u.length, static_cast<std::int64_t>(c.file.size())) << c.what;
    // The empty file has no layout, and EXPECT_STREQ takes a null pointer as equal only to another
    // null pointer.
    EXPECT_STREQ(u.layout ? u.layout->name : nullptr, c.layout) << c.what;
    EXPECT_EQ(u.evidence, c.evidence) << c.what;
    EXPECT_EQ(u.upgraded, c.upgraded) << c.what;
    EXPECT_EQ(u.undecided, c.undecided) << c.what;
  }
}

// USERS.OLD proves an upgrade by the conversion the guard has: the first
// halves of the records, the date and the mark aside; second halves and
// records added since never count against it.
TEST(Recognition, TheBackupProvesAnUpgrade) {
  Files f;
  const Bytes old = f.old(5), prev = f.previous(5, "random");
  Bytes changed = converted(old);
  // This alters the first half of record 0, which the proof does compare. The other four records
  // still match, and the case expects that to be enough.
  changed.replace(0, 4, "Kurt");  // one user renamed since
  // The backups that prove nothing are of three sorts: the right one held against the wrong
  // conversion, one drawn anew with other users, and one of five users beside a file cut to a
  // single record.
  const struct {
    const char* what;
    Bytes users, backup;
    const Conversion* by;
    bool proved;
  } cases[] = {
      {"OLDTOCUR's conversion", converted(old), old, &kOldConversion, true},
      {"the conversion, a name changed since", changed, old, &kOldConversion,
       true},
      {"PRVTOCUR's widening", widened(prev), prev, &kWidening, true},
      {"the widening, held against the conversion", widened(prev), prev,
       &kOldConversion, false},
      {"another backup", converted(old), f.old(5), &kOldConversion, false},
      {"a backup with more users than the file", converted(old).substr(0, 2048),
       old, &kOldConversion, false},
      {"one pair", converted(old).substr(0, 2048), old.substr(0, 787),
       &kOldConversion, true},
  };
  for (const auto& c : cases) {
    Scratch s;
    s.write("U", c.users);
    s.write("O", c.backup);
    InStream users, backup;
    ASSERT_TRUE(users.open(s.path("U").c_str()));
    ASSERT_TRUE(backup.open(s.path("O").c_str()));
    // The backup comes first and the upgraded file second. Both are InStreams, so the compiler
    // would not notice them exchanged.
    EXPECT_EQ(proves(prove_first_halves(backup, users, *c.by, kReadRecords)),
              c.proved)
        << c.what;
  }
}

TEST(Recognition, TellsWhereTheSwapStands) {
  // At 787 bytes the record has no room for a mark, so the 'x' is dropped and the file is filler
  // only.
  const Bytes users = times(rec(787, 'x'), 2);
  const Bytes upgraded = times(rec(2048, '?'), 2);
  const struct {
    const char* what;
    // std::nullopt leaves the file out, while "" writes an empty one. The two lead to different
    // states: an empty USERS.ZEM beside USERS.OLD counts as upgraded, a missing one as no users.
    std::optional<Bytes> zem, old_, fresh;
    bool zem_dir;
    SwapState state;
  } cases[] = {
      {"a first run", users, std::nullopt, std::nullopt, false,
       SwapState::ready},
      {"a leftover USERS.NEW and a backup", users, "old", "new", false,
       SwapState::ready},
      {"upgraded", upgraded, users, std::nullopt, false, SwapState::upgraded},
      {"an empty USERS.ZEM beside USERS.OLD", "", users, std::nullopt, false,
       SwapState::upgraded},
      {"an empty USERS.ZEM alone", "", std::nullopt, std::nullopt, false,
       SwapState::ready},
      {"interrupted", std::nullopt, users, upgraded, false,
       SwapState::interrupted},
      {"no users", std::nullopt, users, std::nullopt, false,
       SwapState::no_users},
      {"USERS.ZEM a directory", std::nullopt, std::nullopt, std::nullopt, true,
       SwapState::unknown},
  };
  for (const auto& c : cases) {
    Scratch s;
    // The names opened below are relative, so the scratch directory has to be the working
    // directory. Declared after s, this object is destroyed before it.
    InDir here(s.dir());
    if (c.zem)
      s.write("USERS.ZEM", *c.zem);
    if (c.zem_dir)
      s.make_dir("USERS.ZEM");
    if (c.old_)
      s.write("USERS.OLD", *c.old_);
    if (c.fresh)
      s.write("USERS.NEW", *c.fresh);
    // The result of the open is ignored on purpose: where USERS.ZEM is missing or is a directory,
    // recognise has to tell the state from a stream that did not open.
    InStream in;
    (void)in.open("USERS.ZEM");
    EXPECT_EQ(recognise(in, nullptr).state, c.state) << c.what;
  }
}

TEST(Recognition, AnOutputIsNoneOfTheOtherFiles) {
  // The list ends with a null pointer. The comparison below fixes its order as well as its names,
  // and USERS.NEW itself must not be among them.
  const char* const* others = others_than("USERS.NEW");
  std::vector<std::string> names;
  for (; *others != nullptr; others++)
    names.push_back(*others);
  EXPECT_EQ(names, (std::vector<std::string>{"ACTION.ZEM", "TALKTYPE.ZEM",
                                             "ACTIONS.ZEM", "ACTIONS.NEW",
                                             "USERS.ZEM", "USERS.OLD"}));
}

}  // namespace

namespace {

// Whether each program's guard lets its run go on.
struct Verdicts {
  bool old_runs = false, previous_runs = false;
};

// Writes the installation into s and asks both guards about it. The caller must already have made
// s the working directory, since USERS.ZEM is opened by its bare name.
Verdicts judge(const Scratch& s, const Made& made) {
  s.write("USERS.ZEM", made.users);
  // The same directory serves one installation after another, so a backup or source that this one
  // lacks is removed. Otherwise the last one's would count as evidence here.
  if (made.backup)
    s.write("USERS.OLD", *made.backup);
  else
    std::remove(s.path("USERS.OLD").c_str());
  if (made.sources)
    s.write("ACTION.ZEM", "wave\nYou wave.\n%s waves.\n%s waves at %t.\n");
  else
    std::remove(s.path("ACTION.ZEM").c_str());
  // Conversions that may have made the file, each list ended by a null pointer. The guard for 1.0x
  // files is asked with both, the guard for 1.80wb files with the widening alone.
  static const Conversion* const old_made[] = {&kOldConversion, &kWidening,
                                               nullptr};
  static const Conversion* const previous_made[] = {&kWidening, nullptr};
  Verdicts v;
  if (std::getenv("ZEM_RECOGNITION_DEBUG") != nullptr) {
    // The debug print has a stream of its own, so the verdicts below do not depend on whether it
    // ran.
    InStream in;
    EXPECT_TRUE(in.open("USERS.ZEM"));
    const Installation inst = recognise(in, nullptr);
    std::printf(
        "%s | %zu bytes | %s%s| ev %c und %d | old %ld/%ld prev %ld/%ld\n",
        made.kind.c_str(), made.users.size(), made.backup ? "backup " : "",
        made.sources ? "sources " : "", evidence_letter(inst.users.evidence),
        static_cast<int>(inst.users.undecided), inst.users.as_old.users,
        inst.users.as_old.records, inst.users.as_previous.users,
        inst.users.as_previous.records);
  }
  for (bool old : {true, false}) {
    // Each guard gets a newly opened stream and its own recognition, so the first verdict cannot
    // influence the second.
    InStream in;
    EXPECT_TRUE(in.open("USERS.ZEM"));
    const Installation inst = recognise(in, old ? old_made : previous_made);
    (old ? v.old_runs : v.previous_runs) =
        may_upgrade(inst, old ? layout::kOld : layout::kPrevious);
  }
  return v;
}

struct Figures {
  std::string kind;
  // Each installation counted in made goes into exactly one of the other three, so made = refused
  // + right + wrong.
  long made = 0, refused = 0, right = 0, wrong = 0;
  bool plain = true;
};

// Random installations of every kind, each held against what it was made
// as: no program may run on a file that is not of its layout, and a plain
// installation is refused in at most one of a thousand.
TEST(Recognition, RandomInstallationsOfEveryKind) {
  Scratch s;
  InDir here(s.dir());
  Random r(7);
  std::vector<Figures> figures;
  // Finds the figures of a kind or adds them, which keeps the table in the order the kinds first
  // appear. The reference points into the vector, and a later push_back may move its elements, so
  // it must not be kept beyond the next call.
  const auto at = [&](const std::string& kind) -> Figures& {
    for (Figures& f : figures)
      if (f.kind == kind)
        return f;
    figures.push_back({kind});
    return figures.back();
  };
  // ZEM_RANDOM_EACH=1000 measures the rates more closely, at ten times the
  // cost; the sanitizers' build, five times slower, takes a third of the
  // count, the other builds hold the figures.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kDefault = 34;
#else
  constexpr int kDefault = 100;
#endif
  const char* each = std::getenv("ZEM_RANDOM_EACH");
  const int kEach = each != nullptr ? std::atoi(each) : kDefault;
  for (int k = 0; k < kKinds; k++)
    for (int n = 0; n < kEach; n++) {
      const Made made = random_installation(r, k);
      // An empty user file has no layout to be held against. It is left out of made too, so a kind
      // may show fewer than kEach.
      if (made.users.empty())
        continue;
      const Verdicts v = judge(s, made);
      // Upgraded files are told by their use, the rest by their kind.
      const std::string kind = std::string(made.is) == "1.81wb"
                                   ? made.kind.substr(0, made.kind.find(','))
                                   : made.kind;
      Figures& f = at(kind);
      // A single installation that is not plain takes its whole kind out of the limit on refusals
      // below.
      f.plain = f.plain && made.plain;
      f.made++;
      const bool old = std::string(made.is) == "1.0x";
      const bool previous = std::string(made.is) == "1.80wb";
      // For an upgraded file both old and previous are false, so either program running on it is
      // wrong.
      const bool wrong = (v.old_runs && !old) || (v.previous_runs && !previous);
      const bool runs = old ? v.old_runs : previous ? v.previous_runs : false;
      // Tested before runs, so an installation on which both programs go on counts as wrong even
      // though the right one is among them.
      if (wrong) {
        f.wrong++;
        ADD_FAILURE() << made.kind << ": " << made.users.size() << " bytes, "
                      << (made.backup ? "a backup, " : "")
                      << (made.sources ? "sources" : "no sources") << ": "
                      << (v.old_runs ? "oldtocur" : "prvtocur") << " runs";
      } else if (runs || std::string(made.is) == "1.81wb") {
        // For an upgraded file the right outcome is that neither program runs, so its refusal is
        // not counted as refused.
        f.right++;
      } else {
        f.refused++;
      }
    }
  std::printf("%-40s %6s %8s %6s %6s\n", "kind", "made", "refused", "right",
              "wrong");
  for (const Figures& f : figures) {
    std::printf("%-40s %6ld %8ld %6ld %6ld\n", f.kind.c_str(), f.made,
                f.refused, f.right, f.wrong);
    if (f.plain) {
      // Multiplied out to stay in whole numbers. With 100 made, one refusal gives 1000 > 100 and
      // fails, so none is allowed. With 1000 made, one passes and two fail.
      EXPECT_LE(f.refused * 1000, f.made) << f.kind;
    }
  }
}

}  // namespace
