// minihost's standard output, written straight to its descriptor with the first failure kept,
// so that an output lost on the way (a full disk, a closed descriptor, a reader gone away) is a
// failed run with its reason rather than a success that printed nothing.
#pragma once

#include "tools/minihost/process/isolated_run.h"

#include <iosfwd>
#include <streambuf>

namespace tactorium::minihost {

class StandardOutputBuffer : public std::streambuf {
  public:
    // Writes to the descriptor `descriptor` answers at each write: minihost's own standard
    // output by default, or its own standard error.
    explicit StandardOutputBuffer(int (*descriptor)() = ownOutputDescriptor);
    StandardOutputBuffer(const StandardOutputBuffer&) = delete;
    StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

    // errno of the first failed write, 0 while none has failed.
    int getError() const { return error; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool drain();

    static constexpr std::size_t bufferSize = 65536;
    int (*descriptor)();
    char buffer[bufferSize];
    int error = 0;
};

// The reason a write to `stream` failed: its buffer's kept error where it is a
// StandardOutputBuffer, otherwise errno as the failed write left it.
int streamError(const std::ostream& stream);

// A standard descriptor (0, 1, 2) the program was started without is taken by an opening
// that refuses writes, so that no file the program opens becomes its standard output and
// takes what is printed there; a write to it then fails, as it should.
void occupyClosedStandardDescriptors();

} // namespace tactorium::minihost
