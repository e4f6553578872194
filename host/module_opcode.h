/* The request codes that the host passes to a record's dispatchEntry.
 *
 * Caller of every code: the host, on the thread it drives the instance from (see
 * host_record.h). Codes compare unsigned, so a negative code is an unknown one; an unknown code
 * does nothing and answers 0. A true answer is exactly 1, a false one 0. Each code names the
 * instance states it is meant for; the module checks none of them. */
#ifndef TACTORIUM_HOST_MODULE_OPCODE_H
#define TACTORIUM_HOST_MODULE_OPCODE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ModuleOpcode {
    /* Created or open. Asks the host for the sample clock, then for its pin count, builds the
     * pin array anew and fills the event pool (allocates; a second Open replaces the first
     * array). Answers 0. */
    ModuleOpcodeOpen = 0,
    /* Created or open; the last call. Runs the module's close, then destroys the instance and
     * its record (releases). Answers 1. */
    ModuleOpcodeClose = 1,
    /* Created or open. opt: samples per second, kept as given. Answers 0. */
    ModuleOpcodeSetSampleRate = 2,
    /* Created or open. value: the host's block size in samples, kept as given; an output
     * writes this many samples after each change of its level. Answers 0. */
    ModuleOpcodeSetBlockSize = 3,
    /* Created or open. pointer: handed to the module unexamined. Answers 1 or 0, as the
     * module's answer is true or false. */
    ModuleOpcodeRequest4 = 4,
    /* Created or open. pointer: handed to the module unexamined. Answers 1 or 0, as the
     * module's answer is true or false. */
    ModuleOpcodeRequest5 = 5,
    /* Created or open. index: the pin; pointer: the host's PinProperties, filled for a pin
     * that exists (the fields the pin has; the rest left as they were). Answers 1 if the pin
     * exists, 0 otherwise and for a null pointer. */
    ModuleOpcodeGetPinProperties = 6,
    /* Open. pointer: a HostEvent, copied at once into an event from the instance's pool, so
     * the host may reuse it on return; the pool grows (allocates) only when more events are
     * queued at once than it holds. A null pointer queues nothing. Answers 0. */
    ModuleOpcodeQueueEvent = 7,
    /* Open. The host's sample clock has moved: asks for it anew, and moves every queued event
     * that is now in the past up to it. Answers 0. */
    ModuleOpcodeResume = 8,
    /* Created or open. pointer: the host's module-description record, whose first words are
     * a ModuleProperties. Answers 1 if filled, 0 otherwise and for a null pointer. */
    ModuleOpcodeGetModuleProperties = 9,
    /* Created or open. Answers 1 if no event is queued, else 0. */
    ModuleOpcodeQueryQueueEmpty = 10
} ModuleOpcode;

#ifdef __cplusplus
}
#endif

#endif
