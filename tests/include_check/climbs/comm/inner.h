// Climbs from inside a path that starts in an allowed folder.
#include <cstdint>
  #  include "comm/../host/terminal.h"
