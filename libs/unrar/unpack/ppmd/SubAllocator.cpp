#include "libs/unrar/unpack/ppmd/SubAllocator.h"

#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace unrar::ppmd {

namespace {

// A free block while the free lists are being glued: a doubly linked node with its size.
struct Span {
    uint16_t stamp; // kFree while it is a free block being glued
    uint16_t units;
    uint32_t next;
    uint32_t prev;
};
static_assert(sizeof(Span) == kUnitSize);

constexpr uint16_t kFree = 0xffff;

// The model reads its heap at random, a few places per symbol: with 4 KiB pages a heap of some
// MiB misses the TLB on most of those reads. Huge pages where the system gives them on request.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr size_t kHugePage = size_t(2) << 20;

uint8_t* MapHeap(size_t bytes, size_t& mapped)
{
    if (bytes < kHugePage) {
        mapped = 0;
        return static_cast<uint8_t*>(std::malloc(bytes));
    }
    // Over-asked by a huge page, so that the heap can start on a huge page's boundary.
    size_t length = (bytes + 2 * kHugePage - 1) & ~(kHugePage - 1);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    uintptr_t at = reinterpret_cast<uintptr_t>(p), start = (at + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    size_t end = start + ((bytes + kHugePage - 1) & ~(kHugePage - 1));
    if (start > at)
        munmap(p, start - at);
    if (at + length > end)
        munmap(reinterpret_cast<void*>(end), at + length - end);
    mapped = end - start;
    madvise(reinterpret_cast<void*>(start), mapped, MADV_HUGEPAGE); // only advice: no failure
    return reinterpret_cast<uint8_t*>(start);
}

void UnmapHeap(uint8_t* heap, size_t mapped)
{
    if (mapped)
        munmap(heap, mapped);
    else
        std::free(heap);
}
#else
uint8_t* MapHeap(size_t bytes, size_t& mapped)
{
    mapped = 0;
    return static_cast<uint8_t*>(std::malloc(bytes));
}

void UnmapHeap(uint8_t* heap, size_t) { std::free(heap); }
#endif

} // namespace

SubAllocator::SubAllocator()
{
    // Block sizes: 1-4 units in steps of 1, then steps of 2, 3 and 4 up to 128 units.
    int i = 0, units = 0;
    for (int step = 1; step <= 4; ++step) {
        int count = step < 4 ? 4 : kIndexCount - 12;
        for (int n = 0; n < count; ++n) {
            units += step;
            indexUnits_[i++] = uint8_t(units);
        }
    }
    i = 0;
    for (int k = 0; k < kMaxBlockUnits; ++k) {
        if (indexUnits_[i] < k + 1)
            ++i;
        unitsIndex_[k] = uint8_t(i);
    }
}

SubAllocator::~SubAllocator() { Release(); }

void SubAllocator::Release()
{
    if (heap_)
        UnmapHeap(heap_, mapped_);
    heap_ = nullptr;
    mapped_ = 0;
    capacity_ = 0;
    size_ = 0;
}

bool SubAllocator::Allocate(uint32_t size)
{
    // Units start where the text area ends; keep them 4-aligned and keep offset 0 for "none".
    uint32_t textBytes = size - kUnitSize * (size / 8 / kUnitSize * 7);
    uint32_t start = 4 - textBytes % 4;
    uint64_t total = uint64_t(start) + size + kUnitSize;
    if (total > UINT32_MAX) {
        Release();
        return false;
    }
    // The memory is neither cleared nor given back while it is large enough: the model writes
    // every byte before it reads it, so what an earlier model left there is never taken for data,
    // and memory the allocator recycles costs no page faults.
    if (!heap_ || capacity_ < total) {
        Release();
        heap_ = MapHeap(size_t(total), mapped_);
        if (!heap_)
            return false;
        capacity_ = size_t(total);
    }
    size_ = size;
    heapStart = start;
    guard_ = start + size;
    return true;
}

void SubAllocator::Init()
{
    memset(freeList_, 0, sizeof freeList_);
    uint32_t unitBytes = kUnitSize * (size_ / 8 / kUnitSize * 7);
    text = heapStart;
    unitsStart = heapStart + (size_ - unitBytes);
    loUnit_ = unitsStart;
    hiUnit_ = loUnit_ + unitBytes;
    glueCount_ = 0;
}

void SubAllocator::SplitBlock(uint32_t block, int oldIndex, int newIndex)
{
    int rest = indexUnits_[oldIndex] - indexUnits_[newIndex];
    uint32_t p = block + UnitBytes(newIndex);
    int i = unitsIndex_[rest - 1];
    if (indexUnits_[i] != rest) {
        // No class of exactly that size: free the largest smaller class first.
        InsertNode(p, --i);
        p += UnitBytes(i);
        rest -= indexUnits_[i];
    }
    InsertNode(p, unitsIndex_[rest - 1]);
}

// Merges neighbouring free blocks and sorts them back into the size classes, in the order the
// encoder does, so that later allocations succeed or fail exactly as they did when packing.
void SubAllocator::GlueFreeBlocks()
{
    uint32_t head = guard_;
    Span* h = At<Span>(head);
    h->stamp = 0;
    h->units = 0;
    h->next = h->prev = head;
    if (loUnit_ != hiUnit_)
        At<Span>(loUnit_)->stamp = 0; // the gap between the two unit areas is not free space
    for (int i = 0; i < kIndexCount; ++i) {
        while (freeList_[i]) {
            uint32_t b = RemoveNode(i);
            Span* s = At<Span>(b);
            s->prev = head;
            s->next = h->next;
            At<Span>(h->next)->prev = b;
            h->next = b;
            s->stamp = kFree;
            s->units = indexUnits_[i];
        }
    }
    for (uint32_t b = h->next; b != head; b = At<Span>(b)->next) {
        Span* s = At<Span>(b);
        for (;;) {
            uint32_t nb = b + kUnitSize * s->units;
            Span* n = At<Span>(nb);
            if (n->stamp != kFree || int(s->units) + n->units >= 0x10000)
                break;
            At<Span>(n->prev)->next = n->next;
            At<Span>(n->next)->prev = n->prev;
            s->units = uint16_t(s->units + n->units);
        }
    }
    while (h->next != head) {
        uint32_t b = h->next;
        Span* s = At<Span>(b);
        At<Span>(s->next)->prev = head;
        h->next = s->next;
        int units = s->units;
        for (; units > kMaxBlockUnits; units -= kMaxBlockUnits, b += kUnitSize * kMaxBlockUnits)
            InsertNode(b, kIndexCount - 1);
        int i = unitsIndex_[units - 1];
        if (indexUnits_[i] != units) {
            int k = units - indexUnits_[--i];
            InsertNode(b + kUnitSize * (units - k), k - 1);
        }
        InsertNode(b, i);
    }
}

uint32_t SubAllocator::AllocUnitsRare(int index)
{
    if (!glueCount_) {
        glueCount_ = 255;
        GlueFreeBlocks();
        if (freeList_[index])
            return RemoveNode(index);
    }
    int i = index;
    do {
        if (++i == kIndexCount) {
            // Nothing large enough is free: take the units from the top of the text area.
            --glueCount_;
            uint32_t bytes = UnitBytes(index);
            if (unitsStart - text > bytes) {
                unitsStart -= bytes;
                return unitsStart;
            }
            return 0;
        }
    } while (!freeList_[i]);
    uint32_t block = RemoveNode(i);
    SplitBlock(block, i, index);
    return block;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, int oldUnits, int newUnits)
{
    int i0 = unitsIndex_[oldUnits - 1], i1 = unitsIndex_[newUnits - 1];
    if (i0 == i1)
        return block;
    if (freeList_[i1]) {
        uint32_t moved = RemoveNode(i1);
        CopyUnits(moved, block, newUnits);
        InsertNode(block, i0);
        return moved;
    }
    SplitBlock(block, i0, i1);
    return block;
}

void SubAllocator::FreeUnits(uint32_t block, int units) { InsertNode(block, unitsIndex_[units - 1]); }

} // namespace unrar::ppmd
