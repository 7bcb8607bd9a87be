/*
 * Empties a record in place, or frees its data before the record holding the pointer.
 */
#include "util/ByteArray.h"

#include <stdlib.h>

void initByteArray(ByteArray* record) {
  record->data = nullptr;
  record->length = 0;
}

void freeByteArray(ByteArray* record) {
  if (record == nullptr) return;
  free(record->data);
  free(record);
}
