// Work that one thread cuts into pieces, so that threads waiting for it to finish can do some of the pieces instead of
// sleeping. Threads that each open a document want the same few colour links as they start, and while one of them
// makes a link, the others would otherwise only wait.
#pragma once

#include "support/function_ref.h"
#include "support/gate.h"
#include "support/rw_lock.h"
#include "support/scope.h"

#include <atomic>
#include <cstddef>

namespace kx {

/// One task at a time: the thread that owns it calls start(), shares at most one batch of work with the threads that
/// call help() meanwhile, and calls finish(). The owner must keep the share from being started again while any thread
/// is still in help().
class WorkShare : Pinned {
public:
    /// Keeps helpers waiting until work is shared or the task is finished.
    void start()
    {
        gate_.shut();
        shut_ = true;
        pieces_ = 0;
        next_.store(0, std::memory_order_relaxed);
    }

    /// Lets the helpers go, if sharing work has not already. Work shared after this is done alone.
    void finish()
    {
        if (shut_) {
            shut_ = false;
            gate_.open();
        }
    }

    /// Does pieces 0 to `count` - 1, in any order and on any of the threads that help, and returns when all are done.
    /// The pieces must not throw and must not depend on each other.
    void share(size_t count, FunctionRef<void(size_t)> piece)
    {
        if (!shut_) {
            for (size_t i = 0; i < count; ++i)
                piece(i);
            return;
        }
        piece_ = &piece;
        pieces_ = count;
        finish();
        do_pieces();
        // Each helper holds the second lock shared until it runs out of pieces. One that comes later finds none, and
        // so never calls the piece, which is gone by then.
        helping_.lock();
        helping_.unlock();
    }

    /// Waits until work is shared or the task is finished, and does pieces of the work until none is left.
    void help()
    {
        gate_.wait();
        helping_.lock_shared();
        do_pieces();
        helping_.unlock_shared();
    }

private:
    void do_pieces()
    {
        // The count and the piece were written before the gate opened, and every helper has passed it since.
        for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < pieces_;
             i = next_.fetch_add(1, std::memory_order_relaxed))
            (*piece_)(i);
    }

    Gate gate_;      ///< Shut by the owner from start() until it shares work or finishes, while it runs what it will.
    RwLock helping_; ///< Held shared by each helper while it does pieces, and by the owner alone to see them leave.
    bool shut_ = false;
    const FunctionRef<void(size_t)> *piece_ = nullptr;
    size_t pieces_ = 0;
    std::atomic<size_t> next_{0};
};

/// The task of the calling thread that others may help with, if it has one.
inline thread_local WorkShare *current_work_share = nullptr;

/// Does pieces 0 to `count` - 1, with the help of the threads that wait for the calling thread's task, if any.
inline void share_work(size_t count, FunctionRef<void(size_t)> piece)
{
    if (WorkShare *share = current_work_share)
        share->share(count, piece);
    else
        for (size_t i = 0; i < count; ++i)
            piece(i);
}

/// Makes the share, or none, the calling thread's task until the end of the scope.
class [[nodiscard]] SharingWork : ScopedValue<WorkShare *> {
public:
    explicit SharingWork(WorkShare *share) : ScopedValue{current_work_share, share} {}
};

} // namespace kx
