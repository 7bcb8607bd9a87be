// Helpers shared by the native test suites on POSIX systems; the bytes and their hexadecimal text
// are in test_bytes.h.
#ifndef PENTAQ_SDF_TESTS_TEST_SUPPORT_H
#define PENTAQ_SDF_TESTS_TEST_SUPPORT_H

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "test_bytes.h"

namespace sdf::test {

// Captures what the process writes to standard output (through stdio or the descriptor itself)
// while it is alive; text() ends the capture and returns the bytes.
class StdoutCapture {
 public:
  StdoutCapture() {
    fflush(stdout);
    file_ = tmpfile();
    saved_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture() {
    restore();
    if (file_ != nullptr) fclose(file_);
  }

  std::string text() {
    restore();
    std::string captured;
    rewind(file_);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0) captured.append(chunk, n);
    return captured;
  }

  // What was written since the previous call, while the capture goes on. Reads with pread: the
  // file offset is shared with the redirected standard output and must not move.
  std::string takeNew() {
    fflush(stdout);
    std::string fresh;
    char chunk[4096];
    ssize_t n;
    while ((n = pread(fileno(file_), chunk, sizeof chunk, seen_)) > 0) {
      fresh.append(chunk, static_cast<size_t>(n));
      seen_ += n;
    }
    return fresh;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  FILE* file_ = nullptr;
  int saved_ = -1;
  off_t seen_ = 0;
};

}  // namespace sdf::test

#endif  // PENTAQ_SDF_TESTS_TEST_SUPPORT_H
