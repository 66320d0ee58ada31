/*
 * Measures the file anew before each verdict, so a user file that changes length between calls is
 * judged as it stands.
 */
#include "userfile.h"

#include "os.h"
#include "stream.h"

static UserRead users_beyond(InStream& in, long i, std::size_t size) {
  std::int64_t len;
  if (!in.length(&len))
    return UserRead::failed;
  // Division ignores a partial record at the end: 2500 bytes at size 1024 count as 2.
  std::int64_t records = len / static_cast<std::int64_t>(size);
  if (records > kMostUsers)
    return UserRead::too_many;
  return i < records ? UserRead::got : UserRead::end;
}

UserRead count_users(InStream& in, std::size_t size) {
  UserRead r = users_beyond(in, 0, size);
  // An empty file has no record 0, yet its count is in range.
  return r == UserRead::end ? UserRead::got : r;
}

UserRead read_user(InStream& in, long i, std::size_t size, unsigned char* buf) {
  UserRead r = users_beyond(in, i, size);
  if (r != UserRead::got)
    return r;
  std::size_t got;
  if (!in.seek(static_cast<std::uint32_t>(i * static_cast<long>(size))) ||
      !in.read(buf, size, &got) || got != size)
    return UserRead::failed;
  return UserRead::got;
}

void remove_users_new(OutStream& out) {
  out.discard();
  os::remove("USERS.NEW");
}
