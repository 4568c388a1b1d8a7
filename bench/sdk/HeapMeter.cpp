/*
 * Measures peak heap use by replacing the global operator new and delete, so every allocation in
 * the process goes through malloc and free here. While the calling thread's flag is set, each
 * block's usable size is added to a shared live total and the peak is raised to match, and each
 * release subtracts it again. Start zeroes both totals before it sets the flag. Stop clears the
 * flag and returns the peak. Live can fall below zero when blocks from before Start are freed, but
 * the peak starts at zero and only rises.
 */
#include "HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Only the thread that started the meter is counted: the sender's own allocations, not those of
// an in-process host's threads.
thread_local bool counting = false;
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* Allocate(std::size_t size) {
    // A zero-byte request asks malloc for one byte, so a zero-size new still returns a distinct
    // non-null block.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    if (counting) {
        // fetch_add returns the total before this block, so its size is added again: live 100 plus
        // a 24-byte usable block gives now 124.
        const long long now =
            live.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
            static_cast<long long>(malloc_usable_size(p));
        long long seen = peak.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop ends once this thread stored
        // its value or another thread stored a higher one.
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr)
        return;
    if (counting)
        live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace heapmeter {

void Start() {
    live.store(0);
    peak.store(0);
    counting = true;
}

std::size_t Stop() {
    counting = false;
    // This result is never negative, because peak only rises from zero.
    return static_cast<std::size_t>(peak.load());
}

} // namespace heapmeter

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The nothrow forms turn Allocate's bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
