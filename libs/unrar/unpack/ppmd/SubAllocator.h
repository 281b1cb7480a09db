#pragma once
// The PPMd variant H memory manager: one heap of the size the stream asks for, a text area that
// grows up from its start and an area of 12-byte units above it, handed out in the 38 block sizes
// of the algorithm. Blocks are named by their 32-bit offset into the heap (0 is no block), so the
// model's links take the same room as in the encoder and memory runs out at the same point.

#include <cstdint>
#include <cstddef>
#include <cstring>

namespace unrar::ppmd {

constexpr uint32_t kUnitSize = 12;
constexpr int kIndexCount = 38;
constexpr int kMaxBlockUnits = 128;

class SubAllocator {
public:
    SubAllocator();
    ~SubAllocator();
    SubAllocator(const SubAllocator&) = delete;
    SubAllocator& operator=(const SubAllocator&) = delete;
    // Makes a heap of exactly `size` bytes (plus one guard unit); false when that cannot be had.
    bool Allocate(uint32_t size);
    uint32_t Size() const { return size_; }
    // Forgets every block: the whole heap is free again.
    void Init();

    uint8_t* Base() const { return heap_; }
    template <typename T>
    T* At(uint32_t offset) const
    {
        return reinterpret_cast<T*>(heap_ + offset);
    }
    uint32_t OffsetOf(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - heap_); }

    // Each returns 0 when memory is exhausted; the model then starts over.
    // Inline, as the model calls them for nearly every symbol of a young model.
    uint32_t AllocContext()
    {
        if (hiUnit_ != loUnit_)
            return hiUnit_ -= kUnitSize;
        if (freeList_[0])
            return RemoveNode(0);
        return AllocUnitsRare(0);
    }
    uint32_t AllocUnits(int units)
    {
        int index = unitsIndex_[units - 1];
        if (freeList_[index])
            return RemoveNode(index);
        uint32_t block = loUnit_;
        if (hiUnit_ - loUnit_ >= UnitBytes(index)) {
            loUnit_ += UnitBytes(index);
            return block;
        }
        return AllocUnitsRare(index);
    }
    // Grows a block of `oldUnits` by one unit, moving it if its size class changes. Inline, as
    // the model grows a context this way for every second symbol it gains.
    uint32_t ExpandUnits(uint32_t block, int oldUnits)
    {
        if (oldUnits >= kMaxBlockUnits)
            return 0;
        int i0 = unitsIndex_[oldUnits - 1], i1 = unitsIndex_[oldUnits];
        if (i0 == i1)
            return block;
        uint32_t moved = AllocUnits(oldUnits + 1);
        if (moved) {
            CopyUnits(moved, block, oldUnits);
            InsertNode(block, i0);
        }
        return moved;
    }
    // Shrinks a block; never fails, but may move it.
    uint32_t ShrinkUnits(uint32_t block, int oldUnits, int newUnits);
    void FreeUnits(uint32_t block, int units);

    // The text area: raw symbols the model links to before it builds their contexts.
    uint32_t text = 0;       // next free byte
    uint32_t unitsStart = 0; // the text area ends here
    uint32_t heapStart = 0;

private:
    uint32_t UnitBytes(int index) const { return kUnitSize * indexUnits_[index]; }
    // A free block waiting in its size class keeps the next one's offset in its second word.
    uint32_t& NextFree(uint32_t block) const { return *reinterpret_cast<uint32_t*>(heap_ + block + 4); }
    void InsertNode(uint32_t block, int index)
    {
        NextFree(block) = freeList_[index];
        freeList_[index] = block;
    }
    uint32_t RemoveNode(int index)
    {
        uint32_t block = freeList_[index];
        freeList_[index] = NextFree(block);
        return block;
    }
    // Mostly a unit or two: a copy per unit beats a call of memcpy.
    void CopyUnits(uint32_t to, uint32_t from, int units) const
    {
        for (int i = 0; i < units; ++i)
            memcpy(heap_ + to + kUnitSize * i, heap_ + from + kUnitSize * i, kUnitSize);
    }
    void SplitBlock(uint32_t block, int oldIndex, int newIndex);
    void GlueFreeBlocks();
    uint32_t AllocUnitsRare(int index);

    void Release();

    uint8_t* heap_ = nullptr;
    size_t capacity_ = 0;
    size_t mapped_ = 0; // bytes mapped for the heap, 0 when it came from malloc
    uint32_t size_ = 0;
    uint32_t guard_ = 0; // one unit past the heap: a stamp that stops gluing, and the list head
    uint32_t loUnit_ = 0, hiUnit_ = 0;
    int glueCount_ = 0;
    uint32_t freeList_[kIndexCount] = {};
    uint8_t indexUnits_[kIndexCount];
    uint8_t unitsIndex_[kMaxBlockUnits];
};

} // namespace unrar::ppmd
