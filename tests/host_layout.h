/* Every size and field offset of the host interface's records, as a list that a C and a C++
 * translation unit both expand, so that a test can hold the two compilers' layouts side by
 * side. */
#ifndef TACTORIUM_TESTS_HOST_LAYOUT_H
#define TACTORIUM_TESTS_HOST_LAYOUT_H

#include "host/host_event.h"
#include "host/host_record.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "host/plugin_entry.h"
#include "host/time_info.h"

#include <stddef.h>

/* ROW is the name of a macro that the including file passes in, and it is applied to one
   expression per row. The expressions are evaluated where the list is expanded, so each
   translation unit gets its own compiler's numbers from the same text. Nothing separates the rows,
   so ROW has to bring its own comma or semicolon. The sizeof rows also catch a difference in
   padding after the last field, which no offset would show. A field added to one of these records
   needs a row here for its offset to be compared, and every line but the last must end in a
   backslash. */
#define HOST_LAYOUT(ROW)                                                                           \
    ROW(sizeof(HostRecord))                                                                        \
    ROW(offsetof(HostRecord, magic))                                                               \
    ROW(offsetof(HostRecord, dispatchEntry))                                                       \
    ROW(offsetof(HostRecord, reserved8))                                                           \
    ROW(offsetof(HostRecord, reserved20))                                                          \
    ROW(offsetof(HostRecord, reserved24))                                                          \
    ROW(offsetof(HostRecord, reserved28))                                                          \
    ROW(offsetof(HostRecord, module))                                                              \
    ROW(offsetof(HostRecord, reserved36))                                                          \
    ROW(offsetof(HostRecord, fixedOne))                                                            \
    ROW(offsetof(HostRecord, processEntry))                                                        \
    ROW(offsetof(HostRecord, reserved48))                                                          \
    ROW(sizeof(HostEvent))                                                                         \
    ROW(offsetof(HostEvent, time))                                                                 \
    ROW(offsetof(HostEvent, type))                                                                 \
    ROW(offsetof(HostEvent, value1))                                                               \
    ROW(offsetof(HostEvent, value2))                                                               \
    ROW(offsetof(HostEvent, extra))                                                                \
    ROW(sizeof(PinProperties))                                                                     \
    ROW(offsetof(PinProperties, variable))                                                         \
    ROW(offsetof(PinProperties, direction))                                                        \
    ROW(offsetof(PinProperties, dataType))                                                         \
    ROW(offsetof(PinProperties, name))                                                             \
    ROW(offsetof(PinProperties, defaultValue))                                                     \
    ROW(offsetof(PinProperties, typeExtra))                                                        \
    ROW(offsetof(PinProperties, reserved24))                                                       \
    ROW(offsetof(PinProperties, reserved28))                                                       \
    ROW(sizeof(ModuleProperties))                                                                  \
    ROW(offsetof(ModuleProperties, name))                                                          \
    ROW(offsetof(ModuleProperties, identifier))                                                    \
    ROW(offsetof(ModuleProperties, credit))                                                        \
    ROW(sizeof(TimeInfo))                                                                          \
    ROW(offsetof(TimeInfo, beatPosition))                                                          \
    ROW(offsetof(TimeInfo, tempo))                                                                 \
    ROW(offsetof(TimeInfo, flags))

/* Makes one initializer of a HostLayoutEntry array, with the trailing comma that joins it to the
   next. ROW(offsetof(HostEvent, time)) becomes {"offsetof(HostEvent, time)", offsetof(HostEvent,
   time)}, and so on down the list. The # operator takes its argument unexpanded, so the text stays
   as written in the list even though offsetof is itself a macro. The comma inside offsetof is
   shielded by its parentheses, so the row still counts as one argument. */
#define HOST_LAYOUT_ENTRY(expression) {#expression, expression},

typedef struct HostLayoutEntry {
    /* When filled by HOST_LAYOUT_ENTRY this points to a string literal, which lives as long as the
       program and is not to be freed. */
    const char* what;
    /* In bytes; size_t is the type that both sizeof and offsetof yield. */
    size_t value;
} HostLayoutEntry;

#ifdef __cplusplus
extern "C" {
#endif

/* The list as the C compiler lays the records out. */
extern const HostLayoutEntry hostLayoutInC[];
/* The array above is declared without a bound, so sizeof cannot give its length to a file that
   sees only this header; the count has to travel beside it. */
extern const size_t hostLayoutInCLength;

#ifdef __cplusplus
}
#endif

#endif
