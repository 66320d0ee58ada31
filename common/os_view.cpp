// The view of the directory: the programs' own stages run on it as on the
// directory, and nothing changes. What a change would meet is read once,
// when the view begins, from the services of the system (os_sys.h); from
// then on each change is a change of this table of names and sizes, and
// the bytes written are counted, never kept.
#include "os_view.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "names.h"
#include "os_backend.h"
#include "os_sys.h"

namespace os::view {

namespace {

// A file: what its names lead to.
struct Node {
  const char* was = nullptr;  // a name it had when the view began;
                              // nullptr: the run made it
  std::string real;           // the name it is read through, if was
  bool data = false;          // its bytes are still those of the real file
  bool regular = true;
  std::int64_t size = 0;
  std::uint64_t blocks = 0;  // bytes of disk it holds
  int names = 0;             // names that lead to it, links aside
  bool open_out = false;
};

// A name of the directory: a file's, or a symbolic link that leads, by
// its name, to whatever another of the names holds at the time.
struct Entry {
  int node = -1;          // what it leads to, unless link_to
  std::string link_to;    // the name a link leads to, looked up anew
  std::string real;       // the name it had when the view began
  int first = -1;         // the node it led to then
  bool writable = true;   // open_write would open it
  bool removable = true;  // remove would delete it
  Failure why_write;      // why open_write would not, as the system said
  Failure why_remove;     // why remove would not
  bool renamable = true;  // a rename would move it itself
  Failure why_rename;     // why a rename would not
  bool own = true;        // of the account acted as
  bool sticky = false;    // the sticky directory keeps it in place
  bool fixed = false;     // immutable or append-only: kept, and never cut
};

struct Open {
  int node;
  bool output;  // else a real handle reads it
  Handle real = kNoFile;
  std::uint32_t at = 0;
};

struct View {
  bool on = false;
  std::vector<Node> nodes;
  std::map<std::string, Entry> names;
  std::set<std::string> other_case;  // names another file answers to too
  // Where lookups ignore case: for a name that has a file of its own, the
  // file of the same name in other letters, which a lookup finds once the
  // name's own file has gone from it (Wine on its host's filesystem).
  std::map<std::string, Entry> shadows;
  std::vector<const char*> order;    // the names given, for end_view
  std::map<Handle, Open> opens;      // by handle: outputs and real reads
  std::map<Handle, int> pins;        // pin -> node
  Handle next = -(Handle(1) << 20);  // no system gives a handle this low
  bool dir_changes = true;
  bool locked = false;
  bool space_known = false;
  std::uint64_t free = 0, block = 0;
  std::string out;
  std::string errors;
  int answer = -1;
  bool asked = false;
  std::int64_t used = 0;   // blocks taken beyond what was there, net
  std::uint64_t peak = 0;  // the most of used at once
};

View v;

// False, for the system's reason error (errno's number).
bool refused_as(int error) {
  sys::refuse_as(error);
  return false;
}

// False, for the run's own reason why.
bool refused(const char* why) {
  sys::refuse(why);
  return false;
}

// The same, for a reason the system gave before.
bool refused(const Failure& why) {
  sys::refuse_with(why);
  return false;
}

// No file, for the reasons above.
Handle no_file_as(int error) {
  (void)refused_as(error);
  return kNoFile;
}

template <typename Why>
Handle no_file(const Why& why) {
  (void)refused(why);
  return kNoFile;
}

// Why the look just made failed, its own or the system's, kept for later.
Failure failed_now() {
  const Failure own = sys::take_refusal();
  const bool marked = own.own != nullptr || own.error != 0 || own.system != 0;
  return marked ? own : sys::failure();
}

std::uint64_t whole(std::int64_t size) {
  const std::uint64_t n = static_cast<std::uint64_t>(size);
  if (v.block == 0)
    return n;
  return (n + v.block - 1) / v.block * v.block;
}

// The blocks of a file that has gone are free again.
void give_back(Node& n) {
  v.free += n.blocks;
  v.used -= static_cast<std::int64_t>(n.blocks);
  n.blocks = 0;
}

Entry* entry(const char* name) {
  auto it = v.names.find(name);
  if (it != v.names.end())
    return &it->second;
  auto shadow = v.shadows.find(name);
  return shadow == v.shadows.end() ? nullptr : &shadow->second;
}

// The entry of name leaves the table it is in.
void erase_entry(const char* name) {
  if (v.names.erase(name) == 0)
    v.shadows.erase(name);
}

// The file a name leads to now, links followed (as far as the system
// follows them); -1 for none.
int node_of(const char* name) {
  const Entry* e = entry(name);
  for (int depth = 0; e != nullptr && !e->link_to.empty() && depth < 8; depth++)
    e = entry(e->link_to.c_str());
  return e == nullptr || !e->link_to.empty() ? -1 : e->node;
}

Node& at(int n) { return v.nodes[static_cast<std::size_t>(n)]; }

// A name goes; a file goes with its last name, unless it is open.
void unlink_name(const char* name) {
  const Entry* e = entry(name);
  const int n = e->link_to.empty() ? e->node : -1;
  erase_entry(name);
  if (n >= 0 && --at(n).names == 0 && !at(n).open_out)
    give_back(at(n));
}

int make_node(const char* name) {
  Node n;
  n.names = 1;
  v.nodes.push_back(n);
  const int id = static_cast<int>(v.nodes.size() - 1);
  Entry e;
  e.node = id;
  v.names[name] = e;
  return id;
}

Handle open_output(int node) {
  at(node).open_out = true;
  const Handle h = v.next--;
  v.opens[h] = Open{node, true, kNoFile, 0};
  return h;
}

Open* output(Handle h) {
  auto it = v.opens.find(h);
  return it == v.opens.end() || !it->second.output ? nullptr : &it->second;
}

Handle real_of(Handle h) {
  auto it = v.opens.find(h);
  return it == v.opens.end() || it->second.output ? kNoFile : it->second.real;
}

int node_of_handle(Handle h) {
  auto it = v.opens.find(h);
  return it == v.opens.end() ? -1 : it->second.node;
}

}  // namespace

bool active() { return v.on; }

// A name is also taken where the directory's lookups ignore case and a
// file of the same name in other letters is there.
bool exists(const char* name) {
  return entry(name) != nullptr || v.other_case.count(name) > 0;
}

bool same_file(const char* a, const char* b) {
  const int n = node_of(a);
  return n >= 0 && n == node_of(b);
}

bool is_file(Handle h, const char* name) {
  const int n = node_of(name);
  return n >= 0 && n == node_of_handle(h);
}

bool may_remove(const char* name) {
  const Entry* e = entry(name);
  return e != nullptr && e->removable;
}

bool may_rename(const char* name) {
  const Entry* e = entry(name);
  return e != nullptr && e->renamable;
}

bool may_write(const char* name) {
  const Entry* e = entry(name);
  return e == nullptr || e->writable || refused(e->why_write);
}

bool mode_of(Handle h, FileMode* m) {
  const Handle r = real_of(h);
  return r != kNoFile && sys::mode_of(r, m);
}

bool mode_of_name(const char* name, FileMode* m) {
  const Entry* e = entry(name);
  const int n = node_of(name);
  return e != nullptr && n >= 0 && n == e->first && at(n).data &&
         sys::mode_of_name(e->real.c_str(), m);
}

int read_key() {
  v.asked = true;
  return v.answer;
}

Lock lock() { return v.locked ? Lock::busy : Lock::held; }

bool remove(const char* name) {
  const Entry* e = entry(name);
  if (e == nullptr)
    return refused_as(ENOENT);
  if (!e->removable)
    return refused(e->why_remove);
  if (!v.dir_changes)
    return refused_as(EACCES);
  unlink_name(name);
  return true;
}

bool rename(const char* from, const char* to, bool replace) {
  Entry* e = entry(from);
  if (e == nullptr)
    return refused_as(ENOENT);
  if (!e->renamable)
    return refused(e->why_rename);
  // As the system tells it: a name taken before a directory that refuses.
  if (entry(to) == nullptr && v.other_case.count(to) > 0)
    return refused_as(EEXIST);
  if (Entry* there = entry(to)) {
    // One file under both names: the system does nothing.
    if (there->link_to.empty() && e->link_to.empty() && there->node == e->node)
      return v.dir_changes || refused_as(EACCES);
    const int n = node_of(to);
    if (!replace)
      return refused_as(EEXIST);
    if (there->sticky || there->fixed)
      return refused_as(EPERM);
    if (there->link_to.empty() && !at(n).regular)
      return refused(msg::kWhyDirectory);
    if (!v.dir_changes)
      return refused_as(EACCES);
    unlink_name(to);
  }
  if (!v.dir_changes)
    return refused_as(EACCES);
  Entry moved = *entry(from);
  erase_entry(from);
  v.names[to] = moved;
  return true;
}

Handle open_read(const char* name) {
  const Entry* e = entry(name);
  const int n = node_of(name);
  if (n < 0) {
    if (e != nullptr)
      sys::refuse(msg::kWhyDangling);
    else
      sys::refuse_as(ENOENT);
    return kNoFile;
  }
  const Node& node = at(n);
  // The bytes of what the run wrote are not kept: no stage reads them.
  if (!node.data || node.open_out) {
    sys::refuse(msg::kWhyOutput);
    return kNoFile;
  }
  // Through the name itself while it leads where it did, so that the
  // system refuses a link as it would.
  const std::string& through = n == e->first ? e->real : node.real;
  const Handle r = sys::open_read_untouched(through.c_str());
  if (r == kNoFile)
    return kNoFile;
  v.opens[r] = Open{n, false, r, 0};
  return r;
}

// The new file of name, unless a name of others leads to it once made (a
// dangling link): the system's open_write then removes it again.
Handle open_new(const char* name, const char* const* others, bool* created) {
  const int n = make_node(name);
  for (const char* const* o = others; o != nullptr && *o != nullptr; o++)
    if (node_of(*o) == n) {
      unlink_name(name);
      return no_file(msg::kWhyInput);
    }
  *created = true;
  return open_output(n);
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  const Entry* e = entry(name);
  if (e == nullptr) {
    if (!v.dir_changes)
      return no_file_as(EACCES);
    return open_new(name, others, created);
  }
  const int n = node_of(name);
  if (!e->writable)
    return no_file(e->why_write);
  if (n < 0)
    return no_file(msg::kWhySymlink);
  if (at(n).open_out)
    return no_file(msg::kWhyOutput);
  for (const char* const* o = others; o != nullptr && *o != nullptr; o++)
    if (node_of(*o) == n)
      return no_file(msg::kWhyInput);
  // Neither removed nor opened to be cut: the system's open_write meets
  // both refusals.
  if (e->fixed)
    return no_file_as(EPERM);
  if (!sys::writes_in_place(v.dir_changes && !e->sticky)) {
    unlink_name(name);
    return open_new(name, others, created);
  }
  // Where the directory forbids the removal, or where the system never
  // removes it, the file is cut in place.
  if (!e->own)
    return no_file(msg::kWhyAnotherAccount);
  Node& node = at(n);
  give_back(node);
  node.size = 0;
  node.data = false;
  return open_output(n);
}

Handle create_new(const char* name) {
  if (exists(name))
    return no_file(msg::kWhyTaken);
  if (!v.dir_changes)
    return no_file_as(EACCES);
  return open_output(make_node(name));
}

Handle pin(Handle h, const char* name) {
  const int n = node_of_handle(h);
  if (n < 0 || node_of(name) != n)
    return kNoFile;
  const Handle p = v.next--;
  v.pins[p] = n;
  return p;
}

bool is_pinned(const char* name, Handle p) {
  auto it = v.pins.find(p);
  return it != v.pins.end() && node_of(name) == it->second;
}

bool remove_checked(const char* name, const Handle* pins, int n, bool keep) {
  bool match = false;
  for (int i = 0; i < n; i++)
    match = match || (pins[i] != kNoFile && is_pinned(name, pins[i]));
  if (!exists(name))
    return refused_as(ENOENT);
  if (match == keep)
    return false;
  return remove(name);
}

bool rename_pinned(const char* from, const char* to, Handle p, bool replace) {
  return is_pinned(from, p) && rename(from, to, replace);
}

void unpin(Handle p) { v.pins.erase(p); }

long read(Handle h, void* buf, std::size_t size) {
  const Handle r = real_of(h);
  return r == kNoFile ? -1 : sys::read(r, buf, size);
}

// A write that would need more blocks than are free fails, as the full
// disk would.
bool write(Handle h, const void*, std::size_t size) {
  Open* o = output(h);
  if (o == nullptr)
    return false;
  Node& node = at(o->node);
  const std::int64_t end =
      static_cast<std::int64_t>(o->at) + static_cast<std::int64_t>(size);
  if (end > node.size) {
    const std::uint64_t need = whole(end);
    if (v.space_known && need > node.blocks && need - node.blocks > v.free)
      return refused_as(ENOSPC);
    if (need > node.blocks) {
      v.free -= v.space_known ? need - node.blocks : 0;
      v.used += static_cast<std::int64_t>(need - node.blocks);
      if (v.used > 0 && static_cast<std::uint64_t>(v.used) > v.peak)
        v.peak = static_cast<std::uint64_t>(v.used);
      node.blocks = need;
    }
    node.size = end;
  }
  o->at = static_cast<std::uint32_t>(end);
  return true;
}

bool seek(Handle h, std::uint32_t offset) {
  if (Open* o = output(h)) {
    o->at = offset;
    return true;
  }
  const Handle r = real_of(h);
  return r != kNoFile && sys::seek(r, offset);
}

bool length(Handle h, std::int64_t* len) {
  if (Open* o = output(h)) {
    *len = at(o->node).size;
    return true;
  }
  const Handle r = real_of(h);
  return r != kNoFile && sys::length(r, len);
}

bool close(Handle h) {
  auto it = v.opens.find(h);
  if (it == v.opens.end())
    return false;
  const Open o = it->second;
  v.opens.erase(it);
  if (!o.output)
    return sys::close(o.real);
  Node& node = at(o.node);
  node.open_out = false;
  if (node.names == 0)
    give_back(node);
  return true;
}

void console(const char* text, std::size_t size) { v.out.append(text, size); }

void error(const char* name, const std::string& why) {
  v.errors += std::string(name) + ": " + why + "\n";
}

}  // namespace os::view

