// Memory segments: 1 MB-aligned reservations carved into 4 KB pages for the
// fixed-block pools.
//
// Layout of a segment: pages 0 and 1 hold 256 PageDescriptor records of 32
// bytes, descriptor i describing page i; they are committed when the segment
// is made and stay committed. Descriptor 0 is the segment header (links in the
// process-wide segment lists, count of pages in use, head of the chain of free
// pages); descriptor 1 is unused; pages 2..255 (254 pages) are handed to pools
// and are committed only while a pool holds them.
//
// The descriptor of any address inside a segment is found by arithmetic
// alone: segment base = address with the low 20 bits cleared, page index =
// address bits 12..19.
//
// All calls require the allocator lock. Internal to the allocator.
#pragma once

#include <cstdint>

class FixedBlockPool;

struct PageDescriptor {
    PageDescriptor* next;  // pool's page list, or segment list for descriptor 0
    PageDescriptor* prev;
    FixedBlockPool* owner;      // null while the page is free
    std::uint16_t firstFree;    // page offset of the first free block, 0xFFFF: none
    std::uint8_t used;          // blocks handed out, modulo 256 (header: pages in use)
    std::uint8_t nextFreePage;  // segment's free-page chain, 0 ends it
    std::uint32_t reserved;     // keeps the record at 32 bytes
};
static_assert(sizeof(PageDescriptor) == 32, "256 descriptors must fill exactly two pages");

constexpr std::uint16_t kNoFreeBlock = 0xFFFF;
constexpr unsigned kPagesPerSegment = 256;
constexpr unsigned kFirstUsablePage = 2;

inline PageDescriptor* descriptorOf(const void* address)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t base = a & ~std::uintptr_t(0xFFFFF);
    return reinterpret_cast<PageDescriptor*>(base + ((a >> 12) & 0xFF) * sizeof(PageDescriptor));
}

inline unsigned char* pageOf(const PageDescriptor* page)
{
    const std::uintptr_t d = reinterpret_cast<std::uintptr_t>(page);
    const std::uintptr_t base = d & ~std::uintptr_t(0xFFFFF);
    return reinterpret_cast<unsigned char*>(base + ((d - base) / sizeof(PageDescriptor)) * 4096);
}

// Takes one free page from a partial segment (making a new segment when none
// has a free page) and commits it. Null when address space or commit fails;
// then nothing is held.
PageDescriptor* acquireSegmentPage();

// Gives an empty page back to its segment: clears its owner, pushes it on the
// segment's free chain and decommits it. A segment whose last page comes back
// is unregistered and released at once.
void releasePage(PageDescriptor* page);

// Numbers of segments now in the partial and full lists.
struct SegmentCounts {
    int partial = 0;
    int full = 0;
};
SegmentCounts segmentCounts();
