// The view of the directory (os::begin_view): the services that its
// table (view_backend, os_backend.h) gives in place of the system's. Only
// that table calls these.
#pragma once

#include "os.h"

namespace os::view {

// True between begin_view and end_view.
bool active();
// begin_view and end_view, but for the choice of the table (os.cpp).
void begin(const char* const* names, int answer);
ViewEnd end();

bool exists(const char* name);
bool same_file(const char* a, const char* b);
bool is_file(Handle h, const char* name);
bool may_remove(const char* name);
bool may_rename(const char* name);
bool may_write(const char* name);
bool mode_of(Handle h, FileMode* m);
bool mode_of_name(const char* name, FileMode* m);
int read_key();
Lock lock();
bool remove(const char* name);
bool rename(const char* from, const char* to, bool replace);
Handle open_read(const char* name);
Handle open_write(const char* name, bool* created, const char* const* others);
Handle create_new(const char* name);
Handle pin(Handle h, const char* name);
bool is_pinned(const char* name, Handle p);
bool remove_checked(const char* name, const Handle* pins, int n, bool keep);
bool rename_pinned(const char* from, const char* to, Handle p, bool replace);
void unpin(Handle p);
long read(Handle h, void* buf, std::size_t size);
bool write(Handle h, const void* buf, std::size_t size);
bool seek(Handle h, std::uint32_t offset);
bool length(Handle h, std::int64_t* len);
bool close(Handle h);
void console(const char* text, std::size_t size);
// A line of standard error, "name: why".
void error(const char* name, const std::string& why);

}  // namespace os::view
