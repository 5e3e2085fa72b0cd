#pragma once

#include <array>
#include <cstddef>

#include "ServerObject.h"

namespace Corvane {

// A server object of N embedded children of class T, made by T's default constructor and
// named by their index ("0", "1", ...).
template <typename T, int N>
class FixedSizeObjectGroup : public ServerObject
{
public:
    static constexpr int kSize = N;

    explicit FixedSizeObjectGroup(const char* name = "") : ServerObject(name)
    {
        for (int i = 0; i < N; ++i) {
            members[size_t(i)].SetName(GetChildName(i));
            AddChild(&members[size_t(i)]);
        }
    }
    ~FixedSizeObjectGroup() override { NotifyDeletedOnce(); }

    Object* GetChild(int index) const override
    {
        return index >= 0 && index < N ? ServerObject::GetChild(index) : nullptr;
    }

    T& operator[](int index) { return members[size_t(index)]; }
    const T& operator[](int index) const { return members[size_t(index)]; }

private:
    std::array<T, size_t(N)> members;
};

// A server object whose children of class T are created and deleted at run time, at most
// N of them (0: no limit), named by their index.
template <typename T, int N>
class DynamicSizeObjectGroup : public DynamicSizeObjectGroupBase
{
public:
    explicit DynamicSizeObjectGroup(const char* name = "") : DynamicSizeObjectGroupBase(name) {}
    ~DynamicSizeObjectGroup() override { NotifyDeletedOnce(); }

    int GetMaxNumChildren() const override { return N; }
    ServerObject* CreateChild(int index) override
    {
        auto* child = new T();
        child->SetName(GetChildName(index));
        return child;
    }

    T* GetMember(int index) const { return dynamic_cast<T*>(GetServerChild(index)); }
};

} // namespace Corvane
