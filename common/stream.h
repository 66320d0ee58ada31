// Buffered raw-byte streams over the platform layer's files. Positioning to
// where the stream already stands costs no system call, so a loop that
// reads or writes records in order touches the system only to fill or
// drain the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os.h"

class InStream {
 public:
  InStream();
  ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // False when the file cannot be opened for reading.
  bool open(const char* name);
  // The same, leaving the file's access time as it was where the system
  // allows (os::open_read_untouched).
  bool open_untouched(const char* name);
  bool is_open() const { return h_ != os::kNoFile; }
  os::Handle handle() const { return h_; }

  // Reads up to size bytes into buf and stores the count in *got, which is
  // less than size only at the end of the file. False on a read error.
  bool read(void* buf, std::size_t size, std::size_t* got);

  // Reads one byte: 0-255, kEnd at the end of the file, kError on error.
  static constexpr int kEnd = -1;
  static constexpr int kError = -2;
  int get() {
    if (cur_ < len_)
      return buf_[cur_++];
    return get_slow();
  }

  // Moves to offset bytes from the start. Never fails itself: outside the
  // buffer the system is positioned at the next read, which reports a
  // failure.
  bool seek(std::uint32_t offset);

  // The file's current length in bytes. False on error.
  bool length(std::int64_t* len);

  // Forgets the bytes read ahead: the next read takes them from the file
  // as it is then, from where the stream stands.
  void drop();

  // From now until close, length asks the system only when a process may
  // have changed the file since it last asked (see os::watch). False when
  // the system cannot tell; every length is then asked for, as before.
  bool watch();

  // Closes the file. False when the system reports an error.
  bool close();

  // Why the last of its calls that failed failed (its open among them).
  const os::Failure& failure() const { return failure_; }
  // Keeps why, a reason of the run's own, as the last failure.
  void note(const char* why) { failure_ = os::Failure{0, 0, why}; }

 private:
  bool opened();
  bool failed();
  int get_slow();
  bool fill();

  os::Handle h_ = os::kNoFile;
  std::unique_ptr<unsigned char[]> buf_;
  std::uint64_t start_ = 0;  // file offset of buf_[0]
  std::size_t len_ = 0;      // bytes valid in buf_
  std::size_t cur_ = 0;      // next byte to hand out
  bool moved_ = false;       // the system's position is not start_ + len_
  bool known_ = false;       // length_ was taken under os::watch
  std::int64_t length_ = 0;
  os::Failure failure_;
};

class OutStream {
 public:
  OutStream();
  // A stream still open here is flushed and closed, as at program end.
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Creates name or cuts it to zero length. False when it cannot be opened,
  // or when it is the file that a name of others leads to (see
  // os::open_write).
  bool open(const char* name, const char* const* others = nullptr);
  // Creates name as a new file; false when anything has that name already
  // (see os::create_new).
  bool create(const char* name);
  bool is_open() const { return h_ != os::kNoFile; }
  os::Handle handle() const { return h_; }
  // True when open or create made the file.
  bool created() const { return created_; }

  // Gives the file the permission bits and group of from (see
  // os::copy_mode). False, and the stream failed, when it cannot.
  bool copy_mode(const InStream& from);
  // The same with the mode want (see os::give_mode).
  bool give_mode(const os::FileMode& want);

  // Appends size bytes. False once any write of this stream has failed.
  bool write(const void* buf, std::size_t size);

  // Moves to offset bytes from the start. False on error.
  bool seek(std::uint32_t offset);

  // Flushes, syncs to stable storage and closes. False when any of these,
  // or any earlier write, failed; the file is closed either way.
  bool finish();

  // Closes without flushing what is still buffered, for a file that is to
  // be removed.
  void discard();

  // Why the first of its calls that failed failed (its open among them).
  const os::Failure& failure() const { return failure_; }

 private:
  bool drain();
  bool fail();

  os::Handle h_ = os::kNoFile;
  std::unique_ptr<unsigned char[]> buf_;
  std::uint64_t pos_ = 0;  // file offset of buf_[0]
  std::size_t used_ = 0;   // bytes waiting in buf_
  bool failed_ = false;
  bool created_ = false;
  os::Failure failure_;
};
