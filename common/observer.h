// What a run meets that a plan of it counts, told by the stages as they
// meet it. Only zemdump installs an observer; a run of the programs has
// none, and a stage with none does nothing more. Each call does nothing
// unless an observer wants it.
#pragma once

#include <cstdint>

class ReadWatcher;

class Observer {
 public:
  virtual ~Observer() = default;

  // The user stage: record i of the users is read; it is dropped (record
  // is its bytes), or its text field of slot (-1 outside the slots) is cut
  // from length bytes to kept; the users read and written once the stage
  // is through, and the bytes after the last whole record.
  virtual void user_read(long /*i*/) {}
  virtual void user_dropped(long /*i*/, const unsigned char* /*record*/) {}
  virtual void text_cut(const char* /*field*/, int /*slot*/, long /*length*/,
                        long /*kept*/) {}
  virtual void users_done(long /*read*/, long /*written*/, long /*piece*/) {}

  // The catalogue stage: the watcher of the reads of the source name;
  // each entry written; a last entry of lines (fewer than four) of bytes
  // that the end of the source leaves unwritten; the source read to its
  // end, length bytes long.
  virtual ReadWatcher* source(const char* /*name*/) { return nullptr; }
  virtual void entry_written() {}
  virtual void entry_dropped(int /*lines*/, long /*bytes*/) {}
  virtual void source_done(std::int64_t /*length*/) {}
  // Line (counted from 1) of length characters, more than a read of limit
  // takes whole, was cut, and its rest is written as a line of an entry:
  // the entries after it shift.
  virtual void line_cut(long /*line*/, long /*length*/, int /*limit*/) {}

  // The swap deleted the older USERS.OLD; the rename that line (its
  // message of names.h) announces failed ("Can't do!").
  virtual void backup_deleted() {}
  virtual void rename_failed(const char* /*line*/) {}

  // A message said: id, its format or text in names.h (the pointer
  // itself, which tells it from every other); text as formatted, without
  // its framing or bang; name, the file whose failure it tells, or
  // nullptr.
  virtual void said(const char* /*id*/, const char* /*text*/,
                    const char* /*name*/) {}
  // The reason told on standard error after the failure line of name.
  virtual void told(const char* /*name*/, const char* /*why*/) {}
  // The catalogue stage began to build ACTIONS.ZEM.
  virtual void catalogue_begun() {}
};

// The observer that the stages tell; nullptr (as in every run of the
// programs) for none.
Observer* observer();
void set_observer(Observer* o);
