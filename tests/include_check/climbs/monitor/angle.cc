#include <../host/host.h>
