/*
 * Keeps a running count on screen, padded to five columns so five backspaces reach its start.
 */
#include "progress.h"

#include "message.h"

void progress_start(const char* label) { put_f("%s%-5i", label, 0); }

void progress_step(long count) { put_f("\b\b\b\b\b%-5li", count); }

void progress_end(long count, const char* text) {
  put_f("\b\b\b\b\b%li%s", count, text);
}
