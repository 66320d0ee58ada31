#include "runs.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "layout.h"
#include "names.h"
#include "observer.h"
#include "record.h"
#include "text.h"
#include "textio.h"

namespace {

// The reads of one source: the bytes that a zero byte or a Ctrl-Z keeps
// from the catalogue.
class SourceWatch : public ReadWatcher {
 public:
  explicit SourceWatch(SourceHeard& into) : s_(into) {}

  void read(long, int, int, bool) override {}
  void dropped(long, int count) override { s_.zero_lost += count; }
  void ended(std::uint64_t offset) override {
    s_.ctrl_z = static_cast<std::int64_t>(offset);
  }

 private:
  SourceHeard& s_;
};

// The names of the fields that cuts name, each held once.
std::vector<std::string>& cut_fields() {
  static std::vector<std::string> names;
  return names;
}

std::uint8_t field_index(const char* field) {
  // The stages name a field by the same text each time.
  static const char* last = nullptr;
  static std::uint8_t last_index = 0;
  if (field == last)
    return last_index;
  std::vector<std::string>& names = cut_fields();
  std::size_t i = 0;
  while (i < names.size() && names[i] != field)
    i++;
  if (i == names.size())
    names.push_back(field);
  last = field;
  last_index = static_cast<std::uint8_t>(i);
  return last_index;
}

// The text of field t of an old record, up to its zero byte, into room
// for it and its zero byte.
void copy_text(char* to, const unsigned char* record, const layout::Text& t) {
  const std::size_t n = text_length(record + t.at, t.room);
  std::memcpy(to, record + t.at, n);
  to[n] = 0;
}

class Listener : public Observer {
 public:
  // details: the dropped users and cut texts one by one, which a second
  // run of the same stage tells alike.
  Listener(Heard& into, bool details, const char* bang)
      : h_(into), details_(details), bang_(bang) {}

  void user_read(long i) override { record_ = i; }
  void user_dropped(long i, const unsigned char* record) override {
    if (!details_)
      return;
    Dropped d{static_cast<std::int32_t>(i), {}, {}};
    copy_text(d.text_a, record, layout::kOld.text_a);
    copy_text(d.text_b, record, layout::kOld.text_b);
    h_.dropped.push_back(d);
  }
  void text_cut(const char* field, int slot, long length, long kept) override {
    if (details_)
      h_.cut.push_back({static_cast<std::int32_t>(record_), field_index(field),
                        static_cast<std::int8_t>(slot),
                        static_cast<std::uint8_t>(length),
                        static_cast<std::uint8_t>(kept)});
  }
  void users_done(long read, long written, long piece) override {
    h_.users_done = true;
    h_.users_in = read;
    h_.users_out = written;
    h_.piece = piece;
  }

  ReadWatcher* source(const char* name) override {
    source_ = std::string(name) == names::kAction ? &h_.action : &h_.talktype;
    source_->opened = true;
    watch_.reset(new SourceWatch(*source_));
    return watch_.get();
  }
  void entry_written() override { source_->entries++; }
  void line_cut(long line, long length, int limit) override {
    source_->long_lines.push_back({line, length, limit});
  }
  void entry_dropped(int lines, long bytes) override {
    source_->short_lines = lines;
    source_->short_bytes = bytes - lines;  // each line's line feed aside
  }
  void source_done(std::int64_t length) override {
    source_->read = true;
    if (source_->ctrl_z >= 0 && length > source_->ctrl_z + 1)
      source_->after_ctrl_z = static_cast<long>(length - source_->ctrl_z - 1);
  }

  void backup_deleted() override { h_.backup_deleted = true; }
  void rename_failed(const char* line) override {
    // The line, as the plan quotes it, without the line feed that parts it
    // from the line before.
    h_.said.push_back(
        {line, nullptr,
         std::string(line + (line[0] == '\n' ? 1 : 0)) + msg::kCantDo});
  }
  void said(const char* id, const char* text, const char* name) override {
    h_.said.push_back({id, name, std::string(text) + bang_});
  }
  void catalogue_begun() override { h_.catalogue_begun = true; }

