// An output file written under a temporary name beside its final one, and renamed over the
// final one only once it is complete: a failed run never leaves a truncated file, nor
// clobbers a good one.
#pragma once

#include <string>

namespace minihost {

class ReplacedFile {
  public:
    explicit ReplacedFile(std::string path);
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~ReplacedFile();

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporaryPath_; }
    // Renames the temporary file to the final name, replacing any file there.
    bool commit(std::string& error);

  private:
    std::string path_;
    std::string temporaryPath_;
    bool committed_ = false;
};

} // namespace minihost