namespace os {

// A link that leads by a plain name to another of the names follows that
// name wherever the run moves it; any other is taken for what it leads to
// now.
static std::string link_within(const char* name, const char* const* names) {
  const std::string target = sys::link_target(name);
  if (std::filesystem::u8path(target).has_parent_path())
    return "";
  for (const char* const* n = names; *n != nullptr; n++)
    if (target == *n)
      return target;
  return "";
}

// name in lower case, or with its first letter kept as it is (first).
static std::string in_letters(const std::string& name, bool first) {
  std::string s = name;
  for (std::size_t i = first ? 1 : 0; i < s.size(); i++)
    if (s[i] >= 'A' && s[i] <= 'Z')
      s[i] = static_cast<char>(s[i] - 'A' + 'a');
  return s;
}

namespace view {

// The file the real name leads to, which had the name was.
int real_node(const char* real, const char* was) {
  namespace fs = std::filesystem;
  Node node;
  node.was = was;
  node.real = real;
  node.data = true;
  std::error_code ec;
  node.regular = fs::is_regular_file(fs::status(fs::u8path(real), ec));
  node.size = -1;
  if (node.regular) {
    const auto size = fs::file_size(fs::u8path(real), ec);
    node.size = ec ? 0 : static_cast<std::int64_t>(size);
  }
  node.blocks = sys::allocated(real);
  node.names = 1;
  v.nodes.push_back(node);
  return static_cast<int>(v.nodes.size() - 1);
}

// A name of the listing outlives the view in what the runs tell.
const char* kept_name(const std::string& name) {
  static std::set<std::string> kept;
  return kept.insert(name).first->c_str();
}

// Entry a file of the listing (f in other letters) that a lookup of name
// finds once name's own file has gone; as the system does it, the first
// in the listing.
void add_shadows(unsigned long account) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(".", ec)) {
    const std::string other = f.path().filename().u8string();
    for (const char* n : v.order) {
      if (other == n || in_letters(other, false) != in_letters(n, false) ||
          v.shadows.count(n) > 0 || v.names.count(n) == 0 ||
          sys::same_file(n, other.c_str()))
        continue;
      Entry e;
      e.real = other;
      e.writable = sys::may_write(other.c_str());
      e.why_write = failed_now();
      e.removable = sys::may_remove(other.c_str());
      e.why_remove = failed_now();
      e.renamable = sys::may_rename(other.c_str());
      e.why_rename = failed_now();
      e.sticky = sys::kept_by_sticky(other.c_str());
      e.fixed = sys::kept_by_flags(other.c_str());
      FileMode m;
      e.own = !sys::mode_of_name(other.c_str(), &m) || m.uid == account;
      e.node = real_node(other.c_str(), kept_name(other));
      e.first = e.node;
      v.shadows[n] = e;
    }
  }
}

}  // namespace view

