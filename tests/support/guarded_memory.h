// Memory placed flush against inaccessible pages, so that the first read or
// write that leaves a buffer faults.
#ifndef QUORVIX_SUPPORT_GUARDED_MEMORY_H
#define QUORVIX_SUPPORT_GUARDED_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

// Which end of the buffer touches a guard page. Both ends of every buffer
// are guarded; `kEnd` puts the last byte right before the trailing guard,
// `kStart` the first byte right after the leading one.
enum class Flush { kStart, kEnd };

class GuardedMemory {
 public:
  // `bytes` between two guard pages. With a `margin`, that many accessible
  // bytes lie between the buffer and the guard at each end, so that a stray
  // access close to the buffer does not fault (and can be looked for).
  GuardedMemory(size_t bytes, Flush flush, size_t margin = 0) : bytes_(bytes) {
    page_ = PageSize();
    const size_t used = bytes + 2 * margin;
    const size_t inner = (used + page_ - 1) / page_ * page_;
    total_ = inner + 2 * page_;
#if defined(_WIN32)
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) Abort("VirtualAlloc failed");
    DWORD old;
    VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
    VirtualProtect(base_ + page_ + inner, page_, PAGE_NOACCESS, &old);
#else
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) Abort("mmap failed");
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + inner, page_, PROT_NONE);
#endif
    data_ = (flush == Flush::kStart ? base_ + page_ : base_ + page_ + inner - used) + margin;
  }
  ~GuardedMemory() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, total_);
#endif
  }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  // Sets every accessible byte, the margins and the rest of the pages
  // included, to `value`.
  void Fill(uint8_t value) { memset(base_ + page_, value, total_ - 2 * page_); }

  // After this, a write anywhere in the buffer faults too: for memory that
  // code under test may only read.
  void MakeReadOnly() {
    const size_t inner = total_ - 2 * page_;
#if defined(_WIN32)
    DWORD old;
    VirtualProtect(base_ + page_, inner, PAGE_READONLY, &old);
#else
    mprotect(base_ + page_, inner, PROT_READ);
#endif
  }

  // Makes the whole pages within bytes [offset, offset + count) of the
  // buffer inaccessible too: guards between the rows of a frame.
  void Guard(size_t offset, size_t count) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data_) + offset + page_ - 1) / page_ * page_;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data_) + offset + count) / page_ * page_;
    if (end <= begin) return;
#if defined(_WIN32)
    DWORD old;
    VirtualProtect(reinterpret_cast<void*>(begin), end - begin, PAGE_NOACCESS, &old);
#else
    mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_NONE);
#endif
  }

  uint8_t* bytes() { return data_; }
  uint16_t* pixels() { return reinterpret_cast<uint16_t*>(data_); }
  size_t size() const { return bytes_; }

  // The whole mapping, both guard pages included: where an address that
  // faulted near the buffer lies.
  uintptr_t mappingBegin() const { return reinterpret_cast<uintptr_t>(base_); }
  uintptr_t mappingEnd() const { return reinterpret_cast<uintptr_t>(base_) + total_; }

  static size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
  }

 private:
  [[noreturn]] static void Abort(const char* why) {
    std::fprintf(stderr, "guarded memory: %s\n", why);
    std::abort();
  }

  size_t bytes_;
  size_t page_ = 0;
  size_t total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

#endif  // QUORVIX_SUPPORT_GUARDED_MEMORY_H
