#include <gtest/gtest.h>

#include <cstring>

#include "audio/HeapFixedMemory.h"

namespace tv {
namespace {

TEST(HeapFixedMemory, BlocksStayPutUntilFreed) {
  THeapFixedMemory mem;
  const HGLOBAL a = mem.GlobalAlloc(2000);
  const HGLOBAL b = mem.GlobalAlloc(sizeof(WAVEHDR));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(a, b);
  void* pa = mem.GlobalLock(a);
  ASSERT_NE(pa, nullptr);
  std::memset(pa, 0x5A, 2000);   // the whole block is usable
  EXPECT_EQ(mem.GlobalLock(a), pa);
  EXPECT_TRUE(mem.GlobalUnlock(a));
  EXPECT_EQ(mem.LiveBlocks(), 2u);
  EXPECT_EQ(mem.GlobalFree(a), 0u);
  EXPECT_EQ(mem.GlobalFree(b), 0u);
  EXPECT_EQ(mem.LiveBlocks(), 0u);
}

TEST(HeapFixedMemory, UnknownOrFreedHandlesAreRefused) {
  THeapFixedMemory mem;
  const HGLOBAL a = mem.GlobalAlloc(16);
  ASSERT_EQ(mem.GlobalFree(a), 0u);
  EXPECT_EQ(mem.GlobalFree(a), a);   // a second free fails instead of corrupting the heap
  EXPECT_EQ(mem.GlobalLock(a), nullptr);
  EXPECT_FALSE(mem.GlobalUnlock(a));
}

TEST(HeapFixedMemory, ZeroBytesAndLeftoversAreHandled) {
  auto* mem = new THeapFixedMemory;
  const HGLOBAL z = mem->GlobalAlloc(0);
  EXPECT_NE(z, 0u);
  EXPECT_NE(mem->GlobalLock(z), nullptr);
  mem->GlobalAlloc(100);
  delete mem;   // frees what is left (the sanitizer build reports a leak otherwise)
}

}  // namespace
}  // namespace tv
