// The C API's handles: an img_image * is no address but a slot's number and
// the generation it was given out in. Slots live for the whole process and
// each destroy moves its slot to the next generation, so a destroyed handle
// used again, or destroyed again, is told by its generation without reading
// freed memory.
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "api/c_boundary.h"

namespace img::capi {

namespace {

// The handle's bits: the slot below, its generation above (never 0, so no
// handle is null). 32-bit systems keep 12 bits of generation: a slot reused
// 4096 times gives its first generation's number again.
constexpr int indexBits = sizeof(std::uintptr_t) >= 8 ? 32 : 20;
constexpr int generationBits = static_cast<int>(sizeof(std::uintptr_t) * CHAR_BIT) - indexBits;
constexpr std::uintptr_t generationMask =
    generationBits >= 32 ? 0xffffffffu : (std::uintptr_t{1} << generationBits) - 1;

constexpr std::size_t chunkSlots = 1024;
constexpr std::size_t maxSlots = std::size_t{1} << (indexBits < 24 ? indexBits : 24);
constexpr std::size_t maxChunks = maxSlots / chunkSlots;

struct Slot {
    std::atomic<std::uint32_t> generation{1};
    std::atomic<Handle*> object{nullptr};
};

// Chunks of slots, made as needed and never freed: a stale handle's slot
// is always there to look at.
std::atomic<Slot*> chunks[maxChunks];
std::mutex tableLock;            // guards the two below and every change of a slot
std::size_t slotsMade = 0;
std::vector<std::uint32_t> freeSlots;

std::uint32_t nextGeneration(std::uint32_t g) {
    const std::uint32_t next = static_cast<std::uint32_t>((g + 1) & generationMask);
    return next == 0 ? 1 : next;
}

img_image* tokenOf(std::uint32_t index, std::uint32_t generation) {
    return reinterpret_cast<img_image*>((static_cast<std::uintptr_t>(generation) << indexBits) | index);
}

// The slot a handle names, or null for a value that names none.
Slot* slotOf(const img_image* image, std::uint32_t& generation) {
    const auto bits = reinterpret_cast<std::uintptr_t>(image);
    const std::uintptr_t index = bits & ((std::uintptr_t{1} << indexBits) - 1);
    generation = static_cast<std::uint32_t>(bits >> indexBits);
    if (index >= maxSlots) return nullptr;
    Slot* chunk = chunks[index / chunkSlots].load(std::memory_order_acquire);
    return chunk ? chunk + index % chunkSlots : nullptr;
}

}  // namespace

img_image* newHandle(std::unique_ptr<Handle> object) {
    const std::lock_guard<std::mutex> hold(tableLock);
    std::uint32_t index;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        if (slotsMade == maxSlots) throw OutOfMemory("not enough memory: every image handle is in use");
        if (slotsMade % chunkSlots == 0)
            chunks[slotsMade / chunkSlots].store(new Slot[chunkSlots], std::memory_order_release);
        index = static_cast<std::uint32_t>(slotsMade++);
    }
    Slot& slot = chunks[index / chunkSlots].load(std::memory_order_relaxed)[index % chunkSlots];
    slot.object.store(object.release(), std::memory_order_release);
    return tokenOf(index, slot.generation.load(std::memory_order_relaxed));
}

Handle* liveHandle(const img_image* image) {
    if (!image) return nullptr;
    std::uint32_t generation = 0;
    Slot* slot = slotOf(image, generation);
    if (!slot || slot->generation.load(std::memory_order_acquire) != generation) return nullptr;
    return slot->object.load(std::memory_order_acquire);
}

bool destroyHandle(img_image* image) {
    std::unique_ptr<Handle> object;
    {
        const std::lock_guard<std::mutex> hold(tableLock);
        std::uint32_t generation = 0;
        Slot* slot = slotOf(image, generation);
        if (!slot || slot->generation.load(std::memory_order_relaxed) != generation) return false;
        object.reset(slot->object.exchange(nullptr, std::memory_order_acq_rel));
        slot->generation.store(nextGeneration(generation), std::memory_order_release);
        const auto bits = reinterpret_cast<std::uintptr_t>(image);
        try {
            freeSlots.push_back(static_cast<std::uint32_t>(bits & ((std::uintptr_t{1} << indexBits) - 1)));
        } catch (const std::bad_alloc&) {
            // Not kept for reuse: the slot stays in its new generation, unused.
        }
    }
    return true;  // the picture is freed outside the lock
}

}  // namespace img::capi
