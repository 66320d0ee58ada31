// PRVTOCUR: widens the 1024-byte user records of a ZEM 1.80wb installation
// in the current directory to the 2048-byte records of version 1.81wb.
#include "arguments.h"
#include "os.h"
#include "prvtocur.h"

int main(int argc, char** argv) {
  os::init_process();
  bool told = false;
  const int status =
      take_arguments(os::arguments(argc, argv), kPrvtocur, &told);
  return status >= 0 ? status : prvtocur_program(told);
}
