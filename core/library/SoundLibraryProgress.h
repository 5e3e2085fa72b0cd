#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class EngineContext;
class GlobalProgressItem;
class ProgressItem;

// A progress item of the sound library's long operations, shown among the engine
// context's progress objects while it exists. It is made, advanced and removed under the
// context's write lock, which is held for those moments only. Without a context there is
// no item and every call does nothing.
class ScopedProgressItem
{
public:
    ScopedProgressItem(EngineContext* context, std::string text, int32_t total);
    ~ScopedProgressItem();
    ScopedProgressItem(const ScopedProgressItem&) = delete;
    ScopedProgressItem& operator=(const ScopedProgressItem&) = delete;

    void Advance(int32_t amount);
    void SetDone(int32_t amount);
    // Null without a context.
    ProgressItem* Get() const;

private:
    EngineContext* context;
    std::string text; // the item keeps a pointer to its name
    std::unique_ptr<GlobalProgressItem> item;
};

} // namespace Corvane
