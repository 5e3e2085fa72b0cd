#pragma once

#include <type_traits>
#include <utility>

namespace Corvane {

// Runs a closure when the scope ends, however it ends: a return, a break or an exception.
//   ++depth;
//   const ScopeGuard leave([&] { --depth; });
// A closure that may throw lets its exception leave the scope (unless one is already
// leaving it); one that cannot makes the guard's destructor noexcept.
template <typename Closure>
class ScopeGuard
{
public:
    explicit ScopeGuard(Closure closure) : onExit(std::move(closure)) {}
    ~ScopeGuard() noexcept(std::is_nothrow_invocable_v<Closure&>) { onExit(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Closure onExit;
};

} // namespace Corvane
