#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class EngineContext;
class GlobalProgressItem;
class ProgressItem;

// A progress item of the sound library's long operations, shown among the engine
// context's progress objects while it exists, made, advanced and removed under the
// context's write lock.
//
// Other threads hold the context's lock while they wait for the sound database (a save
// of an object, for example). So a thread inside one of the library's database holds
// (HeldDatabase) never waits for the context: it takes the lock only when it is free,
// and otherwise keeps the progress for the next try. An item that cannot be removed then
// is removed by the next call of Sweep, which each job makes at its end.
// Without a context there is no item and every call does nothing.
class ScopedProgressItem
{
public:
    // Marks the calling thread as holding the sound database while it exists.
    class HeldDatabase
    {
    public:
        HeldDatabase();
        ~HeldDatabase();
        HeldDatabase(const HeldDatabase&) = delete;
        HeldDatabase& operator=(const HeldDatabase&) = delete;
    };

    ScopedProgressItem(EngineContext* context, std::string text, int32_t total);
    ~ScopedProgressItem();
    ScopedProgressItem(const ScopedProgressItem&) = delete;
    ScopedProgressItem& operator=(const ScopedProgressItem&) = delete;

    void Advance(int32_t amount);
    void SetDone(int32_t amount);
    // Null without a context, and while the item could not be made yet.
    ProgressItem* Get() const;

    // Advances an item of the caller's by the same rules; what cannot be shown is dropped.
    static void AdvanceItem(ProgressItem* item, int32_t amount);
    // Removes the items that were left to a later removal; call it outside any hold.
    static void Sweep();

private:
    bool Lock();
    void Unlock();

    EngineContext* context;
    std::string text; // the item keeps a pointer to its name
    int32_t total;
    int32_t pending = 0;
    std::unique_ptr<GlobalProgressItem> item;
};

} // namespace Corvane
