// The catalogue stage: ACTIONS.ZEM built anew from ACTION.ZEM and
// TALKTYPE.ZEM.
#pragma once

#include "os.h"
#include "progress.h"
#include "textio.h"

// The lines of an old-style entry in a source.
constexpr int kLinesPerEntry = 4;

// One of the two old-style sources of the catalogue.
struct CatalogueSource {
  const char* name;        // the file to read
  const char* start_line;  // printed before the counter
  const char* kind_line;   // the first line of each catalogue entry
  int first_limit;         // read limit of line 1 of an entry
  int other_limit;         // read limit of lines 2 to 4
  const char* summary;     // printed after the count at the end
  const char* cant_open;   // the message when it cannot be opened
  const char* cant_read;   // the message when it cannot be read to its end
};

extern const CatalogueSource kActionSource;
extern const CatalogueSource kTalkTypeSource;

enum class EntryLoop { done, read_failed, write_failed };

// Copies every whole four-line entry of in to out as a catalogue entry,
// adding 1 to *file_count and *total for each one and showing *file_count
// with show (the progress counter, unless a plan of the run is made).
EntryLoop copy_entries(TextReader& in, TextWriter& out,
                       const CatalogueSource& src, long* file_count,
                       long* total, void (*show)(long) = progress_step);

// The modes of the sources as the stage opened them: what ACTIONS.ZEM
// may be shown to.
struct SourceModes {
  os::FileMode opened[2];
  int count = 0;
};

enum class Sources { converted, ended, write_failed };

// Converts ACTION.ZEM, then TALKTYPE.ZEM, into out, as the stage does
// between its start and its end: the counters and summaries, or the
// message that ends the stage (after which nothing more is read), told to
// the observer; *total counts the entries written, modes (nullptr: not
// wanted) takes each source's mode.
Sources convert_sources(TextWriter& out, long* total, SourceModes* modes);

class InStream;

// Runs the whole stage. It always returns, whatever happened inside it:
// true when the catalogue is whole (both sources read to their end, and
// ACTIONS.ZEM written and synced), false once its message is printed.
// users is USERS.ZEM as the guard opened it (closed where it could not
// be), whose mode a catalogue without a source takes.
bool build_catalogue(const InStream& users);