 private:
  Heard& h_;
  bool details_;
  const char* bang_;
  long record_ = 0;
  SourceHeard* source_ = nullptr;
  std::unique_ptr<SourceWatch> watch_;
};

Run run_once(const Bound& p, bool told, int answer, bool* asked, bool details) {
  static const char* const kNames[] = {
      names::kAction, names::kTalkType, names::kActions,  names::kActionsNew,
      names::kUsers,  names::kUsersNew, names::kUsersOld, nullptr,
  };
  Run r{
      p.program, told ? p.program->reads->name : nullptr, answer, 0, {}, {}, {},
      {}};
  Listener heard(r.heard, details, p.program->bang);
  set_observer(&heard);
  os::begin_view(kNames, answer);
  r.status = p.run(told);
  os::ViewEnd end = os::end_view();
  set_observer(nullptr);
  r.console = std::move(end.console);
  r.errors = std::move(end.errors);
  r.files = std::move(end.files);
  r.needed = end.needed;
  *asked = end.asked;
  return r;
}

// The bytes as a JSON string of the characters of the same codes, U+0000
// to U+00FF.
void print_json_bytes(const std::string& bytes, Printer& o) {
  o << '"';
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      o << '\\' << static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      o << static_cast<char>(c);
    } else if (c >= 0xa0) {
      // One piece, so that the character is never split between writes.
      const char utf8[] = {static_cast<char>(0xc0 | (c >> 6)),
                           static_cast<char>(0x80 | (c & 0x3f)), 0};
      o << std::string(utf8);
    } else {
      // A progress counter writes a backspace for every digit it takes
      // back: this is most of a console.
      static const char kHex[] = "0123456789abcdef";
      const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], 0};
      o << std::string(u);
    }
  }
  o << '"';
}

std::string json_or_null(const char* s) {
  if (s == nullptr)
    return "null";
  std::string q = "\"";
  q += s;
  q += '"';
  return q;
}

}  // namespace

const char* cut_field(const Cut& c) { return cut_fields()[c.field].c_str(); }

std::vector<Run> plan_runs(bool word) {
  // Room for every run at once: a run is never copied (its details are
  // the largest thing a plan holds).
  std::vector<Run> runs;
  runs.reserve(4 * std::size(kBound));
  for (bool told : {false, true}) {
    if (told && !word)
      break;
    for (const Bound& p : kBound) {
      bool asked = false;
      runs.push_back(run_once(p, told, 'y', &asked, !told));
      if (!asked) {
        runs.back().answer = -1;
        continue;
      }
      runs.push_back(run_once(p, told, 'n', &asked, false));
    }
  }
  return runs;
}

void print_runs_json(const std::vector<Run>& runs, Printer& o) {
  o << '[';
  for (std::size_t i = 0; i < runs.size(); i++) {
    const Run& r = runs[i];
    o << std::string(i ? "," : "") + "{\"program\":\"" + r.program->name +
             "\",\"layout_word\":" + json_or_null(r.word) + ",\"answer\":" +
             (r.answer < 0
                  ? std::string("null")
                  : "\"" + std::string(1, static_cast<char>(r.answer)) + "\"") +
             ",\"status\":" + std::to_string(r.status) + ",\"console\":";
    print_json_bytes(r.console, o);
    o << ",\"stderr\":";
    print_json_bytes(r.errors, o);
    o << ",\"files\":{";
    for (std::size_t j = 0; j < r.files.size(); j++) {
      const os::ViewFile& f = r.files[j];
      o << std::string(j ? "," : "") + "\"" + f.name + "\":{\"bytes\":" +
               (f.regular ? std::to_string(f.bytes) : std::string("null")) +
               ",\"was\":" + json_or_null(f.was) + "}";
    }
    o << "}}";
  }
  o << ']';
}
