#pragma once
// An exported list of shared item objects (sample rates, device lists,
// calibration points, filter-board rows). The front end learns the list from
// item notices, each (3 "appended", 0, fresh handle): every bind announces the
// whole list in order, and each engine-side add announces its item. The front
// end changes the list with requests (put at an index, append, empty) that are
// never echoed, so it keeps its own copy of what it set.
//
// Changes run on the owner's strand, binds on the front end's thread, and other
// strands may read the list (a mode reads the microphone equaliser points): the
// entries sit behind a lock that all of them share, and readers get copies.
// Items are never destroyed under the lock, since that may run engine code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "frame/objects/async_object.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "frame/objects/change_hook.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/engine_log.h"

namespace vc {

// Operation codes of item notices and of the front end's collection requests.
enum collectionOp : std::uint32_t {
    opPut = 0,    // request: put the item at the index
    opAppend = 3, // request: append; notice: an item was appended
    opClear = 4,  // request: empty the list
};

template <class T>
class asyncCollection {
public:
    using item_type = T;
    using pointer = std::shared_ptr<T>;

    // A put beyond this index is refused: no list of the interface comes near it,
    // and it keeps a stray index from the front end from growing a list without bound.
    static constexpr std::uint32_t maxIndex = 65535;

    asyncCollection() = default;
    virtual ~asyncCollection() = default;
    asyncCollection(const asyncCollection&) = delete;
    asyncCollection& operator=(const asyncCollection&) = delete;

    // Front end's thread: stores the callback, then announces every entry in order.
    void bind(itemCallback callback, asyncObject* owner)
    {
        owner_.store(owner, std::memory_order_release);
        callback_.bind(callback);
        if (callback == nullptr || owner == nullptr || !owner->strand()) return;
        const auto self = owner->shared_from_this();
        // One entry at a time: an append while the walk runs is announced too.
        for (std::size_t i = 0;; ++i) {
            pointer entry;
            {
                std::lock_guard guard(lock_);
                if (i >= items_.size()) break;
                entry = items_[i];
            }
            owner->strand()->SendTEvent(callback, opAppend, 0, std::move(entry), self);
        }
    }

    // Body of the front end's `_set` request, on the owner's strand.
    void set(std::uint32_t op, std::uint32_t index, pointer item)
    {
        switch (op) {
        case opClear:
            reset();
            break;
        case opAppend: {
            std::lock_guard guard(lock_);
            items_.push_back(std::move(item));
            break;
        }
        case opPut:
            put(index, std::move(item));
            break;
        default:
            break;
        }
    }

    // Body of the front end's `_reset` request: empties the list, no notice.
    void reset()
    {
        std::vector<pointer> dropped;
        {
            std::lock_guard guard(lock_);
            dropped.swap(items_);
        }
    }

    // Engine-side append, on the owner's strand: runs the change hook and
    // announces the item to a bound callback.
    void add(pointer item)
    {
        {
            std::lock_guard guard(lock_);
            items_.push_back(item);
        }
        onChange_();
        const itemCallback callback = callback_.get();
        asyncObject* owner = owner_.load(std::memory_order_acquire);
        if (callback != nullptr && owner != nullptr && owner->strand())
            owner->strand()->SendTEvent(callback, opAppend, 0, std::move(item), owner->shared_from_this());
    }

    // Any thread: copies of the entries; entries left empty by a put past the
    // end are empty references, which readers skip.
    std::vector<pointer> items() const
    {
        std::lock_guard guard(lock_);
        return items_;
    }
    std::size_t size() const
    {
        std::lock_guard guard(lock_);
        return items_.size();
    }
    // The entry at `index`, empty when there is none.
    pointer at(std::size_t index) const
    {
        std::lock_guard guard(lock_);
        return index < items_.size() ? items_[index] : nullptr;
    }

    itemCallback callback() const noexcept { return callback_.get(); }

    // Runs after an engine-side add and after a put that replaced an entry.
    void onChange(std::function<void()> hook) { onChange_.install(std::move(hook)); }

private:
    void put(std::uint32_t index, pointer item)
    {
        if (index > maxIndex) {
            engineLog().error("collection put index {} refused", index);
            return;
        }
        bool changed = false;
        {
            std::lock_guard guard(lock_);
            // Growing to twice the index leaves room for the entries that usually
            // follow; index 0 on an empty list still needs its one entry.
            if (index >= items_.size()) items_.resize(std::max<std::size_t>(2 * std::size_t{index}, index + 1));
            if (items_[index].get() != item.get()) {
                items_[index].swap(item);
                changed = true;
            }
        }
        if (changed) onChange_();
    }

    CallbackSlot<itemCallback> callback_;
    std::atomic<asyncObject*> owner_{nullptr};
    changeHook onChange_;
    mutable std::mutex lock_;
    std::vector<pointer> items_;
};

// The declared type of the lists that hold settings tables; it behaves exactly
// as its base.
template <class T>
class asyncPersistantCollection : public asyncCollection<T> {};

} // namespace vc
