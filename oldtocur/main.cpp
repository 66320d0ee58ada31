// OLDTOCUR: brings the data files of a ZEM 1.0x installation in the
// current directory to version 1.81wb.
#include "oldtocur.h"
#include "os.h"

int main() {
  os::init_process();
  return oldtocur_program(false);
}