// Reads go to the real files (their access times untouched); every change lands
// in memory as sizes only, and fails where the system would for a reason known
// now (rights, a read-only file, a link, a name that leads to another of names,
// a directory under the name, a directory that forbids change, the free space
// in whole blocks, another run's lock); the console goes to a buffer, and
// read_key gives answer (-1: no key). names, ended by nullptr, are looked at
// now and reported at the end. No lock is taken and no lease held.
void view::begin(const char* const* names, int answer) {
  using view::v;
  namespace fs = std::filesystem;
  v = view::View{};
  v.answer = answer;
  v.locked = sys::upgrade_locked();
  v.dir_changes = sys::may_change_directory();
  v.space_known = sys::free_space(".", &v.free, &v.block);
  if (!v.space_known)
    v.block = 0;
  const unsigned long account = sys::run_as().uid;
  for (const char* const* n = names; *n != nullptr; n++) {
    v.order.push_back(*n);
    if (!sys::exists(*n))
      continue;
    view::Entry e;
    e.real = *n;
    e.link_to = link_within(*n, names);
    e.writable = sys::may_write(*n);
    e.why_write = view::failed_now();
    e.removable = sys::may_remove(*n);
    e.why_remove = view::failed_now();
    e.renamable = sys::may_rename(*n);
    e.why_rename = view::failed_now();
    e.sticky = sys::kept_by_sticky(*n);
    e.fixed = sys::kept_by_flags(*n);
    FileMode m;
    e.own = !sys::mode_of_name(*n, &m) || m.uid == account;
    if (e.link_to.empty()) {
      for (const auto& [name, other] : v.names)
        if (other.link_to.empty() && sys::same_file(*n, name.c_str()))
          e.node = other.node;
      if (e.node >= 0)
        view::at(e.node).names++;
      else
        e.node = view::real_node(*n, *n);
    }
    v.names[*n] = e;
  }
  for (auto& [name, e] : v.names)
    e.first = view::node_of(name.c_str());
  // Whether lookups ignore case is told by a name in other letters
  // (USERS.ZEM as Users.zem), not by the system's name; only then is the
  // directory listed, for two files whose names differ in case alone. A
  // file of that very spelling may be there (a copy an old tool made, a
  // second link): the lookup is told by a spelling that no file has.
  bool ignores_case = false;
  std::map<std::string, int> seen;
  std::set<std::string> listed;
  bool looked = false;
  for (const auto& [name, e] : v.names) {
    if (ignores_case || !sys::exists(in_letters(name, true).c_str()))
      continue;
    if (!looked) {
      std::error_code ec;
      for (const auto& f : fs::directory_iterator(".", ec)) {
        const std::string other = f.path().filename().u8string();
        listed.insert(other);
        seen[in_letters(other, false)]++;
      }
      looked = true;
    }
    std::string flipped = name;
    flipped[0] = in_letters(name, false)[0];
    for (const std::string& spelling :
         {in_letters(name, true), in_letters(name, false), flipped})
      if (listed.count(spelling) == 0) {
        ignores_case = sys::exists(spelling.c_str());
        break;
      }
  }
  if (ignores_case) {
    for (const char* n : v.order)
      if (seen[in_letters(n, false)] > 1)
        v.other_case.insert(n);
    view::add_shadows(account);
  }
  v.on = true;
}

