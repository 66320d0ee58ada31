#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "kill.h"
#include "layout.h"
#include "os.h"
#include "scratch.h"
#include "seam.h"
#include "stream.h"
#include "userstage.h"

namespace {

using namespace std::string_literals;

int fail_length(os::Op op) { return op == os::Op::length ? EIO : 0; }

// Each record is judged by the file's length as it is just before it: a
// file that another process makes grow past the limit, or shrink, between
// two records is noticed at the next one, with the watch as without it.
TEST(UserFile, JudgesEachRecordByTheLengthAsItIsNow) {
  const struct {
    const char* what;
    std::uint64_t to;  // the length another process gives the file
    long record;       // the record read next
    UserRead read;     // what reading it gives
    UserRead count;    // what counting the users then gives
  } cases[] = {
      {"shrinks", 20, 2, UserRead::end, UserRead::got},
      {"shrinks into a record", 25, 1, UserRead::got, UserRead::got},
      {"grows", 50, 3, UserRead::got, UserRead::got},
      {"grows to the limit", kMostUsers * 10 + 9, 3, UserRead::got,
       UserRead::got},
      {"grows past the limit", (kMostUsers + 1) * 10, 3, UserRead::too_many,
       UserRead::too_many},
  };
  for (bool watched : {false, true}) {
    for (const auto& c : cases) {
      std::string what = c.what + (watched ? " (watched)"s : ""s);
      Scratch s;
      s.write("U", std::string(3 * 10, 'u') + "xyz");
      InStream in;
      ASSERT_TRUE(in.open(s.path("U").c_str()));
      if (watched) {
        EXPECT_EQ(in.watch(), watches_writers());
      }
      unsigned char buf[10];
      EXPECT_EQ(check_user_count(in, 10), UserRead::got) << what;
      EXPECT_EQ(read_user(in, 0, 10, buf), UserRead::got) << what;
      EXPECT_EQ(read_user(in, 1, 10, buf), UserRead::got) << what;
      EXPECT_EQ(read_user(in, 3, 10, buf), UserRead::end) << what;
      ASSERT_TRUE(resize_elsewhere(s.path("U").c_str(), c.to));
      EXPECT_EQ(read_user(in, c.record, 10, buf), c.read) << what;
      EXPECT_EQ(check_user_count(in, 10), c.count) << what;
      EXPECT_TRUE(in.close());
    }
  }
}

// A length that cannot be had fails the record, and under the watch the
// first length, which every later one relies on, is the one asked for.
TEST(UserFile, AFailedLengthFailsTheRecord) {
  for (bool watched : {false, true}) {
    Scratch s;
    s.write("U", std::string(3 * 10, 'u'));
    InStream in;
    ASSERT_TRUE(in.open(s.path("U").c_str()));
    if (watched)
      (void)in.watch();
    unsigned char buf[10];
    os::set_fault_hook(fail_length);
    EXPECT_EQ(read_user(in, 0, 10, buf), UserRead::failed);
    EXPECT_EQ(check_user_count(in, 10), UserRead::failed);
    os::set_fault_hook(nullptr);
    EXPECT_EQ(read_user(in, 0, 10, buf), UserRead::got);
    EXPECT_TRUE(in.close());
  }
}

// A conversion of 4-byte records: "-" first drops the user, anything else
// is carried into the first bytes of the current record.
unsigned char fake_in[4];
CurrentRecord fake_out;
bool fake_convert(const unsigned char* in, CurrentRecord& rec) {
  if (in[0] == '-')
    return false;
  rec.clear();
  rec.put(0, in, 4);
  return true;
}

UserConversion row(bool start_before_open, bool index) {
  return {4,     fake_in,           &fake_out, fake_convert,
          "S: ", start_before_open, index,     "!?"};
}

std::string steps(std::initializer_list<long> shown) {
  std::string s;
  char buf[32];
  for (long n : shown) {
    std::snprintf(buf, sizeof buf, "\b\b\b\b\b%-5li", n);
    s += buf;
  }
  return s;
}

std::string record(const std::string& text) {
  return text + std::string(2048 - text.size(), '\0');
}

int write_call = 0;
int fail_first_write(os::Op op) {
  return op == os::Op::write && ++write_call == 1 ? EIO : 0;
}
int fail_reads(os::Op op) { return op == os::Op::read ? EIO : 0; }
// USERS.ZEM cut short after its length was taken, before a record is read.
int shrink_before_read(os::Op op) {
  if (op == os::Op::read)
    std::filesystem::resize_file("USERS.ZEM", 2);
  return 0;
}

struct StageCase {
  const char* name;
  std::optional<std::string> users;  // USERS.ZEM
  bool new_is_dir;                   // USERS.NEW cannot be opened
  UserConversion c;
  os::FaultHook hook;
  UserStage result;
  std::string out;        // the console
  std::string users_new;  // or "<absent>"
};

TEST(UserStageDriver, RunsEachBranchAsTheRowSays) {
  const std::string many(4 * (kMostUsers + 1), 'x');
  const StageCase cases[] = {
      {"counts the users written, start line first", "ab1\0-xxxcd2\0ef"s, false,
       row(true, false), nullptr, UserStage::converted,
       "S: 0    " + steps({1, 2}) + "\b\b\b\b\b2 Users Converted.\n\n",
       record("ab1") + record("cd2")},
      {"shows the index, start line once the files are open", "ab1\0cd2\0"s,
       false, row(false, true), nullptr, UserStage::converted,
       "S: 0    " + steps({0, 1}) + "\b\b\b\b\b2 Users Converted.\n\n",
       record("ab1") + record("cd2")},
      {"no USERS.ZEM, start line first", std::nullopt, false, row(true, false),
       nullptr, UserStage::failed, "S: 0    \nCan't open USERS.ZEM!?\n\n",
       "<absent>"},
      {"no USERS.ZEM, start line later", std::nullopt, false, row(false, true),
       nullptr, UserStage::failed, "\nCan't open USERS.ZEM!?\n\n", "<absent>"},
      {"USERS.NEW cannot be opened", "ab1\0"s, true, row(false, true), nullptr,
       UserStage::failed, "\nCan't open USERS.NEW!?\n\n", ""},
      {"too many users", many, false, row(true, false), nullptr,
       UserStage::failed,
       "S: 0    \nUSERS.ZEM holds more than 32767 users!?\n\n", "<absent>"},
      {"a failed read", "ab1\0"s, false, row(true, false), fail_reads,
       UserStage::failed, "S: 0    \nCan't read USERS.ZEM!?\n\n", "<absent>"},
      {"a file cut short before a record is read", "ab1\0cd2\0"s, false,
       row(true, false), shrink_before_read, UserStage::failed,
       "S: 0    \nCan't read USERS.ZEM!?\n\n", "<absent>"},
      {"a failed write", "ab1\0"s, false, row(true, false), fail_first_write,
       UserStage::failed,
       "S: 0    " + steps({1}) + "\nCan't write USERS.NEW!?\n\n", "<absent>"},
  };
  for (const auto& c : cases) {
    Scratch s;
    InDir in(s.dir());
    if (c.users)
      s.write("USERS.ZEM", *c.users);
    if (c.new_is_dir)
      s.make_dir("USERS.NEW");
    write_call = 0;
    testing::internal::CaptureStdout();
    os::set_fault_hook(c.hook);
    InStream users;
    (void)users.open("USERS.ZEM");
    UserFiles files;
    UserStage r = run_user_stage(c.c, users, &files, {});
    os::set_fault_hook(nullptr);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(out, c.out) << c.name << ":\n" << visible(out);
    if (!c.new_is_dir) {
      EXPECT_EQ(s.read("USERS.NEW"), c.users_new) << c.name;
    }
  }
}

// Once it holds USERS.ZEM, the stage looks at it again as the guard did:
// a file that is now an upgraded one is refused before USERS.NEW is made,
// unless the operator named the layout, whose word the look takes too.
TEST(UserStageDriver, LooksAgainAsTheGuardDidAndTakesTheOperatorsWord) {
  const std::string upgraded = record("ab1") + record("cd2");
  std::string marked = upgraded;
  marked[925] = marked[2048 + 925] = '?';
  for (bool told : {false, true}) {
    Scratch s;
    InDir in(s.dir());
    s.write("USERS.ZEM", marked);
    s.write("USERS.OLD", "older");
    testing::internal::CaptureStdout();
    InStream users;
    (void)users.open("USERS.ZEM");
    UserFiles files;
    UserStage r =
        run_user_stage(row(false, true), users, &files, {&layout::kOld, told});
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, told ? UserStage::converted : UserStage::failed) << told;
    if (told) {
      EXPECT_EQ(s.read("USERS.NEW").size(), 2048u * 1024) << told;
    } else {
      EXPECT_EQ(
          out,
          "\nUSERS.ZEM is already a ZEM v1.81wb user file (a: its records "
          "hold the mark at byte 925, not at 1949)!?\n\n");
      EXPECT_FALSE(s.has("USERS.NEW"));
    }
  }
}

}  // namespace
