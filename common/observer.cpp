/*
 * Keeps one process-wide observer pointer, replaced by each set and never deleted here.
 */
#include "observer.h"

static Observer* current = nullptr;

Observer* observer() { return current; }

void set_observer(Observer* o) { current = o; }
