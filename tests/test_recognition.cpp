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
  if (size > 925)
    r[925] = mark;
  if (size == 2048) {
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

TEST(Recognition, TellsTheLayoutByItsEvidence) {
  const Bytes written = rec(2048, '?');
  Bytes used = written;
  used[1500] = 'z';  // ZEM 1.81wb has written a second half
  const struct {
    const char* what;
    Bytes file;
    bool sources;
    const char* layout;  // nullptr: none
    Evidence evidence;
  } cases[] = {
      {"as an upgrade writes it", times(written, 3), false, "1.81wb",
       Evidence::upgraded},
      {"upgraded, a second half written", written + used, true, "1.81wb",
       Evidence::upgraded},
      {"upgraded, a mark at 1949 in one record", rec(2048, '?', '?') + written,
       false, "1.81wb", Evidence::upgraded},
      {"upgraded, one record without the mark", written + rec(2048, 'x'), false,
       "1.80wb", Evidence::length},
      {"1.80wb, an even number of marked records", times(rec(1024, '?'), 4),
       false, "1.80wb", Evidence::marked},
      {"1.80wb, marked, with a trailing piece and sources",
       times(rec(1024, '?'), 3) + "tail", true, "1.80wb", Evidence::marked},
      {"1.80wb, unmarked", times(rec(1024, 'x'), 3), false, "1.80wb",
       Evidence::length},
      {"1.0x of 1024 users beside its sources", times(rec(787, 'x'), 1024),
       true, "1.0x", Evidence::sources},
      {"1.0x of 1024 users alone: both sizes fit", times(rec(787, 'x'), 1024),
       false, "1.80wb", Evidence::guess},
      {"1.0x alone", times(rec(787, 'x'), 3), false, "1.0x", Evidence::length},
      {"no size fits: the smaller piece", Bytes(1000, 'x'), false, "1.0x",
       Evidence::guess},
      {"upgraded by length and marks, but too many records",
       times(written, 32768), false, "1.80wb", Evidence::length},
      {"1.80wb beside the sources of its 1.0x days", times(rec(1024, 'x'), 3),
       true, "1.80wb", Evidence::length},
      {"marks on two records are chance: the sources decide",
       times(rec(1024, '?'), 2) + "tail", true, "1.0x", Evidence::sources},
      {"empty", "", true, nullptr, Evidence::none},
  };
  for (const auto& c : cases) {
    Scratch s;
    s.write("U", c.file);
    InStream in;
    ASSERT_TRUE(in.open(s.path("U").c_str()));
    UserFile f = look_at_user_file(in, c.sources);
    EXPECT_FALSE(f.read_failed) << c.what;
    EXPECT_EQ(f.length, static_cast<std::int64_t>(c.file.size())) << c.what;
    EXPECT_STREQ(f.layout ? f.layout->name : nullptr, c.layout) << c.what;
    EXPECT_EQ(f.evidence, c.evidence) << c.what;
  }
}

TEST(Recognition, TellsWhereTheSwapStands) {
  const Bytes users = times(rec(787, 'x'), 2);
  const Bytes upgraded = times(rec(2048, '?'), 2);
  const struct {
    const char* what;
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
    InDir here(s.dir());
    if (c.zem)
      s.write("USERS.ZEM", *c.zem);
    if (c.zem_dir)
      s.make_dir("USERS.ZEM");
    if (c.old_)
      s.write("USERS.OLD", *c.old_);
    if (c.fresh)
      s.write("USERS.NEW", *c.fresh);
    InStream in;
    (void)in.open("USERS.ZEM");
    EXPECT_EQ(recognise(in, nullptr).state, c.state) << c.what;
  }
}

TEST(Recognition, AnOutputIsNoneOfTheOtherFiles) {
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

Verdicts judge(const Scratch& s, const Made& made) {
  s.write("USERS.ZEM", made.users);
  if (made.backup)
    s.write("USERS.OLD", *made.backup);
  else
    std::remove(s.path("USERS.OLD").c_str());
  if (made.sources)
    s.write("ACTION.ZEM", "wave\nYou wave.\n%s waves.\n%s waves at %t.\n");
  else
    std::remove(s.path("ACTION.ZEM").c_str());
  static const Conversion* const old_made[] = {&kOldConversion, &kWidening,
                                               nullptr};
  static const Conversion* const previous_made[] = {&kWidening, nullptr};
  Verdicts v;
  if (std::getenv("ZEM_RECOGNITION_DEBUG") != nullptr) {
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
  const auto at = [&](const std::string& kind) -> Figures& {
    for (Figures& f : figures)
      if (f.kind == kind)
        return f;
    figures.push_back({kind});
    return figures.back();
  };
  constexpr int kEach = 100;
  for (int k = 0; k < kKinds; k++)
    for (int n = 0; n < kEach; n++) {
      const Made made = random_installation(r, k);
      if (made.users.empty())
        continue;
      const Verdicts v = judge(s, made);
      // Upgraded files are told by their use, the rest by their kind.
      const std::string kind = std::string(made.is) == "1.81wb"
                                   ? made.kind.substr(0, made.kind.find(','))
                                   : made.kind;
      Figures& f = at(kind);
      f.plain = f.plain && made.plain;
      f.made++;
      const bool old = std::string(made.is) == "1.0x";
      const bool previous = std::string(made.is) == "1.80wb";
      const bool wrong = (v.old_runs && !old) || (v.previous_runs && !previous);
      const bool runs = old ? v.old_runs : previous ? v.previous_runs : false;
      if (wrong) {
        f.wrong++;
        ADD_FAILURE() << made.kind << ": " << made.users.size() << " bytes, "
                      << (made.backup ? "a backup, " : "")
                      << (made.sources ? "sources" : "no sources") << ": "
                      << (v.old_runs ? "oldtocur" : "prvtocur") << " runs";
      } else if (runs || std::string(made.is) == "1.81wb") {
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
      EXPECT_LE(f.refused * 1000, f.made) << f.kind;
    }
  }
}

}  // namespace
