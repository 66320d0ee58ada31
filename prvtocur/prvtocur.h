// PRVTOCUR as a library, for its own main and for zemdump's plan.
#pragma once

// Runs PRVTOCUR in the current directory, its stages in their order, after
// os::init_process; returns its exit status.
int prvtocur_program();
