// A planted include from door/ straight into host/, past the include tree.
#include "../host/host.h"
