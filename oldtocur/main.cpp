// OLDTOCUR: brings the data files of a ZEM 1.0x installation in the
// current directory to version 1.81wb.
#include "arguments.h"
#include "oldtocur.h"
#include "os.h"

int main(int argc, char** argv) {
  os::init_process();
  bool told = false;
  const int status =
      take_arguments(os::arguments(argc, argv), kOldtocur, &told);
  return status >= 0 ? status : oldtocur_program(told);
}
