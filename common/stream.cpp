/*
 * Reads and writes files through one 64 KB buffer per stream. The reader stands at start_ + cur_
 * and puts off moving the system's position until fill needs bytes. The writer stands at pos_ +
 * used_ and drains when the buffer is full, on a real move and in finish. A writer's first failure
 * sticks until the next open or create, while a reader can be tried again.
 */
#include "stream.h"

#include <cstring>

static constexpr std::size_t kBufferSize = 64 * 1024;

InStream::InStream() : buf_(new unsigned char[kBufferSize]) {}

InStream::~InStream() {
  if (is_open())
    os::close(h_);
}

bool InStream::open(const char* name) {
  h_ = os::open_read(name);
  return opened();
}

bool InStream::open_untouched(const char* name) {
  h_ = os::open_read_untouched(name);
  return opened();
}

// False, keeping why the call that just failed failed.
bool InStream::failed() {
  failure_ = os::last_failure();
  return false;
}

bool InStream::opened() {
  if (!is_open())
    failure_ = os::last_failure();
  start_ = 0;
  len_ = cur_ = 0;
  moved_ = false;
  known_ = false;
  return is_open();
}

// Call it only when the buffered bytes are used up or forgotten, since it discards them. After a
// full first buffer start_ goes from 0 to 65536. True with len_ at 0 means the end of the file.
bool InStream::fill() {
  if (moved_) {
    if (!os::seek(h_, static_cast<std::uint32_t>(start_ + cur_)))
      return failed();
    moved_ = false;
  }
  start_ += cur_;
  len_ = cur_ = 0;
  long n = os::read(h_, buf_.get(), kBufferSize);
  if (n < 0)
    return failed();
  len_ = static_cast<std::size_t>(n);
  return true;
}

int InStream::get_slow() {
  if (!fill())
    return kError;
  if (len_ == 0)
    return kEnd;
  return buf_[cur_++];
}

// On a read error *got is left untouched, though the stream has moved past the bytes already
// copied.
bool InStream::read(void* buf, std::size_t size, std::size_t* got) {
  unsigned char* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < size) {
    if (cur_ == len_) {
      if (!fill())
        return false;
      if (len_ == 0)
        break;
    }
    std::size_t n = len_ - cur_;
    if (n > size - done)
      n = size - done;
    std::memcpy(out + done, buf_.get() + cur_, n);
    cur_ += n;
    done += n;
  }
  *got = done;
  return true;
}

bool InStream::seek(std::uint32_t offset) {
  // The upper bound is included: at start_ + len_ the buffer is merely used up, and the next fill
  // carries on from there.
  if (offset >= start_ && offset <= start_ + len_) {
    cur_ = static_cast<std::size_t>(offset - start_);
    return true;
  }
  // Outside the buffer: the system is positioned at the next fill.
  start_ = offset;
  len_ = cur_ = 0;
  moved_ = true;
  return true;
}

void InStream::drop() {
  start_ += cur_;
  len_ = cur_ = 0;
  // The system stands behind the bytes read ahead, so the next fill must first go back to start_.
  moved_ = true;
}

bool InStream::watch() {
  known_ = false;
  return os::watch(h_);
}

// A length taken under the watch stays true for as long as the watch
// lasts: no process can have opened the file for writing meanwhile.
bool InStream::length(std::int64_t* len) {
  if (known_ && os::unchanged_since_watch(h_)) {
    *len = length_;
    return true;
  }
  known_ = false;
  if (!os::length(h_, len))
    return failed();
  // Asked again after the length is taken, because a writer may have come in between; only an
  // undisturbed length is kept.
  if (os::unchanged_since_watch(h_)) {
    length_ = *len;
    known_ = true;
  }
  return true;
}

bool InStream::close() {
  known_ = false;
  bool ok = os::close(h_) || failed();
  h_ = os::kNoFile;
  return ok;
}

OutStream::OutStream() : buf_(new unsigned char[kBufferSize]) {}

OutStream::~OutStream() {
  if (is_open())
    finish();
}

bool OutStream::open(const char* name, const char* const* others) {
  h_ = os::open_write(name, &created_, others);
  pos_ = 0;
  used_ = 0;
  // Cleared before fail() can run, so that a failed open records its own reason and not an older
  // one.
  failed_ = false;
  return is_open() || fail();
}

bool OutStream::create(const char* name) {
  h_ = os::create_new(name);
  created_ = is_open();
  pos_ = 0;
  used_ = 0;
  failed_ = false;
  return is_open() || fail();
}

// False, and the stream failed, keeping why where it is the first failure.
bool OutStream::fail() {
  if (!failed_)
    failure_ = os::last_failure();
  failed_ = true;
  return false;
}

bool OutStream::drain() {
  if (failed_)
    return false;
  if (used_ > 0 && !os::write(h_, buf_.get(), used_))
    (void)fail();
  pos_ += used_;
  used_ = 0;
  return !failed_;
}

bool OutStream::write(const void* buf, std::size_t size) {
  const unsigned char* in = static_cast<const unsigned char*>(buf);
  while (size > 0) {
    if (failed_)
      return false;
    // A buffer just filled waits until more bytes come: 32 records of 2048 bytes fill it, and the
    // 33rd drains it.
    if (used_ == kBufferSize && !drain())
      return false;
    std::size_t n = kBufferSize - used_;
    if (n > size)
      n = size;
    std::memcpy(buf_.get() + used_, in, n);
    used_ += n;
    in += n;
    size -= n;
  }
  return !failed_;
}

bool OutStream::seek(std::uint32_t offset) {
  if (failed_)
    return false;
  // After one 2048-byte record at 0, a seek to 2048 ends here. Any other offset drains first, as
  // the waiting bytes belong at pos_.
  if (offset == pos_ + used_)
    return true;
  if (!drain())
    return false;
  if (!os::seek(h_, offset))
    return fail();
  pos_ = offset;
  return true;
}

bool OutStream::copy_mode(const InStream& from) {
  if (!failed_ && !os::copy_mode(h_, from.handle()))
    (void)fail();
  return !failed_;
}

bool OutStream::give_mode(const os::FileMode& want) {
  if (!failed_ && !os::give_mode(h_, want))
    (void)fail();
  return !failed_;
}

bool OutStream::finish() {
  bool ok = drain();
  if (ok && !os::sync(h_))
    ok = fail();
  // Closed even after a failed drain or sync, so the handle is not leaked; fail() still keeps the
  // earliest reason.
  if (!os::close(h_))
    ok = fail();
  h_ = os::kNoFile;
  return ok;
}

void OutStream::discard() {
  if (!is_open())
    return;
  os::close(h_);
  // With no handle left, the destructor does not call finish and flush the abandoned bytes.
  h_ = os::kNoFile;
  used_ = 0;
}