// needed is in whole blocks, beyond what the files held when the view began.
ViewEnd view::end() {
  using view::v;
  ViewEnd end;
  end.asked = v.asked;
  end.needed = v.peak;
  std::string* console = &end.console;
  std::vector<ViewFile>* files = &end.files;
  for (auto& [h, o] : v.opens)
    if (!o.output)
      (void)sys::close(o.real);
  *console = std::move(v.out);
  end.errors = std::move(v.errors);
  files->clear();
  for (const char* name : v.order) {
    if (view::entry(name) == nullptr)
      continue;
    const int n = view::node_of(name);
    if (n < 0) {
      files->push_back({name, false, -1, nullptr});
      continue;
    }
    const view::Node& node = view::at(n);
    files->push_back(
        {name, node.regular, node.regular ? node.size : -1, node.was});
  }
  v = view::View{};
  return end;
}

// --- The view's table ------------------------------------------------------

namespace {

// What the system gives, as it is: the account, its rights and the
// signals are really taken in a plan.
constexpr auto v_run_as = sys::run_as;
constexpr auto v_act_as = sys::act_as;
constexpr auto v_refusals_unforeseen = sys::refusals_unforeseen;
constexpr auto v_upgrade_locked = sys::upgrade_locked;
constexpr auto v_lock_reaches_less = sys::lock_reaches_less;
constexpr auto v_owner_may_not_write = sys::owner_may_not_write;
constexpr auto v_free_space = sys::free_space;
constexpr auto v_allocated = sys::allocated;
constexpr auto v_may_change_directory = sys::may_change_directory;
constexpr auto v_names_untouched = sys::names_untouched;
constexpr auto v_hold_signals = sys::hold_signals;
constexpr auto v_release_signals = sys::release_signals;
constexpr auto v_current_directory = sys::current_directory;
constexpr auto v_today = sys::today;

// What the view answers itself.
constexpr auto v_exists = view::exists;
constexpr auto v_same_file = view::same_file;
constexpr auto v_is_file = view::is_file;
constexpr auto v_may_remove = view::may_remove;
constexpr auto v_may_rename = view::may_rename;
constexpr auto v_pin = view::pin;
constexpr auto v_is_pinned = view::is_pinned;
constexpr auto v_unpin = view::unpin;
constexpr auto v_mode_of = view::mode_of;
constexpr auto v_mode_of_name = view::mode_of_name;
constexpr auto v_read_key = view::read_key;
constexpr auto v_console = view::console;
constexpr auto v_tell = view::error;

Lock v_lock_directory() { return view::lock(); }
Lock v_lock_file(Handle) { return view::lock(); }
void v_unlock_files() {}

bool v_may_write(const char* name, Failure* why) {
  return sys::caught(view::may_write(name), why);
}

bool v_remove(const char* name, Failure* why) {
  return sys::caught(view::remove(name), why);
}

bool v_rename_noreplace(const char* from, const char* to, Failure* why) {
  return sys::caught(view::rename(from, to, false), why);
}

bool v_rename_replacing(const char* from, const char* to, Failure* why) {
  return sys::caught(view::rename(from, to, true), why);
}

bool v_remove_checked(const char* name, const Handle* pins, int n, bool keep,
                      Kept* kept, Failure* why) {
  if (sys::caught(view::remove_checked(name, pins, n, keep), why))
    return true;
  for (int i = 0; kept != nullptr && i < n; i++)
    kept->pinned =
        kept->pinned || (pins[i] != kNoFile && view::is_pinned(name, pins[i]));
  return false;
}

bool v_rename_pinned(const char* from, const char* to, Handle p, bool replace,
                     Failure* why) {
  return sys::caught(view::rename_pinned(from, to, p, replace), why);
}

// Nothing the view changes is on the disk to be flushed.
bool v_sync_dir(const char*, Failure*) { return true; }
bool v_sync(Handle, Failure*) { return true; }

Handle v_open_read(const char* name, Failure* why) {
  const Handle h = view::open_read(name);
  (void)sys::caught(h != kNoFile, why);
  return h;
}

constexpr auto v_open_read_untouched = v_open_read;

Handle v_open_write(const char* name, bool* created, const char* const* others,
                    Failure* why) {
  const Handle h = view::open_write(name, created, others);
  (void)sys::caught(h != kNoFile, why);
  return h;
}

Handle v_create_new(const char* name, Failure* why) {
  const Handle h = view::create_new(name);
  (void)sys::caught(h != kNoFile, why);
  return h;
}

// An output takes the mode it is given: only the account's own file is
// made.
bool v_give_mode(Handle, const FileMode&, Failure*) { return true; }
bool v_copy_mode(Handle, Handle, Failure*) { return true; }

long v_read(Handle h, void* buf, std::size_t size, Failure* why) {
  const long n = view::read(h, buf, size);
  (void)sys::caught(n >= 0, why);
  return n;
}

bool v_write(Handle h, const void* buf, std::size_t size, Failure* why) {
  return sys::caught(view::write(h, buf, size), why);
}

bool v_seek(Handle h, std::uint32_t offset, Failure* why) {
  return sys::caught(view::seek(h, offset), why);
}

bool v_length(Handle h, std::int64_t* len, Failure* why) {
  return sys::caught(view::length(h, len), why);
}

// A view takes no lease, but it foretells the run on the files as they
// are when the plan looks: a length it takes holds for the whole run, as
// under a lease no writer breaks.
bool v_watch(Handle) { return true; }
bool v_unchanged_since_watch(Handle) { return true; }
void v_unwatch(Handle) {}

bool v_close(Handle h, Failure* why) {
  return sys::caught(view::close(h), why);
}

void v_tell_console_failure() {}

#define ZEM_VIEW_MEMBER(result, name, parameters) v_##name,
constexpr Backend kView = {ZEM_BACKEND(ZEM_VIEW_MEMBER)};
#undef ZEM_VIEW_MEMBER

}  // namespace

const Backend& view_backend() { return kView; }

}  // namespace os
