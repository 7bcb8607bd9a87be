#include "util/printer.h"

#include <stdio.h>

#include <mutex>

#include "util/hexstringparser2.h"

char charBuffForPrint[1024];

namespace {
std::mutex charBuffForPrintLock;
}  // namespace

void printBytes(const char* label, const unsigned char* bytes, int32_t count) {
  const std::lock_guard<std::mutex> hold(charBuffForPrintLock);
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
