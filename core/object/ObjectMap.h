#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace Corvane {

// A registry that gives each entry the next id of a counter that starts at 2 and never
// goes back, and finds entries by id.
template <typename T>
class ObjectMap
{
public:
    static constexpr int64_t kFirstId = 2;

    int64_t Register(T* entry)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const int64_t id = nextId++;
        entries[id] = entry;
        return id;
    }

    void Unregister(int64_t id)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        entries.erase(id);
    }

    T* Find(int64_t id) const
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto found = entries.find(id);
        return found != entries.end() ? found->second : nullptr;
    }

    std::recursive_mutex& GetMutex() const { return mutex; }

private:
    mutable std::recursive_mutex mutex;
    std::map<int64_t, T*> entries;
    int64_t nextId = kFirstId;
};

} // namespace Corvane
