// Reference counting, texts and locks of the browser engine's interface.
//
// Every engine object derives (virtually, so that one object can implement
// several interfaces) from CefBase and is held through CefRefPtr. Counts are
// atomic; the object deletes itself when a release brings its count to 0.
// Implementations add IMPLEMENT_REFCOUNTING(ClassName) to their class body.
#pragma once

#include "lib/core/threads/LCriticalSection.h"

#include <atomic>
#include <string>
#include <utility>

// Engine texts are UTF-16.
using CefString = std::u16string;

class CefBase {
public:
    virtual ~CefBase() = default;
    // Each returns the count after the change.
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int GetRefCt() = 0;
};

// The atomic count behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    int Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // acq_rel: whatever the releasing threads wrote is visible to the one that
    // deletes.
    int Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int Get() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> count_{0};
};

#define IMPLEMENT_REFCOUNTING(ClassName)                    \
public:                                                     \
    int AddRef() override { return refCount_.Increment(); } \
    int Release() override                                  \
    {                                                       \
        int remaining = refCount_.Decrement();              \
        if (remaining == 0)                                 \
            delete this;                                    \
        return remaining;                                   \
    }                                                       \
    int GetRefCt() override { return refCount_.Get(); }     \
                                                            \
private:                                                    \
    CefRefCount refCount_

// An intrusive reference: AddRef on taking a pointer, Release on letting go.
template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* p) : ptr_(p)
    {
        if (ptr_ != nullptr)
            ptr_->AddRef();
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.ptr_) {}
    CefRefPtr(CefRefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get())
    {}
    // Takes other's reference over.
    template <class U>
    CefRefPtr(CefRefPtr<U>&& other) noexcept : ptr_(other.Detach())
    {}
    ~CefRefPtr()
    {
        if (ptr_ != nullptr)
            ptr_->Release();
    }

    CefRefPtr& operator=(const CefRefPtr& other)  // NOLINT(bugprone-unhandled-self-assignment): copy and swap
    {
        CefRefPtr copy(other);
        std::swap(ptr_, copy.ptr_);
        return *this;
    }
    CefRefPtr& operator=(CefRefPtr&& other) noexcept
    {
        CefRefPtr taken(std::move(other));
        std::swap(ptr_, taken.ptr_);
        return *this;
    }
    CefRefPtr& operator=(T* p)
    {
        CefRefPtr copy(p);
        std::swap(ptr_, copy.ptr_);
        return *this;
    }

    T* get() const { return ptr_; }
    // Gives up the pointer without releasing it: the caller owns a reference.
    T* Detach() { return std::exchange(ptr_, nullptr); }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};

// The engine's lock: recursive, as the library's critical section is.
class CefCriticalSection {
public:
    void Lock() { lock_.Enter(); }
    void Unlock() { lock_.Leave(); }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    LCriticalSection lock_;
};
