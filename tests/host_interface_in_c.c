/* The host interface compiled as C: every header of host/ builds in a C translation unit, its
 * layout assertions hold there, and its record layouts are kept for the C++ side to compare. */
#include "tests/host_layout.h"

const HostLayoutEntry hostLayoutInC[] = {HOST_LAYOUT(HOST_LAYOUT_ENTRY)};
const size_t hostLayoutInCLength = sizeof hostLayoutInC / sizeof hostLayoutInC[0];
