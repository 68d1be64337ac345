#include "platform/win32/files/MappedAccess.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace win32 {
namespace {

// Where a fault of the calling thread's guarded access returns to; null
// outside one.
thread_local sigjmp_buf* t_recovery = nullptr;

struct sigaction g_previous {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* recovery = t_recovery) {
        t_recovery = nullptr;
        siglongjmp(*recovery, 1);
    }
    // Not ours: what was installed before decides.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(signal);
        return;
    }
    // Back to the default action; the faulting access runs again and ends
    // the process as it would have without this handler.
    ::signal(SIGBUS, SIG_DFL);
}

void InstallHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not blocked while handled: the jump out leaves the mask as it was,
        // so no mask has to be saved and restored around each access.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

// Runs access; false when it faulted. access must not own resources, since a
// fault leaves it without unwinding.
template <typename Access>
bool Guarded(Access&& access)
{
    InstallHandler();
    sigjmp_buf recovery;
    if (sigsetjmp(recovery, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return false;
    }
    t_recovery = &recovery;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_recovery = nullptr;
    return true;
}

std::atomic_ref<uint32_t> Word(const uint32_t* word) { return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)); }

}  // namespace

// Nothing to touch for 0 bytes, and the caller's buffer may then be null
// (an empty vector's data()), which memcpy and memset must not be given.
bool CopyFromMapping(void* to, const void* from, size_t bytes)
{
    return bytes == 0 || Guarded([&] { std::memcpy(to, from, bytes); });
}

bool CopyToMapping(void* to, const void* from, size_t bytes)
{
    return bytes == 0 || Guarded([&] { std::memcpy(to, from, bytes); });
}

bool FillMapping(void* to, unsigned char value, size_t bytes)
{
    return bytes == 0 || Guarded([&] { std::memset(to, value, bytes); });
}

bool LoadMappedWord(const uint32_t* word, uint32_t& value)
{
    uint32_t seen = 0;
    if (!Guarded([&] { seen = Word(word).load(std::memory_order_acquire); }))
        return false;
    value = seen;
    return true;
}

bool StoreMappedWord(uint32_t* word, uint32_t value)
{
    return Guarded([&] { Word(word).store(value, std::memory_order_release); });
}

bool ExchangeMappedWord(uint32_t* word, uint32_t& expected, uint32_t desired, bool& swapped)
{
    uint32_t seen = expected;
    bool done = false;
    if (!Guarded([&] { done = Word(word).compare_exchange_strong(seen, desired, std::memory_order_acq_rel); })) {
        return false;
    }
    expected = seen;
    swapped = done;
    return true;
}

}  // namespace win32
