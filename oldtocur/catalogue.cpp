#include "catalogue.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "message.h"
#include "names.h"
#include "observer.h"
#include "oldtocur.h"
#include "os.h"
#include "progress.h"
#include "recognition.h"

const CatalogueSource kActionSource = {
    names::kAction,      msg::kActionStart,    "NORMAL\n",           10, 255,
    msg::kActionSummary, msg::kCantOpenAction, msg::kCantReadAction,
};

const CatalogueSource kTalkTypeSource = {
    names::kTalkType,
    msg::kTalkTypeStart,
    "TALKTYPE\n",
    9,
    254,
    msg::kTalkTypeSummary,
    msg::kCantOpenTalkType,
    msg::kCantReadTalkType,
};

static constexpr int kLongestRead = 255;

// Room for the longest read, the line feed put back and the terminator.
static char lines[kLinesPerEntry][kLongestRead + 2];

// A line is kept without the line feed its read may have taken, and
// always ends in exactly one.
static void end_with_line_feed(char* line) {
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n')
    n--;
  line[n] = '\n';
  line[n + 1] = '\0';
}

EntryLoop copy_entries(TextReader& in, TextWriter& out,
                       const CatalogueSource& src, long* file_count,
                       long* total, void (*show)(long)) {
  Observer* heard = observer();
  while (!in.at_end()) {
    for (int l = 0; l < kLinesPerEntry; l++) {
      int limit = l == 0 ? src.first_limit : src.other_limit;
      TextReader::Line r = in.read_line(lines[l], limit);
      if (r == TextReader::Line::error)
        return EntryLoop::read_failed;
      if (r == TextReader::Line::nothing) {
        // The lines of an entry that the end of the file cuts short are
        // never written.
        if (heard != nullptr && l > 0) {
          long bytes = 0;
          for (int k = 0; k < l; k++)
            bytes += static_cast<long>(std::strlen(lines[k]));
          heard->entry_dropped(l, bytes);
        }
        return EntryLoop::done;
      }
      end_with_line_feed(lines[l]);
    }
    bool written = out.put(src.kind_line);
    for (int l = 0; l < kLinesPerEntry && written; l++)
      written = out.put(lines[l]);
    if (!written)
      return EntryLoop::write_failed;
    ++*file_count;
    ++*total;
    in.entry_written();
    if (heard != nullptr)
      heard->entry_written();
    show(*file_count);
  }
  return EntryLoop::done;
}

// The catalogue is written under a name of its own and takes the place of
// ACTIONS.ZEM when the stage ends, however it ends: an existing catalogue
// stays whole until then, and no file that another account prepared as
// ACTIONS.ZEM receives a byte. The name must be free: a file already
// there is the operator's, or what a run cut short left, and no run
// deletes what it did not make.
static constexpr const char* kCatalogueNew = names::kActionsNew;

// The lines that the read limits cut, told to the observer once the rest
// of one is written in an entry: read as the next line, that rest shifts
// the entries after it. The end of the file may leave that entry short,
// and the rest is then lost with it. Every read goes on to the
// observer's own watcher.
class CutLines : public ReadWatcher {
 public:
  CutLines(Observer* heard, ReadWatcher* also) : heard_(heard), also_(also) {}

  void read(long line, int count, int limit, bool line_feed) override {
    if (also_ != nullptr)
      also_->read(line, count, limit, line_feed);
    if (open_ && line == line_) {
      length_ += count;
      continued_ = true;
    } else if (count == limit && !line_feed) {
      close();
      open_ = true;
      continued_ = false;
      line_ = line;
      length_ = count;
      limit_ = limit;
    } else {
      return;
    }
    if (line_feed) {
      length_--;
      close();
    }
  }
  void dropped(long line, int count) override {
    if (also_ != nullptr)
      also_->dropped(line, count);
  }
  void ended(std::uint64_t offset) override {
    if (also_ != nullptr)
      also_->ended(offset);
  }
  void entry_written() override {
    close();
    for (const Cut& c : pending_)
      heard_->line_cut(c.line, c.length, c.limit);
    pending_.clear();
    if (also_ != nullptr)
      also_->entry_written();
  }

 private:
  struct Cut {
    long line, length;
    int limit;
  };

  // A cut line ends: it shifts entries once its rest is written.
  void close() {
    if (open_ && continued_)
      pending_.push_back({line_, length_, limit_});
    open_ = false;
  }

  Observer* heard_;
  ReadWatcher* also_;
  std::vector<Cut> pending_;
  bool open_ = false, continued_ = false;
  long line_ = 0, length_ = 0;
  int limit_ = 0;
};

// Converts one source file; unless converted, the message that ends the
// stage has been printed.
static Sources convert_source(const CatalogueSource& src, TextWriter& out,
                              long* total, SourceModes* modes) {
  InStream file;
  if (!file.open(src.name)) {
    say_failed(kBang, src.cant_open, src.name, file.failure());
    return Sources::ended;
  }
  if (modes != nullptr &&
      os::mode_of(file.handle(), &modes->opened[modes->count]))
    modes->count++;
  progress_start(src.start_line);
  long count = 0;
  Observer* heard = observer();
  // Without an observer, as in every run of the program, nothing watches.
  CutLines cuts(heard, heard != nullptr ? heard->source(src.name) : nullptr);
  TextReader in(file, heard != nullptr ? &cuts : nullptr);
  EntryLoop r = copy_entries(in, out, src, &count, total);
  std::int64_t length = 0;
  if (heard != nullptr && r == EntryLoop::done && file.length(&length))
    heard->source_done(length);
  bool closed = file.close();
  if (r == EntryLoop::write_failed) {
    say_failed(kBang, msg::kCantWriteActions, names::kActions, out.failure());
    return Sources::write_failed;
  }
  if (r == EntryLoop::read_failed || !closed) {
    say_failed(kBang, src.cant_read, src.name, file.failure());
    return Sources::ended;
  }
  progress_end(count, src.summary);
  return Sources::converted;
}

