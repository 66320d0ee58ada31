#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kill.h"
#include "os.h"
#include "os_backend.h"
#include "scratch.h"
#include "seam.h"

namespace {

// Drops the created flag, which no test here looks at; kNoFile alone tells a refusal.
os::Handle open_write(const char* name) {
  bool created;
  return os::open_write(name, &created);
}

// A directory holding one of each kind of name.
struct Names : Scratch {
  // False too where making the link failed; DANGLING is then an empty plain file, and the check
  // that needs a link is skipped.
  bool links;  // the system has symbolic links
  Names() {
    write("FILE", "data");
    write("RO", "kept");
    make_read_only("RO");
    make_dir("DIR");
    // A link that leads nowhere is no name at all where links are hidden.
    links = !hides_links() && make_symlink("NOWHERE", path("DANGLING"));
    if (!links)
      write("DANGLING", "");  // the name present all the same
  }
};

TEST(Platform, ExistsForAnyKindOfName) {
  Names n;
  InDir in(n.dir());
  for (const char* name : {"FILE", "RO", "DIR", "DANGLING"})
    EXPECT_TRUE(os::exists(name)) << name;
  EXPECT_FALSE(os::exists("ABSENT"));
  // A path through a file is absent; a name the system cannot look up
  // may be there, and counts so.
  EXPECT_FALSE(os::exists("FILE/ABSENT"));
  EXPECT_TRUE(os::exists(unlookable_name().c_str()));
  if (names_match_case()) {
    EXPECT_FALSE(os::exists("file"));
  }
}

TEST(Platform, OpensOnlyWhatMsDosWould) {
  Names n;
  InDir in(n.dir());
  EXPECT_EQ(os::open_read("DIR"), os::kNoFile);
  EXPECT_EQ(os::open_read("ABSENT"), os::kNoFile);
  EXPECT_EQ(open_write("DIR"), os::kNoFile);
  EXPECT_EQ(open_write("RO"), os::kNoFile);
  // The refusal has to come before the file is cut to zero length.
  EXPECT_EQ(n.read("RO"), "kept");
  if (n.links) {
    EXPECT_EQ(open_write("DANGLING"), os::kNoFile);
  }
  // An open for writing that followed the link would have created its target.
  EXPECT_FALSE(n.has("NOWHERE"));

  os::Handle h = open_write("FILE");
  ASSERT_NE(h, os::kNoFile);
  EXPECT_TRUE(os::close(h));
  EXPECT_EQ(n.read("FILE"), "");  // cut to zero length
}

TEST(Platform, RemoveRefusesReadOnlyFilesAndDirectories) {
  Names n;
  InDir in(n.dir());
  EXPECT_FALSE(os::remove("RO"));
  EXPECT_FALSE(os::remove("DIR"));
  EXPECT_FALSE(os::remove("ABSENT"));
  EXPECT_TRUE(os::remove("FILE"));
  EXPECT_TRUE(os::remove("DANGLING"));
  EXPECT_EQ(n.names(), (std::vector<std::string>{"DIR", "RO"}));
}

// The older backup is deleted only where it is none of the pinned files,
// under any link, and nothing is left behind under the name it passes
// through; a read-only file stays and is no pinned one.
TEST(Platform, ADeletionSparesThePinnedFiles) {
  for (bool fallback : {false, true}) {
    Scratch s;
    InDir in(s.dir());
    s.write("ZEM", "users");
    os::Handle h = os::open_read("ZEM");
    ASSERT_NE(h, os::kNoFile);
    const os::Handle pins[] = {os::pin(h, "ZEM"), os::kNoFile};
    ASSERT_NE(pins[0], os::kNoFile);
    std::filesystem::create_hard_link("ZEM", "HARD");
    const bool soft = !hides_links() && make_symlink("ZEM", s.path("SOFT"));
    s.write("RO", "kept");
    s.make_read_only("RO");
    s.write("OTHER", "older backup");
    os::force_rename_fallback(fallback);
    const struct {
      const char* name;
      bool removed, pinned;
    } cases[] = {{"HARD", false, true},
                 {"SOFT", false, true},
                 {"RO", false, false},
                 {"OTHER", true, false},
                 {"ABSENT", false, false}};
    for (const auto& c : cases) {
      if (std::string(c.name) == "SOFT" && !soft)
        continue;
      os::Kept kept;
      EXPECT_EQ(os::remove_unpinned(c.name, pins, 2, &kept), c.removed)
          << c.name;
      EXPECT_EQ(kept.pinned, c.pinned) << c.name;
      EXPECT_EQ(kept.aside, "") << c.name;
      EXPECT_EQ(s.has(c.name), !c.removed && std::string(c.name) != "ABSENT")
          << c.name;
    }
    os::force_rename_fallback(false);
    std::vector<std::string> left = {"HARD", "RO", "ZEM"};
    if (soft)
      left.insert(left.begin() + 2, "SOFT");
    EXPECT_EQ(s.names(), left);
    EXPECT_EQ(s.read("ZEM"), "users");
    os::unpin(pins[0]);
    EXPECT_TRUE(os::close(h));
  }
}

// Through the system's own rename that refuses to replace, and through
// the way taken on filesystems that have none.
TEST(Platform, RenameNeverReplaces) {
  // Each pass needs fresh files, as the last renames move FILE and RO away.
  for (bool fallback : {false, true}) {
    Names n;
    InDir in(n.dir());
    os::force_rename_fallback(fallback);
    // FILE onto itself is refused as well: its name is taken like the others.
    for (const char* taken : {"RO", "DIR", "DANGLING", "FILE"})
      EXPECT_FALSE(os::rename_noreplace("FILE", taken))
          << taken << (fallback ? ", the fallback" : "");
    EXPECT_FALSE(os::rename_noreplace("ABSENT", "NEW"));
    EXPECT_EQ(n.read("FILE"), "data");
    EXPECT_EQ(n.read("RO"), "kept");
    EXPECT_TRUE(os::rename_noreplace("FILE", "NEW"));
    EXPECT_TRUE(os::rename_noreplace("RO", "RO2"));  // read-only may move
    // Turned off before the checks, so that later tests get the system's own rename again.
    os::force_rename_fallback(false);
    EXPECT_EQ(n.read("NEW"), "data");
    EXPECT_FALSE(n.has("FILE"));
    EXPECT_EQ(n.read("RO2"), "kept");
    EXPECT_FALSE(n.has("RO"));
    // FILE has moved to NEW by now, so sync_dir must succeed from a name that no longer exists,
    // needing it only to find the directory.
    EXPECT_TRUE(os::sync_dir("FILE"));
  }
}

// A member left unset would be reached as a null pointer by the first
// run that asks for it; the view takes the account's rights from the
// system itself.
TEST(Platform, EveryTableSetsEveryService) {
  const struct {
    const char* what;
    const os::Backend& table;
  } tables[] = {{"system", os::system_backend()},
                {"view", os::view_backend()},
                {"faults", os::with_faults(os::system_backend())}};
  for (const auto& t : tables) {
#define ZEM_EXPECT_SET(result, name, parameters) \
  EXPECT_NE(t.table.name, nullptr) << t.what << " " #name;
    ZEM_BACKEND(ZEM_EXPECT_SET)
#undef ZEM_EXPECT_SET
  }
  EXPECT_EQ(os::view_backend().run_as, os::system_backend().run_as);
  EXPECT_EQ(os::view_backend().act_as, os::system_backend().act_as);
}

os::Op failing;
int fail_one(os::Op op) { return op == failing ? EIO : 0; }

TEST(Platform, TheSeamFailsEachService) {
  Names n;
  InDir in(n.dir());
  os::Handle h = open_write("FILE");
  ASSERT_NE(h, os::kNoFile);
  os::Handle ro = os::open_read("RO");
  ASSERT_NE(ro, os::kNoFile);
  char c;
  std::int64_t len;
  auto call = [&](os::Op op) {
    switch (op) {
      case os::Op::open:
        return os::open_read("RO") != os::kNoFile;
      case os::Op::read:
        return os::read(h, &c, 1) >= 0;
      case os::Op::write:
        return os::write(h, "x", 1);
      case os::Op::seek:
        return os::seek(h, 0);
      case os::Op::length:
        return os::length(h, &len);
      case os::Op::sync:
        return os::sync(h);
      case os::Op::remove:
        return os::remove("DANGLING");
      case os::Op::rename:
        return os::rename_noreplace("DIR", "DIR2");
      case os::Op::dirsync:
        return os::sync_dir("FILE");
      case os::Op::mode:
        return os::copy_mode(h, h);
      case os::Op::lock:
        return os::lock_directory() == os::Lock::held;
      case os::Op::watch:
        return os::watch(ro);
      case os::Op::exists:
        return !os::exists("ABSENT");
      case os::Op::rights: {
        // Planted, the fault ends it before any right is given up.
        os::RunAs who{};
        who.as_owner = true;
        who.stop = os::RunAs::Stop::none;
        return os::act_as(who);
      }
      case os::Op::pin: {
        os::Handle p = os::pin(ro, "RO");
        os::unpin(p);
        return p != os::kNoFile;
      }
      case os::Op::close:
        return true;  // below, as it ends the handle
    }
    return false;
  };
  for (int i = 0; i < os::kOpCount; i++) {
    failing = static_cast<os::Op>(i);
    if (failing == os::Op::close || failing == os::Op::read)
      continue;
    os::set_fault_hook(fail_one);
    EXPECT_FALSE(call(failing)) << os::op_name(failing);
    os::set_fault_hook(nullptr);
  }
  failing = os::Op::close;
  os::set_fault_hook(fail_one);
  EXPECT_FALSE(os::close(h));
  os::set_fault_hook(nullptr);
  EXPECT_TRUE(os::close(ro));
  EXPECT_TRUE(n.has("DANGLING"));
  EXPECT_TRUE(n.has("DIR"));
}

os::Date fixed() { return {1999, 12, 31}; }

// The watch lets readers be and ends the moment a writer comes, without
// keeping the writer waiting for the system's lease-break time.
TEST(Platform, AWatchEndsTheMomentAWriterComes) {
  Scratch s;
  s.write("F", "abc");
  s.write("G", "abc");
  const std::string f = s.path("F");
  os::Handle h = os::open_read(f.c_str());
  ASSERT_NE(h, os::kNoFile);
  ASSERT_EQ(os::watch(h), watches_writers());
  // With no watch to rely on, the file must never be reported as unchanged.
  if (!watches_writers()) {
    EXPECT_FALSE(os::unchanged_since_watch(h));
    EXPECT_TRUE(os::close(h));
    return;
  }
  EXPECT_TRUE(os::unchanged_since_watch(h));
  os::Handle reader = os::open_read(f.c_str());
  EXPECT_TRUE(os::close(reader));
  EXPECT_TRUE(os::unchanged_since_watch(h));

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(resize_elsewhere(f.c_str(), 1));
  // Five seconds is far below the 45 that Linux by default lets a lease holder keep a writer
  // waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(os::unchanged_since_watch(h));

  {  // a file open for writing cannot be watched
    // Appending opens for writing without cutting the file; the stream closes at the end of the
    // block, which lets the next watch succeed.
    std::ofstream writer(f, std::ios::app);
    EXPECT_FALSE(os::watch(h));
  }
  EXPECT_TRUE(os::watch(h));
  os::Handle g = os::open_read(s.path("G").c_str());
  EXPECT_TRUE(os::watch(g));  // a new watch ends the last
  EXPECT_FALSE(os::unchanged_since_watch(h));
  EXPECT_TRUE(os::unchanged_since_watch(g));
  EXPECT_TRUE(os::close(g));
  // Closing a watched handle ends its watch, although nobody wrote to G.
  EXPECT_FALSE(os::unchanged_since_watch(g));
  EXPECT_TRUE(os::close(h));
}

TEST(Platform, TheClockCanBeSet) {
  // The date is taken while the hook is set and compared after it is gone; the last check then
  // shows that the real clock is back.
  os::set_clock_hook(fixed);
  os::Date d = os::today();
  os::set_clock_hook(nullptr);
  EXPECT_EQ(d.year, 1999);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 31);
  EXPECT_GE(os::today().year, 2026);
}

}  // namespace
