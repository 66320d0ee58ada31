#include <gtest/gtest.h>

#include "harness.h"
#include "os.h"
#include "stream.h"
#include "userfile.h"

namespace {

bool fail_length(os::Op op) { return op == os::Op::length; }

// The length is taken anew before each record: a file that grows past the
// limit, or shrinks, during the run is noticed at the next record.
TEST(UserFile, MeasuresTheFileAnewForEachRecord) {
  Scratch s;
  s.write("U", std::string(3 * 10, 'u') + "xyz");
  InStream in;
  ASSERT_TRUE(in.open(s.path("U").c_str()));
  unsigned char buf[10];
  EXPECT_EQ(count_users(in, 10), UserRead::got);
  EXPECT_EQ(read_user(in, 0, 10, buf), UserRead::got);
  EXPECT_EQ(read_user(in, 2, 10, buf), UserRead::got);
  EXPECT_EQ(read_user(in, 3, 10, buf), UserRead::end);

  s.set_length("U", 20);
  EXPECT_EQ(read_user(in, 2, 10, buf), UserRead::end);

  s.set_length("U", (kMostUsers + 1) * 10);
  EXPECT_EQ(read_user(in, 2, 10, buf), UserRead::too_many);
  EXPECT_EQ(count_users(in, 10), UserRead::too_many);
  s.set_length("U", kMostUsers * 10 + 9);
  EXPECT_EQ(count_users(in, 10), UserRead::got);

  os::set_fault_hook(fail_length);
  EXPECT_EQ(read_user(in, 0, 10, buf), UserRead::failed);
  EXPECT_EQ(count_users(in, 10), UserRead::failed);
  os::set_fault_hook(nullptr);
  EXPECT_TRUE(in.close());
}

}  // namespace
