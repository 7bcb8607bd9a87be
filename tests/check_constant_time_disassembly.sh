#!/usr/bin/env bash
# check_constant_time_disassembly.sh OBJDUMP PATTERN OBJECT...: checks the machine code of every
# function of the OBJECTs whose demangled name matches the extended regular expression PATTERN
# (kernels that keep the key and the data in vector registers) for what could make a memory
# address or a branch depend on them. Used for the kernels that valgrind cannot run.
#
# The rules: nothing moves a value from a vector or mask register into a general-purpose
# register or the flags (VMOVD/VMOVQ/VPEXTR*/KMOV* to a general register, VPMOVMSKB, VPTEST,
# KORTEST, COMIS, ...); no general-purpose instruction reads memory, other than the stack
# protector's canary at %fs:0x28 and stack slots that no vector store of the function overlaps
# (saved registers, the canary's copy), and masks load under the same rule; no mask register is
# written from vector contents (VPCMP*, VPTESTM*, ...), so that masked loads and stores take their
# masks from general registers; no gather or scatter; no call but the stack protector's failure path,
# no indirect jump. Then the key and the data never reach a general-purpose register, the flags
# or a mask, so every address and every branch is computed from the pointers and the length
# alone. Prints the name of each function it reads ("read: NAME") and each violation, and fails
# if there is one, or if no function matched.
set -euo pipefail
objdump=$1
pattern=$2
shift 2

