/*
 * Thin wrappers over strlen and memcpy: the counted and record copies skip sizes below 1, while
 * the text functions need a valid, terminated source.
 */
#include "util/strutil.h"

#include <string.h>

uint64_t min(uint64_t a, uint64_t b) { return a < b ? a : b; }

uint64_t lenOfUChar(const unsigned char* text) {
  return strlen(reinterpret_cast<const char*>(text));
}

uint64_t lenOfChar(const char* text) { return strlen(text); }

uint64_t str_copy_1(const char* source, char* destination) {
  const size_t n = strlen(source);
  memcpy(destination, source, n);
  destination[n] = '\0';
  return n;
}

void str_copy_2(const void* source, void* destination, int32_t count) {
  if (count > 0) memcpy(destination, source, static_cast<size_t>(count));
}

void str_copy_3(const ByteArray* record, void* destination) {
  if (record == nullptr || record->length < 1) return;
  memcpy(destination, record->data, static_cast<size_t>(record->length));
}

// The texts "a" and "bc" with ',' become a,bc, which is 5 bytes with the last separator.
void str_replace_zero(const char* list, char* destination, char separator) {
  // The write position is a size_t: a list may be longer than any 32-bit count.
  size_t written = 0;
  for (const char* text = list; *text != '\0';) {
    const size_t n = strlen(text);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the separator follows, no terminator
    memcpy(destination + written, text, n);
    written += n;
    destination[written++] = separator;
    // n + 1 steps over the terminator as well; landing on another zero byte means the closing
    // empty text, which ends the loop.
    text += n + 1;
  }
}
