// PRVTOCUR: widens the 1024-byte user records of a ZEM 1.80wb installation
// in the current directory to the 2048-byte records of version 1.81wb.
#include "os.h"
#include "prvtocur.h"

int main() {
  os::init_process();
  return prvtocur_program(false);
}
