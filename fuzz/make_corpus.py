#!/usr/bin/env python3
"""Writes the seed programs of the host-program fuzzer into fuzz/corpus/.

The format is described at the top of host_program_fuzzer.cpp. Each seed is a meaningful
session of a host, so that the fuzzer starts from inputs that reach deep into the clock.
Beside the seeds it writes the regression programs: each one, shortened by hand, is a fault
that fuzzing found, so that every later run starts by trying it again. Run it again after
changing a program; other files in the corpus are not touched.
"""

import math
import pathlib
import struct

# Step kinds.
REQUEST, EVENT, PROCESS, TIME_ANSWER, ANSWERS = range(5)

# Request codes.
OPEN, CLOSE, SET_SAMPLE_RATE, SET_BLOCK_SIZE = 0, 1, 2, 3
GET_PIN_PROPERTIES, QUEUE_EVENT, RESUME, GET_MODULE_PROPERTIES, QUERY_QUEUE_EMPTY = 6, 7, 8, 9, 10

# Event timings and types.
ABSOLUTE, AFTER_CLOCK, BEFORE_CLOCK = range(3)
PIN_STATUS, HOOK, DEFERRED_CALL = 0, 2, 3
PULSE_DIVIDE_PIN = 4
ONE_OFF = 1

# Time answer modes.
NULL, ALWAYS, ALTERNATE, ONCE = range(4)
FOLLOWS = 4
RUNNING = 2

WITH_CALLBACK, WITHOUT_CALLBACK = 0, 1


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i64(v):
    return struct.pack("<q", v)


def f32(v):
    return struct.pack("<f", v)


def f64(v):
    return struct.pack("<d", v)


def request(code, index=0, value=0, opt=0.0, record=True):
    return bytes([REQUEST]) + i32(code) + i32(index) + i32(value) + f32(opt) + bytes([record])


def close_and_create(choice):
    return request(CLOSE) + bytes([choice])


def event(timing, time, kind, value1=0, value2=0, extra=0):
    return (bytes([EVENT, timing]) + u32(time) + i32(kind) + i32(value1) + i32(value2)
            + u32(extra))


def pin_value(after, pin, value):
    return event(AFTER_CLOCK, after, PIN_STATUS, ONE_OFF, value, pin)


def process(count, offset=0, unbound=0):
    return bytes([PROCESS]) + i32(offset) + u32(count) + bytes([unbound])


def time_answer(mode, tempo, position, flags):
    return bytes([TIME_ANSWER, mode]) + f64(tempo) + f64(position) + u32(flags)


def answers(clock, pin_count):
    return bytes([ANSWERS]) + u32(clock) + i64(pin_count)


def opened(rate=44100.0, block=512, clock=0, pins=5):
    return (answers(clock, pins) + request(SET_SAMPLE_RATE, opt=rate)
            + request(SET_BLOCK_SIZE, value=block) + request(OPEN))


def blocks(count, length=512, offset=0):
    return b"".join(process(length, offset) for _ in range(count))


