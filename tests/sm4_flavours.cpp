// Prints the registry of this architecture, one flavour a line, best first, for the checks that
// must cover every flavour (tests/check_flavour_coverage.sh): its name, the SM4_CPU_* bits it
// needs (hexadecimal), its batch in blocks, the longest message of its serial path in bytes, how
// its constant time is checked ("valgrind" or "machine-code") and the prefix of its functions'
// names for the machine-code check ("-" where there is none), separated by tabs.
#include <stdio.h>

#include "crypto/sm4_accel.h"

int main() {
  size_t count = 0;
  const SM4AccelKernels* const* flavours = SM4_accel_flavours(&count);
  for (size_t i = 0; i < count; ++i) {
    const SM4AccelKernels& f = *flavours[i];
    printf("%s\t%#x\t%u\t%u\t%s\t%s\n", f.name, static_cast<unsigned>(f.features), f.batch_blocks,
           f.serial_max_bytes,
           f.timing_check == SM4_TIMING_MACHINE_CODE ? "machine-code" : "valgrind",
           f.code_prefix != nullptr ? f.code_prefix : "-");
  }
  return 0;
}
