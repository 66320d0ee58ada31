// PRVTOCUR as a library, for its own main and for zemdump's plan.
#pragma once

// Runs PRVTOCUR in the current directory, its stages in their order, after
// os::init_process; returns its exit status. told: the operator said that
// USERS.ZEM is a 1.80wb user file (--layout=1.80wb).
int prvtocur_program(bool told);
