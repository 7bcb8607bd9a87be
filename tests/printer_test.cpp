/*
 * Checks the exact text that printBytes and printResultCode write to standard output. Each test
 * opens a StdoutCapture, makes its calls, then compares capture.text() with the whole expected
 * output, so a missing newline or an extra character fails. The byte dumps share the global
 * charBuffForPrint, which is why its full size and concurrent use get tests of their own.
 */
#include "util/printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using sdf::test::Bytes;
using sdf::test::StdoutCapture;

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(PrintBytes, PrintsOneLabelledLine) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool nullBytes;
    std::string printed;
  };
  // 511 and 513 sit on either side of the 512-byte limit; 512 itself has its own test below. Above
  // the limit, only the error line is printed, with no digits.
  const Case cases[] = {
      {"two bytes", {0x01, 0xAB}, false, "dump:01AB\n"},
      {"no bytes", {}, false, "dump:\n"},
      {"511 bytes", Bytes(511, 0x5C), false, "dump:" + repeat("5C", 511) + "\n"},
      {"513 bytes", Bytes(513, 0x00), false, "dump bytes2Hex error:9001\n"},
      {"600 bytes", Bytes(600, 0x00), false, "dump bytes2Hex error:9001\n"},
      {"null bytes", {}, true, "bytes2Hex inBytes null\ndump bytes2Hex error:9002\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty vector's data() may be null, which is the null-pointer case.
    const unsigned char nothing[1] = {0x7E};
    const unsigned char* bytes = c.bytes.empty() ? nothing : c.bytes.data();
    StdoutCapture capture;
    printBytes("dump", c.nullBytes ? nullptr : bytes, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(c.printed, capture.text());
  }
}

// The pointer is valid here, so the 9001 can only come from the count.
TEST(PrintBytes, ANegativeCountIsTooManyBytes) {
  const unsigned char bytes[1] = {0};
  StdoutCapture capture;
  printBytes("dump", bytes, -1);
  EXPECT_EQ("dump bytes2Hex error:9001\n", capture.text());
}

TEST(PrintBytes, A512ByteDumpEndsAfterItsDigits) {
  Bytes bytes(512);
  // The cast wraps at 256, so the values 00 to FF appear twice.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  std::string digits = sdf::test::toHex(bytes);
  ASSERT_EQ(1024u, digits.size());
  StdoutCapture capture;
  printBytes("full", bytes.data(), 512);
  EXPECT_EQ("full:" + digits + "\n", capture.text());
  // The 1024 digits fill the buffer exactly, leaving no room for a terminating null, so printing
  // must be bounded by length.
  EXPECT_EQ(digits, std::string(charBuffForPrint, sizeof charBuffForPrint));
}

TEST(PrintBytes, ConcurrentDumpsNeverShareTheBuffer) {
  constexpr int kLinesPerThread = 5000;
  const Bytes first(512, 0x11);
  const Bytes second(512, 0x22);
  const std::string firstLine = "a:" + std::string(1024, '1');
  const std::string secondLine = "b:" + std::string(1024, '2');

  StdoutCapture capture;
  std::thread a([&] {
    for (int i = 0; i < kLinesPerThread; ++i) printBytes("a", first.data(), 512);
  });
  std::thread b([&] {
    for (int i = 0; i < kLinesPerThread; ++i) printBytes("b", second.data(), 512);
  });
  // Both threads must finish before the captured text is read.
  a.join();
  b.join();
  std::istringstream lines(capture.text());
  int firstCount = 0, secondCount = 0, mixed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == firstLine) {
      ++firstCount;
    } else if (line == secondLine) {
      ++secondCount;
    } else {
      ++mixed;
    }
  }
  // Torn or interleaved lines show up as mixed, lost ones as a low count.
  EXPECT_EQ(0, mixed);
  EXPECT_EQ(kLinesPerThread, firstCount);
  EXPECT_EQ(kLinesPerThread, secondCount);
}

// Codes print as unpadded lowercase hex of their 32-bit pattern: 9001 gives 2329 and -1 gives
// ffffffff.
TEST(PrintResultCode, MarksEveryNonZeroCode) {
  const std::string stars(36, '*');
  struct Case {
    int32_t code;
    std::string printed;
  };
  const Case cases[] = {
      {0, "step resultcode:0\n"},
      {9001, "step resultcode:2329, error occur" + stars + "\n"},
      {-1, "step resultcode:ffffffff, error occur" + stars + "\n"},
      {0xABC, "step resultcode:abc, error occur" + stars + "\n"},
      {INT32_MIN, "step resultcode:80000000, error occur" + stars + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    StdoutCapture capture;
    printResultCode("step", c.code);
    EXPECT_EQ(c.printed, capture.text());
  }
}

}  // namespace