SEEDS = {
    # Transport stopped: ticks from the tempo alone.
    "free_run": bytes([WITH_CALLBACK]) + opened() + time_answer(ALWAYS, 120.0, 0.0, 0)
    + blocks(24),
    # Transport running from beat 10.3: the lock pulls the pulses onto the beat grid.
    "locked": bytes([WITH_CALLBACK]) + opened() + time_answer(ALWAYS | FOLLOWS, 120.0, 10.3, RUNNING)
    + blocks(24),
    # The host changes "Pulse Divide" inside blocks, to every listed choice and to values off
    # the list, and sends values to the pins beyond the declared ones.
    "divide_changes": bytes([WITH_CALLBACK]) + opened(pins=7)
    + time_answer(ALWAYS | FOLLOWS, 140.0, 0.0, RUNNING)
    + b"".join(pin_value(100, PULSE_DIVIDE_PIN, d) + process(512)
               for d in (8, 64, 32, 24, 16, 12, 3, 2, 1, 0, -1, 65535, 0x10004))
    + pin_value(10, 5, 2) + pin_value(20, 6, 16) + blocks(4),
    # Bad time information, each followed by good answers.
    "hostile_time": bytes([WITH_CALLBACK]) + opened()
    + b"".join(time_answer(mode, tempo, position, flags) + blocks(3)
               + time_answer(ALWAYS | FOLLOWS, 120.0, 4.0, RUNNING) + blocks(3)
               for mode, tempo, position, flags in (
                   (ALWAYS, 0.0, 0.0, RUNNING),
                   (ALWAYS, math.nan, 1.0, RUNNING),
                   (ALWAYS, math.inf, 1.0, RUNNING),
                   (ALWAYS, -120.0, 2.5, RUNNING),
                   (ALWAYS, 1e-300, 0.0, RUNNING),
                   (ALWAYS, 1e300, 0.0, 0),
                   (ALWAYS, 120.0, math.nan, RUNNING),
                   (ALWAYS, 120.0, -math.inf, RUNNING),
                   (ALWAYS, 120.0, 3e9, RUNNING),
                   (ALWAYS, 120.0, -0.3, RUNNING),
                   (ALTERNATE, 90.0, 0.0, RUNNING),
                   (ONCE, 200.0, 7.9999, RUNNING),
                   (NULL, 120.0, 0.0, 0),
               ))
    + request(SET_SAMPLE_RATE, opt=0.0) + blocks(2)
    + request(SET_SAMPLE_RATE, opt=math.nan) + blocks(2)
    + request(SET_SAMPLE_RATE, opt=-48000.0) + blocks(2)
    + request(SET_SAMPLE_RATE, opt=48000.0) + blocks(4),
    # Events of every kind: stale, at the block's end, equal times, a host word in a deferred
    # call, pin indices that are no pins, types that do nothing; then a resume.
    "event_mix": bytes([WITH_CALLBACK]) + opened(clock=1000)
    + time_answer(ALWAYS, 120.0, 0.0, 0)
    + event(AFTER_CLOCK, 64, HOOK, 7, 0x12345)
    + event(AFTER_CLOCK, 64, PIN_STATUS, ONE_OFF, 16, PULSE_DIVIDE_PIN)
    + event(AFTER_CLOCK, 512, PIN_STATUS, 2, 12, PULSE_DIVIDE_PIN)
    + event(BEFORE_CLOCK, 100, PIN_STATUS, ONE_OFF, 8, PULSE_DIVIDE_PIN)
    + event(AFTER_CLOCK, 30, DEFERRED_CALL, 0, 0, 0xDEADBEEF)
    + event(AFTER_CLOCK, 40, PIN_STATUS, ONE_OFF, 1, 99)
    + event(AFTER_CLOCK, 40, PIN_STATUS, ONE_OFF, 1, 0xFFFFFFFF)
    + event(AFTER_CLOCK, 50, 1, 1, 1, 1) + event(AFTER_CLOCK, 50, 7, 1, 1, 1)
    + event(AFTER_CLOCK, 50, -1, 1, 1, 1)
    + event(AFTER_CLOCK, 3000, PIN_STATUS, ONE_OFF, 4, PULSE_DIVIDE_PIN)
    + blocks(2) + answers(5000, 5) + request(RESUME) + request(QUERY_QUEUE_EMPTY) + blocks(8)
    + process(0) + event(ABSOLUTE, 0, HOOK) + process(0) + blocks(2),
    # A host without a callback: no clock, no pin count, no time information.
    "no_callback": bytes([WITHOUT_CALLBACK]) + opened() + blocks(8)
    + pin_value(5, PULSE_DIVIDE_PIN, 2) + blocks(4),
    # Blocks at odd offsets and of odd lengths, outputs without buffers, block sizes of 0,
    # below 0 and above the block, the sample clock wrapping, a block too long to hold.
    "odd_blocks": bytes([WITH_CALLBACK]) + opened(clock=0xFFFFF000)
    + time_answer(ALWAYS | FOLLOWS, 120.0, 0.0, RUNNING)
    + process(512, offset=-300) + process(17, offset=0x7FFFFFF0) + process(0, offset=-1)
    + process(1) + process(2) + process(3) + process(4096, offset=1 << 30)
    + process(700, unbound=0b0101) + process(700, unbound=0b1111)
    + request(SET_BLOCK_SIZE, value=0) + blocks(4)
    + request(SET_BLOCK_SIZE, value=-5) + blocks(4)
    + request(SET_BLOCK_SIZE, value=0x7FFFFFFF) + blocks(4)
    + request(SET_BLOCK_SIZE, value=64) + blocks(4)
    + process(0x80000000) + process(0xFFFFFFFF, offset=-0x80000000) + blocks(4),
    # Requests of every code, known and unknown, with and without a record; a second Open
    # with a larger pin count; Close, and a new instance that goes on.
    "requests": bytes([WITH_CALLBACK])
    + b"".join(request(code, index, 0, 0.0, record)
               for code in (4, 5, 6, 9, 10, 11, 1000, -1, -0x80000000)
               for index, record in ((0, 1), (4, 1), (5, 1), (-1, 1), (0, 0)))
    + opened() + time_answer(ALWAYS, 120.0, 0.0, 0) + blocks(2)
    + answers(2048, 9) + request(OPEN) + pin_value(3, 8, 32) + blocks(2)
    + answers(0, 1 << 40) + request(OPEN) + blocks(1)
    + answers(0, -3) + request(OPEN) + blocks(1)
    + close_and_create(WITH_CALLBACK) + opened() + time_answer(ALWAYS, 120.0, 0.0, 0)
    + blocks(2) + close_and_create(WITHOUT_CALLBACK) + blocks(2),
}

REGRESSIONS = {
    # Description requests with a null record wrote through it.
    "null_description_record": bytes([WITH_CALLBACK])
    + request(GET_PIN_PROPERTIES, 0, 0, 0.0, 0) + request(GET_MODULE_PROPERTIES, 0, 0, 0.0, 0),
}


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, program in SEEDS.items():
        (corpus / f"seed_{name}.bin").write_bytes(program)
    for name, program in REGRESSIONS.items():
        (corpus / f"regression_{name}.bin").write_bytes(program)


if __name__ == "__main__":
    main()
