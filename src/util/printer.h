// One-line diagnostics on standard output.
#ifndef PENTAQ_SDF_UTIL_PRINTER_H
#define PENTAQ_SDF_UTIL_PRINTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The hexadecimal text of the most recent printBytes dump: 1024 characters, with no terminator
// when the dump was 512 bytes. printBytes holds standard output's stream lock from the conversion
// into this buffer until its line, newline included, is written; so two dumps never share it and
// their lines never mix. Read it only where no other thread can be dumping.
extern char charBuffForPrint[1024];

// Prints "<label>:<two upper-case digits per byte>" and a newline for up to 512 bytes. For more
// bytes (a negative count counts as more) prints "<label> bytes2Hex error:9001"; for null bytes
// first "bytes2Hex inBytes null", then "<label> bytes2Hex error:9002", each with a newline.
void printBytes(const char* label, const unsigned char* bytes, int32_t count);

// Prints "<label> resultcode:<code in lower-case hex, as unsigned 32-bit>" and a newline; a
// non-zero code is followed by ", error occur" and 36 asterisks before the newline.
void printResultCode(const char* label, int32_t code);

#ifdef __cplusplus
}
#endif

#endif  // PENTAQ_SDF_UTIL_PRINTER_H
