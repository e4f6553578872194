/* The host interface compiled as C: every header of host/ builds in a C translation unit, and
 * its layout assertions hold there as they do in C++. */
#include "host/host_event.h"
#include "host/host_record.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "host/plugin_entry.h"
#include "host/time_info.h"
