#include "util/printer.h"

#include <stdio.h>

#include "util/hexstringparser2.h"

char charBuffForPrint[1024];

namespace {

// Holds standard output's own stream lock, which the C library takes again (it is recursive)
// in each printf and putchar inside. Taking it around the conversion as well makes it the lock
// of charBuffForPrint: one dump at a time uses the buffer, and no other line of this process
// gets between a dump's parts. A thread that waits for it sleeps instead of spinning.
class StdoutLock {
 public:
#ifdef _WIN32
  StdoutLock() : stream_(stdout) { _lock_file(stream_); }
  ~StdoutLock() { _unlock_file(stream_); }
#else
  StdoutLock() : stream_(stdout) { flockfile(stream_); }
  ~StdoutLock() { funlockfile(stream_); }
#endif
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;

 private:
  FILE* const stream_;
};

}  // namespace

void printBytes(const char* label, const unsigned char* bytes, int32_t count) {
  const StdoutLock hold;
  int32_t capacity = sizeof charBuffForPrint;
  const int32_t result =
      bytes2Hex(bytes, static_cast<uint32_t>(count), charBuffForPrint, &capacity);
  if (result == HEX_OK) {
    // A 512-byte dump fills the buffer with no terminator behind it.
    printf("%s:%.*s", label, static_cast<int>(sizeof charBuffForPrint), charBuffForPrint);
  } else {
    printf("%s bytes2Hex error:%d", label, result);
  }
  putchar('\n');
}

void printResultCode(const char* label, int32_t code) {
  if (code == 0) {
    printf("%s resultcode:%x", label, static_cast<unsigned>(code));
  } else {
    printf("%s resultcode:%x, error occur************************************", label,
           static_cast<unsigned>(code));
  }
  putchar('\n');
}
