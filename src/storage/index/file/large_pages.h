// Memory for the index's large arrays (the document table, a term's postings), which a process
// fills once right after it starts: taken from the system in huge pages where it allows them, as
// one page fault per 4 KB of fresh memory costs more than reading what goes into it. New elements
// are left unwritten, so memory that is sized but not yet filled costs nothing until it is.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qm::storage::index {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;
// Below this an array comes from the heap: a huge page would mostly hold nothing.
inline constexpr size_t kLargeArrayBytes = size_t{1} << 20;

inline size_t large_mapping_bytes(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Whole huge pages at a huge page's boundary: the system backs only aligned ones with huge pages.
inline void* map_large(size_t bytes) {
  const size_t size = large_mapping_bytes(bytes);
  void* map = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) ::munmap(map, aligned - start);
  if (const uintptr_t end = aligned + size, mapped_end = start + size + kHugePageBytes; mapped_end > end) {
    ::munmap(reinterpret_cast<void*>(end), mapped_end - end);
  }
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

inline void unmap_large(void* p, size_t bytes) { ::munmap(p, large_mapping_bytes(bytes)); }

template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n * sizeof(T) < kLargeArrayBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(map_large(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLargeArrayBytes) std::allocator<T>().deallocate(p, n);
    else unmap_large(p, n * sizeof(T));
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qm::storage::index
