// The two lines with which each program starts.
#pragma once

// Prints an empty line, the title line and the credit line.
void print_banner(const char* title);
