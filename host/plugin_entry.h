/* The plug-in file's one export, which a host finds by name. */
#ifndef TACTORIUM_HOST_PLUGIN_ENTRY_H
#define TACTORIUM_HOST_PLUGIN_ENTRY_H

#include "host/host_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name under which the export is looked up. */
#define PLUGIN_ENTRY_NAME "main"

/* Caller: the host, on any thread, whenever it wants a new instance; every call makes an
 * independent one (allocates), and the library keeps no list of them. callback may be null.
 * Answers the new instance's record, in the created state, or null without memory for it. */
typedef HostRecord*(TCT_CDECL* PluginEntry)(HostCallback callback);

#ifdef __cplusplus
}
#endif

#endif
