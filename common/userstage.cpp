#include "userstage.h"

#include "guard.h"
#include "message.h"
#include "names.h"
#include "observer.h"
#include "os.h"
#include "progress.h"
#include "recognition.h"
#include "stream.h"

// The verdict on record i, from the file's length as it is now.
static UserRead record_in_file(InStream& in, long i, std::size_t size) {
  std::int64_t len;
  if (!in.length(&len))
    return UserRead::failed;
  std::int64_t records = len / static_cast<std::int64_t>(size);
  if (records > kMostUsers)
    return UserRead::too_many;
  return i < records ? UserRead::got : UserRead::end;
}

UserRead check_user_count(InStream& in, std::size_t size) {
  UserRead r = record_in_file(in, 0, size);
  return r == UserRead::end ? UserRead::got : r;
}

UserRead read_user(InStream& in, long i, std::size_t size, unsigned char* buf) {
  UserRead r = record_in_file(in, i, size);
  if (r != UserRead::got)
    return r;
  std::size_t got;
  if (!in.seek(static_cast<std::uint32_t>(i * static_cast<long>(size))) ||
      !in.read(buf, size, &got))
    return UserRead::failed;
  if (got != size) {
    in.note(msg::kWhyShorter);
    return UserRead::failed;
  }
  return UserRead::got;
}

void remove_users_new(OutStream& out, os::Handle written) {
  out.discard();
  (void)os::remove_pinned(names::kUsersNew, written);
}

static void say_read_failure(const UserConversion& c, const InStream& in,
                             UserRead r) {
  if (r == UserRead::too_many)
    say(c.bang, msg::kTooManyUsers, kMostUsers);
  else
    say_failed(c.bang, msg::kCantReadUsers, names::kUsers, in.failure());
}

static UserStage give_up(const UserConversion& c, const InStream& in,
                         OutStream& out, os::Handle written, UserRead r) {
  say_read_failure(c, in, r);
  remove_users_new(out, written);
  return UserStage::failed;
}

static UserStage cant_write(const UserConversion& c, OutStream& out,
                            os::Handle written) {
  say_failed(c.bang, msg::kCantWriteUsersNew, names::kUsersNew, out.failure());
  remove_users_new(out, written);
  return UserStage::failed;
}

// Every record in turn, each judged by the file's length as it is just
// before it (taken anew, unless the watch tells that nothing has changed).
static UserStage convert_all(const UserConversion& c, InStream& in,
                             OutStream& out, os::Handle written) {
  long n = 0, i = 0;
  Observer* heard = observer();
  for (;; i++) {
    UserRead r = read_user(in, i, c.record_size, c.record);
    if (r == UserRead::end)
      break;
    if (r != UserRead::got)
      return give_up(c, in, out, written, r);
    if (heard != nullptr)
      heard->user_read(i);
    if (!c.convert(c.record, *c.current)) {
      if (heard != nullptr)
        heard->user_dropped(i, c.record);
      continue;
    }
    if (!c.current->write(out, static_cast<std::int16_t>(n)))
      return cant_write(c, out, written);
    ++n;
    progress_step(c.counter_shows_index ? i : n);
  }
  // The bytes after the last whole record, as the file ends now.
  std::int64_t length = 0;
  if (heard != nullptr)
    (void)in.length(&length);
  // The users stay the installation's own: after the swap its account
  // must still be able to write them.
  if (!out.copy_mode(in))
    return cant_write(c, out, written);
  if (!in.close())
    return give_up(c, in, out, written, UserRead::failed);
  if (!out.finish())
    return cant_write(c, out, written);
  if (heard != nullptr)
    heard->users_done(
        i, n,
        static_cast<long>(length % static_cast<std::int64_t>(c.record_size)));
  progress_end(n, msg::kUsersSummary);
  return UserStage::converted;
}

UserStage run_user_stage(const UserConversion& c, InStream& in,
                         UserFiles* files, const Guarded& guarded) {
  if (c.start_before_open)
    progress_start(c.start_line);
  if (!in.is_open()) {
    say_failed(c.bang, msg::kCantOpenUsers, names::kUsers, in.failure());
    return UserStage::failed;
  }
  // Watched before the first length is taken, so that the watch covers it.
  (void)in.watch();
  // The file may have changed in place while the question waited, and its
  // first bytes are still in the stream from the guard's look: the users
  // are converted as the file is now, and only if the guard would still
  // take it for what it took it for.
  in.drop();
  if (guarded.own != nullptr &&
      !guard_accepts(c.bang, *guarded.own, in, guarded.told,
                     guarded.conversions))
    return UserStage::failed;
  // Refused before USERS.NEW exists, so that nothing changes.
  UserRead count = check_user_count(in, c.record_size);
  if (count != UserRead::got) {
    say_read_failure(c, in, count);
    return UserStage::failed;
  }
  // Pinned while the name surely leads to it: the swap takes the two files
  // as the stage knew them, not whatever has their names by then.
  files->read = os::pin(in.handle(), names::kUsers);
  OutStream out;
  // USERS.NEW must be none of the other files, whatever link leads there.
  if (!out.open(names::kUsersNew, others_than(names::kUsersNew))) {
    say_failed(c.bang, msg::kCantOpenUsersNew, names::kUsersNew, out.failure());
    return UserStage::failed;
  }
  files->written = os::pin(out.handle(), names::kUsersNew);
  if (!c.start_before_open)
    progress_start(c.start_line);
  return convert_all(c, in, out, files->written);
}
