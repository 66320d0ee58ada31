// The filesystems old installations live on, made in images and mounted
// for real: FAT32 through fusefat, exFAT through exfat-fuse, NTFS through
// ntfs-3g, and a small ext4 that runs out of blocks. Each program runs on
// each, and the outcome is held against the same run on the build tree's
// own filesystem, byte for byte; a second run is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "harness.h"
#include "installation.h"
#include "mounted.h"
#include "os.h"

namespace {

namespace fs = std::filesystem;

// The installation in the folder sub of s (a mount point, or "").
void install(bool old, const Scratch& s, const std::string& sub,
             const Bytes& users) {
  const std::string at = sub.empty() ? "" : sub + "/";
  if (old) {
    s.write(at + "ACTION.ZEM", kTwoActions);
    s.write(at + "TALKTYPE.ZEM", kOneTalkType);
  }
  s.write(at + "USERS.ZEM", users);
}

const char* exe(bool old) {
  return old ? OLDTOCUR_PROBE_EXE : PRVTOCUR_PROBE_EXE;
}

TEST(Filesystems, EachProgramCompletesAndASecondRunIsRefused) {
  static const std::string why = cannot_mount_here();
  if (!why.empty())
    GTEST_SKIP() << why;
  for (const char* kind : {"fat", "exfat", "ntfs"}) {
    Scratch s;
    Mounted m(s, kind, 32);
    ASSERT_TRUE(m.ok()) << kind << " cannot be made or mounted";
    for (bool old : {true, false}) {
      const Bytes users = old ? old_users(200) : previous_users(200, 'x');
      const std::string sub = std::string(kind) + (old ? "/old" : "/prv");
      const std::string dir = s.path(sub);
      fs::create_directory(dir);
      install(old, s, sub, users);
      Scratch here;
      install(old, here, "", users);
      const std::string what =
          std::string(kind) + (old ? " oldtocur" : " prvtocur");

      Outcome plan =
          run_program(ZEMDUMP_EXE, dir, {.args = {"--plan", "--json", dir}});
      EXPECT_NE(plan.out.find("\"blockers\":[]"), std::string::npos)
          << what << plan.out;
      Outcome r = run_program(exe(old), dir, {.env = {kProbeDate}});
      Outcome want = run_program(exe(old), here.dir(), {.env = {kProbeDate}});
      EXPECT_EQ(r.status, 0) << what << visible(r.out) << r.err;
      EXPECT_EQ(visible(r.out), visible(want.out)) << what;
      for (const char* name :
           {"USERS.ZEM", "USERS.OLD", "ACTIONS.ZEM", "USERS.NEW"})
        EXPECT_EQ(s.read(sub + "/" + name), here.read(name))
            << what << " " << name;
      if (old) {
        Outcome check =
            run_program(ZEMDUMP_EXE, dir, {.args = {"--check", "USERS.ZEM"}});
        EXPECT_EQ(check.status, 0) << what << check.out;
      }
      Outcome again = run_program(exe(old), dir, {.env = {kProbeDate}});
      EXPECT_EQ(again.status, 1) << what;
      EXPECT_NE(again.out.find("USERS.ZEM is already a ZEM v1.81wb user file"),
                std::string::npos)
          << what;
      EXPECT_EQ(s.read(sub + "/USERS.ZEM"), here.read("USERS.ZEM")) << what;
    }
  }
}

// The watch is taken only where every writer passes through this system:
// on the kernel's own ext4, not through FUSE, whose daemon (or, for sshfs,
// another machine) can change a file without the kernel knowing.
TEST(Filesystems, OnlyAFilesystemThisSystemAloneWritesIsWatched) {
  static const std::string why = cannot_mount_here();
  if (!why.empty())
    GTEST_SKIP() << why;
  for (const char* kind : {"fat", "exfat", "ntfs", "ext4"}) {
    Scratch s;
    Mounted m(s, kind, 32);
    ASSERT_TRUE(m.ok()) << kind << " cannot be made or mounted";
    const std::string file = m.dir() + "/USERS.ZEM";
    install(false, s, kind, previous_users(2, 'x'));
    os::Handle h = os::open_read(file.c_str());
    ASSERT_NE(h, os::kNoFile) << kind;
    EXPECT_EQ(os::watch(h), std::string(kind) == "ext4") << kind;
    EXPECT_TRUE(os::close(h)) << kind;
  }
}

// A FUSE daemon decides a step by rules of its own, which no mode tells:
// the plan says that the system may refuse what it cannot foresee, there
// and not on the kernel's own ext4, and its blockers stay none.
TEST(Filesystems, ThePlanNotesWhatAFuseFilesystemMayRefuse) {
  static const std::string why = cannot_mount_here();
  if (!why.empty())
    GTEST_SKIP() << why;
  for (const char* kind : {"fat", "ext4"}) {
    Scratch s;
    Mounted m(s, kind, 32);
    ASSERT_TRUE(m.ok()) << kind << " cannot be made or mounted";
    install(false, s, kind, previous_users(2, 'x'));
    Outcome plan = run_program(ZEMDUMP_EXE, m.dir(),
                               {.args = {"--plan", "--json", m.dir()}});
    EXPECT_EQ(plan.status, 0) << kind << plan.out;
    const std::size_t from = plan.out.find(",\"blockers\":");
    const std::size_t to = plan.out.find(",\"problems\":", from);
    ASSERT_NE(to, std::string::npos) << kind << plan.out;
    // fusefat counts no blocks: the free space cannot be told either.
    const std::string fuse_notes =
        ",\"the free space cannot be told\",\"the system may refuse a step "
        "here that the plan cannot foresee\"";
    EXPECT_EQ(plan.out.substr(from, to - from),
              ",\"blockers\":[],\"notes\":[\"oldtocur will refuse it: "
              "\\\"USERS.ZEM is a ZEM v1.80wb user file (d: its length is "
              "whole 1024-byte records only): run PRVTOCUR!!\\\"\"" +
                  (std::string(kind) == "fat" ? fuse_notes : "") + "]")
        << kind;
  }
}

// A filesystem that runs out of blocks: a 24 MiB ext4 and a 9 MiB user
// file, whose conversion needs more than is free. The plan names it, the
// run stops on it, and the users are whole, with no USERS.NEW left.
TEST(Filesystems, ARealFullDiskLosesNothing) {
  static const std::string why = cannot_mount_here();
  if (!why.empty())
    GTEST_SKIP() << why;
  for (bool old : {true, false}) {
    Scratch s;
    Mounted m(s, "ext4", 24);
    ASSERT_TRUE(m.ok()) << "ext4 cannot be made or mounted";
    const long n = old ? 9L * 1024 * 1024 / 787 : 9L * 1024;
    const Bytes users = old ? old_users(n) : previous_users(n, 'x');
    install(old, s, "ext4", users);
    Outcome plan = run_program(ZEMDUMP_EXE, m.dir(),
                               {.args = {"--plan", "--json", m.dir()}});
    // The run in the plan stops on the same full disk.
    EXPECT_NE(plan.out.find(old ? "\"\\\"Can't write USERS.NEW!!\\\": the "
                                  "disk is full"
                                : "\"\\\"Can't write USERS.NEW!\\\": the "
                                  "disk is full"),
              std::string::npos)
        << plan.out;
    Outcome r = run_program(exe(old), m.dir(), {.env = {kProbeDate}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find(old ? "Can't write USERS.NEW!!" : "Can't write USERS.NEW!"),
        std::string::npos)
        << visible(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0));
    EXPECT_EQ(s.read("ext4/USERS.ZEM"), users);
    EXPECT_FALSE(fs::exists(m.dir() + "/USERS.NEW"));
    EXPECT_FALSE(fs::exists(m.dir() + "/USERS.OLD"));
  }
}

}  // namespace
