#pragma once

#include <atomic>
#include <utility>

namespace Corvane {

// One manager slot of an engine context: owns the manager, hands it out (null before it
// is made and from the moment it is deleted), and knows its name. A slot can be declared
// for a manager whose class is not part of the engine yet: only the line that creates the
// manager needs the class, so adding it later is that one line. An observer, when set,
// hears every slot take its turn in construction and teardown (the engine context's
// order is fixed).
class ManagerSlotBase
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        // made: the slot now holds its manager; false for a slot whose turn passed empty.
        virtual void SlotCreated(const char* name, bool made) = 0;
        virtual void SlotDeleted(const char* name, bool held) = 0;
    };

    // Process-wide; tests set it around the contexts they watch.
    static void SetObserver(Observer* observer) { currentObserver.store(observer); }

    explicit ManagerSlotBase(const char* slotName) : name(slotName) {}
    const char* GetName() const { return name; }
    // The slot's turn in construction when its manager is not made (its class is not part
    // of the engine yet, or the context does not need it).
    void PassEmpty() const { NotifyCreated(false); }

protected:
    void NotifyCreated(bool made) const
    {
        if (Observer* observer = currentObserver.load())
            observer->SlotCreated(name, made);
    }
    void NotifyDeleted(bool held) const
    {
        if (Observer* observer = currentObserver.load())
            observer->SlotDeleted(name, held);
    }

private:
    const char* name;
    static inline std::atomic<Observer*> currentObserver{nullptr};
};

template <typename T>
class ManagerSlot : public ManagerSlotBase
{
public:
    using ManagerSlotBase::ManagerSlotBase;
    ~ManagerSlot() { Destroy(); }
    ManagerSlot(const ManagerSlot&) = delete;
    ManagerSlot& operator=(const ManagerSlot&) = delete;

    template <typename... Args>
    T* Create(Args&&... args)
    {
        Destroy();
        T* made = new T(std::forward<Args>(args)...);
        deleter = &DeleteObject;
        object.store(made, std::memory_order_release);
        NotifyCreated(true);
        return made;
    }

    // Deletes the manager, after the slot already answers null.
    void Reset()
    {
        const bool held = Destroy();
        NotifyDeleted(held);
    }

    T* Get() const { return object.load(std::memory_order_acquire); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    static void DeleteObject(T* doomed) { delete doomed; }
    bool Destroy()
    {
        T* doomed = object.exchange(nullptr, std::memory_order_acq_rel);
        if (doomed != nullptr)
            deleter(doomed);
        return doomed != nullptr;
    }

    std::atomic<T*> object{nullptr};
    void (*deleter)(T*) = nullptr;
};

} // namespace Corvane