"$objdump" -d -r -C --no-show-raw-insn "$@" | awk -v pattern="$pattern" '
  function fail(why) {
    printf "%s: %s: %s\n", name, why, insn
    violations++
  }
  # Splits AT&T operands at the commas outside parentheses.
  function operands(text, ops,   n, depth, i, c, cur) {
    n = 0; depth = 0; cur = ""
    for (i = 1; i <= length(text); i++) {
      c = substr(text, i, 1)
      if (c == "(") depth++
      if (c == ")") depth--
      if (c == "," && depth == 0) { ops[++n] = cur; cur = ""; continue }
      cur = cur c
    }
    if (cur != "") ops[++n] = cur
    return n
  }
  function isGpr(op) {
    return op ~ /^%(r[0-9]+[dwb]?|r[a-z][a-z]|e[a-z][a-z]|[a-d][lhx]|[sd]il|[sb]pl|[sd]i|[sb]p)$/
  }
  function isVectorOrMask(op) { return op ~ /%([xyz]mm[0-9]+|k[0-7])/ }
  function isMemory(op) { return op ~ /\(/ || op ~ /^%[a-z]s:/ }
  # A stack slot: "rsp" or "rbp" and the offset, for operands such as -0x8(%rbp) or 0x40(%rsp).
  function stackSlot(op, slot,   offset) {
    if (op !~ /^-?(0x[0-9a-f]+)?\(%r[sb]p\)$/) return 0
    slot["base"] = op ~ /%rsp/ ? "rsp" : "rbp"
    offset = op
    sub(/\(.*/, "", offset)
    slot["offset"] = offset ~ /^-/ ? -hex(substr(offset, 2)) : hex(offset)
    return 1
  }
  function hex(text,   value, i) {
    value = 0
    sub(/^0x/, "", text)
    for (i = 1; i <= length(text); i++) value = 16 * value + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  function vectorBytes(mnemonic, op) {
    if (op ~ /%zmm/) return 64
    if (op ~ /%ymm/) return 32
    if (mnemonic ~ /^vmovd$|^vpextrd|^vextractps|^kmovd/) return 4
    if (mnemonic ~ /^vmovq$|^vpextrq|^kmovq/) return 8
    return 16
  }
  # Stack loads into general registers are decided at the end of the function, once every vector
  # store to the stack is known.
  function finish(   i, j) {
    for (i = 1; i <= loads; i++) {
      for (j = 1; j <= stores; j++) {
        if (loadBase[i] == storeBase[j] && loadOffset[i] < storeOffset[j] + storeSize[j] &&
            storeOffset[j] < loadOffset[i] + 8) {
          insn = loadInsn[i]
          fail("general-purpose load from a stack slot a vector store wrote")
          break
        }
      }
    }
    if (pendingCall != "") { insn = pendingCall; fail("call") }
    loads = 0; stores = 0; pendingCall = ""
  }
  /^[0-9a-f]+ <.*>:$/ {
    if (checking) finish()
    name = $0
    sub(/^[0-9a-f]+ </, "", name)
    sub(/>:$/, "", name)
    checking = name ~ pattern
    if (checking) { functions++; printf "read: %s\n", name }
    next
  }
  !checking { next }
  /^\t+[0-9a-f]+: R_X86_64_[A-Z0-9_]+\t__stack_chk_fail/ { pendingCall = ""; next }
  /^ *[0-9a-f]+:\t/ {
    if (pendingCall != "") { saved = insn; insn = pendingCall; fail("call"); insn = saved; pendingCall = "" }
    split($0, fields, "\t")
    insn = fields[2]
    gsub(/^ +| +$/, "", insn)
    if (insn == "") next
    mnemonic = insn
    sub(/ .*/, "", mnemonic)
    rest = insn
    sub(/^[^ ]+ */, "", rest)
    sub(/ *#.*/, "", rest)
    sub(/ *<.*>$/, "", rest)
    n = operands(rest, ops)
    destination = n > 0 ? ops[n] : ""
    gsub(/\{[^}]*\}/, "", destination)
    if (mnemonic ~ /gather|scatter/) fail("gather or scatter")
    # A call in an object file names its target in the relocation on the next line.
    if (mnemonic == "call") {
      if (insn !~ /<__stack_chk_fail/) pendingCall = insn
      next
    }
    if (mnemonic ~ /^(jmp|notrack)/ && rest ~ /^\*/) fail("indirect jump")
    if (mnemonic ~ /^v?ptest|^k(or)?test|comis|^v?movmsk|^vpmovmskb|cvt.*2si/) {
      fail("vector or mask contents into the flags or a general register")
    }
    if (destination ~ /^%k[0-7]$/ && mnemonic !~ /^k/) fail("mask register set from vector contents")
    for (i = 1; i < n; i++) {
      if (isGpr(destination) && isVectorOrMask(ops[i])) {
        fail("vector or mask register into a general register")
      }
    }
    if (mnemonic ~ /^v/ && stackSlot(destination, slot)) {
      stores++
      storeBase[stores] = slot["base"]
      storeOffset[stores] = slot["offset"]
      storeSize[stores] = vectorBytes(mnemonic, ops[1])
    }
    # Masks are loaded under the same rules as general-purpose registers.
    general = mnemonic !~ /^(v|k)/ || (mnemonic ~ /^kmov/ && destination ~ /^%k[0-7]$/)
    if (general && mnemonic !~ /^(lea|nop|push|pop|leave|ret|endbr64|cs|xchg)/) {
      for (i = 1; i <= n; i++) {
        reads = i < n || mnemonic ~ /^(cmp|test|add|sub|and|or|xor|adc|sbb)/
        if (!isMemory(ops[i]) || !reads || ops[i] == "%fs:0x28") continue
        if (stackSlot(ops[i], slot)) {
          loads++
          loadBase[loads] = slot["base"]
          loadOffset[loads] = slot["offset"]
          loadInsn[loads] = insn
        } else {
          fail("general-purpose load from memory")
        }
      }
    }
    if (mnemonic == "xchg" && rest ~ /\(/) fail("general-purpose load from memory")
  }
  END {
    if (checking) finish()
    if (functions == 0) { print "no function matches " pattern; exit 2 }
    printf "%d functions checked, %d violations\n", functions, violations
    exit violations > 0 ? 1 : 0
  }'
