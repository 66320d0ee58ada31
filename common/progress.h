// The progress counter of a stage: a start line ending in a five-column
// count, the count overwritten in place after each item, and a summary line
// that overwrites the count with its own text.
#pragma once

// Prints label followed by the count 0.
void progress_start(const char* label);

// Shows count in place of the one on the screen.
void progress_step(long count);

// Backs over the count and prints the summary: count, then text.
void progress_end(long count, const char* text);
