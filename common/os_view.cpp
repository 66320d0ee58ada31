// The view of the directory: the programs' own stages run on it as on the
// directory, and nothing changes. What a change would meet is read once,
// when the view begins, from the services of the system (os_sys.h); from
// then on each change is a change of this table of names and sizes, and
// the bytes written are counted, never kept.
#include "os_view.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os_sys.h"

namespace os::view {

namespace {

struct Node {
  const char* was = nullptr;  // its name when the view began; nullptr: made
  std::string real;           // the name it is read through, if was
  bool data = false;          // its bytes are still those of the real file
  bool regular = true;
  std::int64_t size = 0;
  std::uint64_t blocks = 0;  // bytes of disk it holds
  bool writable = true;      // open_write would open it
  bool removable = true;     // remove would delete it
  bool renamable = true;     // a rename would move it itself
  bool own = true;           // of the account acted as
  int names = 0;             // names that lead to it
  bool open_out = false;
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
  std::map<std::string, int> names;  // name -> node
  std::vector<const char*> order;    // the names given, for end_view
  std::map<Handle, Open> opens;      // by handle: outputs and real reads
  std::map<Handle, int> pins;        // pin -> node
  Handle next = -(Handle(1) << 20);  // no system gives a handle this low
  bool dir_changes = true;
  bool locked = false;
  bool space_known = false;
  std::uint64_t free = 0, block = 0;
  std::string out;
  int answer = -1;
};

View v;

std::uint64_t whole(std::int64_t size) {
  const std::uint64_t n = static_cast<std::uint64_t>(size);
  if (v.block == 0)
    return n;
  return (n + v.block - 1) / v.block * v.block;
}

int node_of(const char* name) {
  auto it = v.names.find(name);
  return it == v.names.end() ? -1 : it->second;
}

// A name goes; the file goes with its last name, unless it is open.
void unlink_name(const char* name) {
  auto it = v.names.find(name);
  Node& n = v.nodes[static_cast<std::size_t>(it->second)];
  v.names.erase(it);
  if (--n.names == 0 && !n.open_out) {
    v.free += n.blocks;
    n.blocks = 0;
  }
}

int make_node(const char* name) {
  Node n;
  n.names = 1;
  v.nodes.push_back(n);
  const int id = static_cast<int>(v.nodes.size() - 1);
  v.names[name] = id;
  return id;
}

Handle open_output(int node) {
  v.nodes[static_cast<std::size_t>(node)].open_out = true;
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

bool exists(const char* name) { return node_of(name) >= 0; }

bool same_file(const char* a, const char* b) {
  const int n = node_of(a);
  return n >= 0 && n == node_of(b);
}

bool is_file(Handle h, const char* name) {
  const int n = node_of(name);
  return n >= 0 && n == node_of_handle(h);
}

bool may_remove(const char* name) {
  const int n = node_of(name);
  return n >= 0 && v.nodes[static_cast<std::size_t>(n)].removable;
}

bool may_rename(const char* name) {
  const int n = node_of(name);
  return n >= 0 && v.nodes[static_cast<std::size_t>(n)].renamable;
}

bool may_write(const char* name) {
  const int n = node_of(name);
  return n < 0 || v.nodes[static_cast<std::size_t>(n)].writable;
}

bool mode_of(Handle h, FileMode* m) {
  const Handle r = real_of(h);
  return r != kNoFile && sys::mode_of(r, m);
}

bool mode_of_name(const char* name, FileMode* m) {
  const int n = node_of(name);
  if (n < 0)
    return false;
  const Node& node = v.nodes[static_cast<std::size_t>(n)];
  return node.data && sys::mode_of_name(node.real.c_str(), m);
}

int read_key() { return v.answer; }

Lock lock() { return v.locked ? Lock::busy : Lock::held; }

bool remove(const char* name) {
  if (!may_remove(name) || !v.dir_changes)
    return false;
  unlink_name(name);
  return true;
}

bool rename(const char* from, const char* to, bool replace) {
  const int n = node_of(from);
  if (n < 0 || !may_rename(from) || !v.dir_changes)
    return false;
  const int there = node_of(to);
  if (there == n)
    return true;  // one file under both names: the system does nothing
  if (there >= 0) {
    if (!replace || !v.nodes[static_cast<std::size_t>(there)].regular)
      return false;
    unlink_name(to);
  }
  v.names.erase(from);
  v.names[to] = n;
  return true;
}

Handle open_read(const char* name) {
  const int n = node_of(name);
  if (n < 0)
    return kNoFile;
  const Node& node = v.nodes[static_cast<std::size_t>(n)];
  // The bytes of what the run wrote are not kept: no stage reads them.
  if (!node.data || node.open_out)
    return kNoFile;
  const Handle r = sys::open_read_untouched(node.real.c_str());
  if (r == kNoFile)
    return kNoFile;
  v.opens[r] = Open{n, false, r, 0};
  return r;
}

Handle open_write(const char* name, bool* created, const char* const* others) {
  *created = false;
  const int n = node_of(name);
  if (n < 0) {
    if (!v.dir_changes)
      return kNoFile;
    *created = true;
    return open_output(make_node(name));
  }
  Node& node = v.nodes[static_cast<std::size_t>(n)];
  if (!node.writable || node.open_out)
    return kNoFile;
  for (const char* const* o = others; o != nullptr && *o != nullptr; o++)
    if (node_of(*o) == n)
      return kNoFile;
  if (v.dir_changes) {
    unlink_name(name);
    *created = true;
    return open_output(make_node(name));
  }
  // Where the directory forbids the removal, the file is cut in place.
  if (!node.own)
    return kNoFile;
  v.free += node.blocks;
  node.blocks = 0;
  node.size = 0;
  node.data = false;
  return open_output(n);
}

Handle create_new(const char* name) {
  if (exists(name) || !v.dir_changes)
    return kNoFile;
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
  if (!exists(name) || match == keep)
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
  Node& node = v.nodes[static_cast<std::size_t>(o->node)];
  const std::int64_t end =
      static_cast<std::int64_t>(o->at) + static_cast<std::int64_t>(size);
  if (end > node.size) {
    const std::uint64_t need = whole(end);
    if (v.space_known && need > node.blocks && need - node.blocks > v.free)
      return false;
    if (need > node.blocks) {
      v.free -= v.space_known ? need - node.blocks : 0;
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
    *len = v.nodes[static_cast<std::size_t>(o->node)].size;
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
  Node& node = v.nodes[static_cast<std::size_t>(o.node)];
  node.open_out = false;
  if (node.names == 0) {
    v.free += node.blocks;
    node.blocks = 0;
  }
  return true;
}

void console(const char* text, std::size_t size) { v.out.append(text, size); }

}  // namespace os::view

namespace os {

void begin_view(const char* const* names, int answer) {
  using view::v;
  v = view::View{};
  v.answer = answer;
  v.locked = upgrade_locked();
  v.dir_changes = may_change_directory();
  v.space_known = free_space(".", &v.free, &v.block);
  if (!v.space_known)
    v.block = 0;
  const unsigned long account = run_as().uid;
  for (const char* const* n = names; *n != nullptr; n++) {
    v.order.push_back(*n);
    if (!sys::exists(*n))
      continue;
    int same = -1;
    for (const auto& [name, node] : v.names)
      if (sys::same_file(*n, name.c_str()))
        same = node;
    if (same >= 0) {
      v.names[*n] = same;
      v.nodes[static_cast<std::size_t>(same)].names++;
      continue;
    }
    view::Node node;
    node.was = *n;
    node.real = *n;
    node.data = true;
    std::error_code ec;
    node.regular = std::filesystem::is_regular_file(
        std::filesystem::status(std::filesystem::u8path(*n), ec));
    node.size = -1;
    if (node.regular) {
      const auto size =
          std::filesystem::file_size(std::filesystem::u8path(*n), ec);
      node.size = ec ? 0 : static_cast<std::int64_t>(size);
    }
    node.blocks = allocated(*n);
    node.writable = sys::may_write(*n);
    node.removable = sys::may_remove(*n);
    node.renamable = sys::may_rename(*n);
    FileMode m;
    node.own = !sys::mode_of_name(*n, &m) || m.uid == account;
    node.names = 1;
    v.nodes.push_back(node);
    v.names[*n] = static_cast<int>(v.nodes.size() - 1);
  }
  v.on = true;
}

void end_view(std::string* console, std::vector<ViewFile>* files) {
  using view::v;
  for (auto& [h, o] : v.opens)
    if (!o.output)
      (void)sys::close(o.real);
  *console = std::move(v.out);
  files->clear();
  for (const char* name : v.order) {
    const int n = view::node_of(name);
    if (n < 0)
      continue;
    const view::Node& node = v.nodes[static_cast<std::size_t>(n)];
    files->push_back(
        {name, node.regular, node.regular ? node.size : -1, node.was});
  }
  v = view::View{};
}

}  // namespace os
