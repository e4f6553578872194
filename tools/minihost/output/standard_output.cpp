/*
 * Buffers a stream's bytes and writes them to a descriptor, keeping the errno of the first
 * failure. A full buffer and a flush both end in drain, which refuses to write again once an error
 * is kept. streamError gets that error back from a plain stream.
 */
#include "tools/minihost/output/standard_output.h"

#include <cerrno>
#include <ostream>

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tactorium::minihost {

namespace {

long writeSome(int descriptor, const char* data, std::size_t size) {
#if defined(_WIN32)
    return _write(descriptor, data, static_cast<unsigned>(size));
#else
    return static_cast<long>(::write(descriptor, data, size));
#endif
}

} // namespace

StandardOutputBuffer::StandardOutputBuffer(int (*descriptor)()) : descriptor(descriptor) {
    setp(buffer, buffer + bufferSize);
}

bool StandardOutputBuffer::drain() {
    const char* next = pbase();
    const char* end = pptr();
    while (error == 0 && next < end) {
        const long written = writeSome(descriptor(), next, static_cast<std::size_t>(end - next));
        // A write cut short by a signal is repeated, and a partial one goes on from where it
        // stopped. A write of zero bytes counts as EIO, or the loop could spin forever.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        next += written;
    }
    // The buffer is emptied even on failure, so the unwritten bytes are dropped.
    setp(buffer, buffer + bufferSize);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StandardOutputBuffer::sync() {
    return drain() ? 0 : -1;
}

int streamError(const std::ostream& stream) {
    // Read first, before the calls below can change it.
    const int seen = errno;
    if (const auto* buffer = dynamic_cast<const StandardOutputBuffer*>(stream.rdbuf())) {
        return buffer->getError() != 0 ? buffer->getError() : seen;
    }
    return seen;
}

void occupyClosedStandardDescriptors() {
#if !defined(_WIN32)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free descriptor, so going up from 0 it normally lands on the
        // closed one; dup2 covers the other case.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
#endif
}

} // namespace tactorium::minihost
