#include "runtime/MemorySegment.h"

#include "runtime/AddressSpace.h"
#include "runtime/IntrusiveList.h"
#include "runtime/SpaceMap.h"

#include <cassert>

namespace {

// The process-wide segment lists, linked through descriptor 0 of each
// segment. Plain pointers: constant-initialised, usable before any static
// constructor has run.
PageDescriptor* g_partialSegments = nullptr;
PageDescriptor* g_fullSegments = nullptr;

constexpr std::size_t kDescriptorBytes = kPagesPerSegment * sizeof(PageDescriptor);  // 8 KB

PageDescriptor* headerOf(const PageDescriptor* page)
{
    return reinterpret_cast<PageDescriptor*>(reinterpret_cast<std::uintptr_t>(page) & ~std::uintptr_t(0xFFFFF));
}

// Reserves and registers a new segment with pages 2..255 chained in ascending
// order. Null on failure, with nothing left behind.
PageDescriptor* createSegment()
{
    void* base = reserveSegment(kRegionSize);
    if (base == nullptr)
        return nullptr;
    if (!commitRange(base, kDescriptorBytes)) {
        releaseRange(base, kRegionSize);
        return nullptr;
    }
    auto* d = static_cast<PageDescriptor*>(base);  // fresh pages read as zero
    for (unsigned i = kFirstUsablePage; i + 1 < kPagesPerSegment; ++i)
        d[i].nextFreePage = std::uint8_t(i + 1);
    d[kPagesPerSegment - 1].nextFreePage = 0;
    d[0].nextFreePage = kFirstUsablePage;
    d[0].used = 0;
    if (!SpaceMap::registerRegion(reinterpret_cast<std::uintptr_t>(base) | SpaceKind::Segment)) {
        releaseRange(base, kRegionSize, kDescriptorBytes);
        return nullptr;
    }
    listAppend(g_partialSegments, &d[0]);
    return &d[0];
}

// Pushes a page back on its segment's chain; releases the segment when it
// has no page in use any more.
void returnPageToSegment(PageDescriptor* page)
{
    PageDescriptor* header = headerOf(page);
    const bool wasFull = header->nextFreePage == 0;
    page->owner = nullptr;
    page->nextFreePage = header->nextFreePage;
    header->nextFreePage = std::uint8_t(page - header);
    --header->used;
    if (header->used == 0) {
        listRemove(wasFull ? g_fullSegments : g_partialSegments, header);
        SpaceMap::clearEntry(reinterpret_cast<std::uintptr_t>(header));
        releaseRange(header, kRegionSize, kDescriptorBytes);
    } else if (wasFull) {
        listMove(g_fullSegments, g_partialSegments, header);
    }
}

}  // namespace

PageDescriptor* acquireSegmentPage()
{
    PageDescriptor* header = g_partialSegments;
    if (header == nullptr) {
        // Take the page from the new segment itself: registering it may have
        // made another segment (for the space map's records), which must not
        // leave this one empty and kept.
        header = createSegment();
        if (header == nullptr)
            return nullptr;
    }
    const unsigned index = header->nextFreePage;
    assert(index >= kFirstUsablePage);
    PageDescriptor* page = header + index;
    header->nextFreePage = page->nextFreePage;
    ++header->used;
    if (header->nextFreePage == 0)
        listMove(g_partialSegments, g_fullSegments, header);
    if (!commitRange(pageOf(page), kPageBytes)) {
        // Put the page back rather than lose it from the chain for good.
        returnPageToSegment(page);
        return nullptr;
    }
    return page;
}

void releasePage(PageDescriptor* page)
{
    decommitRange(pageOf(page), kPageBytes);
    returnPageToSegment(page);
}

SegmentCounts segmentCounts()
{
    SegmentCounts c;
    auto countList = [](PageDescriptor* head) {
        int n = 0;
        if (head != nullptr) {
            PageDescriptor* p = head;
            do {
                ++n;
                p = p->next;
            } while (p != head);
        }
        return n;
    };
    c.partial = countList(g_partialSegments);
    c.full = countList(g_fullSegments);
    return c;
}