Sources convert_sources(TextWriter& out, long* total, SourceModes* modes) {
  Sources r = convert_source(kActionSource, out, total, modes);
  if (r == Sources::converted)
    r = convert_source(kTalkTypeSource, out, total, modes);
  return r;
}

// An existing ACTIONS.ZEM is replaced only where it could have been
// written: a plain file of its own, not read-only, none of the inputs.
// Where it is not, *why says why.
static bool may_replace_catalogue(os::Failure* why) {
  if (!os::exists(names::kActions))
    return true;
  if (!os::may_write(names::kActions)) {
    *why = os::last_failure();
    return false;
  }
  for (const char* const* o = others_than(names::kActions); *o != nullptr; o++)
    if (os::same_file(names::kActions, *o)) {
      *why = os::Failure{0, 0, msg::kWhyInput};
      return false;
    }
  return true;
}

// Why the catalogue could not be begun: ACTIONS.ZEM's refusal, or the
// new file's, whose name in the way is the operator's to move.
static void say_cant_begin(bool refused, const os::Failure& why) {
  if (refused)
    say_failed(kBang, msg::kCantOpenActions, names::kActions, why);
  else if (why.own == msg::kWhyTaken)
    say_failed(kBang, msg::kCantOpenActions, kCatalogueNew,
               os::Failure{0, 0, msg::kWhyInTheWay});
  else
    say_failed(kBang, msg::kCantOpenActions, kCatalogueNew, why);
}

// Whether every source the catalogue holds belongs to one group.
static bool sources_share_group(const SourceModes& sources) {
  for (int i = 1; i < sources.count; i++)
    if (sources.opened[i].gid != sources.opened[0].gid)
      return false;
  return sources.count > 0;
}

// No other account chooses whom the catalogue is shown to: it keeps the
// bits of the catalogue it replaces only where that is the account's own,
// else it takes those of its first source, or of the users, and they are
// never wider than any source's it holds. A group may read it only where
// every source it holds was that group's to read, and the account may give
// that group; else it has the account's own group and no group bits. Every
// mode is read from a handle, as the file was opened.
static bool give_mode(OutStream& file, bool replacing, const InStream& users,
                      const SourceModes& sources) {
  // As made, the catalogue is the account's own, with the account's group.
  os::FileMode made{0600, 0, 0}, replaced;
  (void)os::mode_of(file.handle(), &made);
  os::FileMode want{0600, made.uid, made.gid};
  if (replacing && os::mode_of_name(names::kActions, &replaced) &&
      replaced.uid == made.uid)
    want = replaced;
  else if (sources.count > 0)
    want = sources.opened[0];
  else if (users.is_open())
    (void)os::mode_of(users.handle(), &want);
  const bool held = sources.count > 0;
  for (int i = 0; i < sources.count; i++)
    want.bits &= sources.opened[i].bits;
  if (held) {
    want.gid = sources_share_group(sources) ? sources.opened[0].gid : made.gid;
    if (!sources_share_group(sources))
      want.bits &= ~0070u;
  }
  if (!file.give_mode(want))
    return false;
  // A group the account may not give is not given: the group it has
  // instead reads nothing.
  os::FileMode got;
  if (!held || !os::mode_of(file.handle(), &got) || got.gid == want.gid)
    return true;
  want.gid = got.gid;
  want.bits &= ~0070u;
  return file.give_mode(want);
}

bool build_catalogue(const InStream& users) {
  const bool replacing = os::exists(names::kActions);
  OutStream file;
  os::Failure refusal;
  if (!may_replace_catalogue(&refusal)) {
    say_cant_begin(true, refusal);
    return false;
  }
  if (!file.create(kCatalogueNew)) {
    say_cant_begin(false, file.failure());
    return false;
  }
  // Only the file this stage wrote takes the place of ACTIONS.ZEM, or is
  // removed when it cannot.
  const os::Handle written = os::pin(file.handle(), kCatalogueNew);
  put(msg::kBuilding);
  if (Observer* heard = observer())
    heard->catalogue_begun();
  TextWriter out(file);
  long total = 0;
  SourceModes modes;
  const Sources r = convert_sources(out, &total, &modes);
  // What was written must reach the disk also when the stage ends early.
  bool saved = give_mode(file, replacing, users, modes);
  if (!file.finish())
    saved = false;
  // Named as the console names it, and as the file is once in place.
  const char* unsaved = names::kActions;
  std::string why = saved ? "" : os::reason(file.failure());
  if (!os::rename_replacing_pinned(kCatalogueNew, names::kActions, written)) {
    if (saved) {
      unsaved = kCatalogueNew;
      why = format_reason(msg::kWhyNotRenamed, names::kActions,
                          os::reason(os::last_failure()).c_str());
    }
    (void)os::remove_pinned(kCatalogueNew, written);
    saved = false;
  } else if (!os::sync_dir(names::kActions) && saved) {
    // Else a power cut during the user stage could bring back the old
    // catalogue, or none, beside the new users.
    why = format_reason(msg::kWhyNotSynced,
                        os::reason(os::last_failure()).c_str());
    saved = false;
  }
  os::unpin(written);
  if (r == Sources::write_failed)
    return false;
  if (!saved) {
    say_text(kBang, msg::kCantWriteActions);
    os::tell(unsaved, why);
    return false;
  }
  if (r != Sources::converted)
    return false;
  put_f(msg::kCatalogueDone, total);
  return true;
}
