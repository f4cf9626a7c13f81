// The entry of quorix-qelm-desktop: the whole application is `run` (lib/run.h), which ends the process.
#include "lib/run.h"

int main() { quorix::desktop::run(); }
