#pragma once

namespace rpcz {

// A callback without arguments. One-shot closures delete themselves after running;
// permanent ones stay alive and are deleted by their owner.
class closure
{
public:
    virtual ~closure() {}
    virtual void run() = 0;
};

namespace internal {

template <typename T, typename A1>
class method_closure_1 : public closure
{
public:
    typedef void (T::*method_type)(A1);

    method_closure_1(T* object, method_type method, bool self_deleting, A1 arg1)
        : object_(object), method_(method), self_deleting_(self_deleting), arg1_(arg1)
    {
    }

    void run() override
    {
        // The flag is read first: a one-shot closure is gone once the call returns.
        const bool needs_delete = self_deleting_;
        (object_->*method_)(arg1_);
        if (needs_delete)
            delete this;
    }

private:
    T* object_;
    method_type method_;
    bool self_deleting_;
    A1 arg1_;
};

template <typename T, typename A1, typename A2>
class method_closure_2 : public closure
{
public:
    typedef void (T::*method_type)(A1, A2);

    method_closure_2(T* object, method_type method, bool self_deleting, A1 arg1, A2 arg2)
        : object_(object), method_(method), self_deleting_(self_deleting), arg1_(arg1), arg2_(arg2)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        // A permanent closure runs many times: each run gets its own copy of the second value.
        (object_->*method_)(arg1_, A2(arg2_));
        if (needs_delete)
            delete this;
    }

private:
    T* object_;
    method_type method_;
    bool self_deleting_;
    A1 arg1_;
    A2 arg2_;
};

template <typename A1>
class function_closure_1 : public closure
{
public:
    typedef void (*function_type)(A1);

    function_closure_1(function_type function, bool self_deleting, A1 arg1)
        : function_(function), self_deleting_(self_deleting), arg1_(arg1)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        function_(arg1_);
        if (needs_delete)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    A1 arg1_;
};

template <typename A1, typename A2>
class function_closure_2 : public closure
{
public:
    typedef void (*function_type)(A1, A2);

    function_closure_2(function_type function, bool self_deleting, A1 arg1, A2 arg2)
        : function_(function), self_deleting_(self_deleting), arg1_(arg1), arg2_(arg2)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        function_(arg1_, arg2_);
        if (needs_delete)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    A1 arg1_;
    A2 arg2_;
};

template <typename A1, typename A2, typename A3>
class function_closure_3 : public closure
{
public:
    typedef void (*function_type)(A1, A2, A3);

    function_closure_3(function_type function, bool self_deleting, A1 arg1, A2 arg2, A3 arg3)
        : function_(function), self_deleting_(self_deleting), arg1_(arg1), arg2_(arg2), arg3_(arg3)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        function_(arg1_, arg2_, arg3_);
        if (needs_delete)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    A1 arg1_;
    A2 arg2_;
    A3 arg3_;
};

template <typename A1, typename A2, typename A3, typename A4>
class function_closure_4 : public closure
{
public:
    typedef void (*function_type)(A1, A2, A3, A4);

    function_closure_4(function_type function, bool self_deleting, A1 arg1, A2 arg2, A3 arg3, A4 arg4)
        : function_(function), self_deleting_(self_deleting), arg1_(arg1), arg2_(arg2), arg3_(arg3), arg4_(arg4)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        function_(arg1_, arg2_, arg3_, arg4_);
        if (needs_delete)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    A1 arg1_;
    A2 arg2_;
    A3 arg3_;
    A4 arg4_;
};

template <typename A1, typename A2, typename A3, typename A4, typename A5>
class function_closure_5 : public closure
{
public:
    typedef void (*function_type)(A1, A2, A3, A4, A5);

    function_closure_5(function_type function, bool self_deleting, A1 arg1, A2 arg2, A3 arg3, A4 arg4, A5 arg5)
        : function_(function),
          self_deleting_(self_deleting),
          arg1_(arg1),
          arg2_(arg2),
          arg3_(arg3),
          arg4_(arg4),
          arg5_(arg5)
    {
    }

    void run() override
    {
        const bool needs_delete = self_deleting_;
        function_(arg1_, arg2_, arg3_, arg4_, arg5_);
        if (needs_delete)
            delete this;
    }

private:
    function_type function_;
    bool self_deleting_;
    A1 arg1_;
    A2 arg2_;
    A3 arg3_;
    A4 arg4_;
    A5 arg5_;
};

} // namespace internal
} // namespace rpcz
