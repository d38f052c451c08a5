#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace zelk::loader::ui {

// Carries calls from other threads to the thread of a window and waits until each has been
// carried out there, so that only the window's thread ever touches its controls. Once the
// window detaches (it is going away), calls return their fallback at once, and a caller still
// waiting is released, so that a worker never waits for a window that will not answer.
class GuiCall {
public:
    explicit GuiCall(QObject* context) : context_(context), shared_(std::make_shared<Shared>()) {}

    bool onGuiThread() const { return QThread::currentThread() == context_->thread(); }

    template <class F, class R = std::invoke_result_t<F&>>
    R call(F f, R fallback = R{}) requires(!std::is_void_v<R>)
    {
        if (onGuiThread())
            return f();
        auto state = std::make_shared<State<R>>();
        if (!post(state, [state, f = std::move(f)]() mutable { state->result = f(); }))
            return fallback;
        return wait(*state) ? std::move(state->result) : fallback;
    }

    template <class F>
    void call(F f) requires std::is_void_v<std::invoke_result_t<F&>>
    {
        if (onGuiThread()) {
            f();
            return;
        }
        auto state = std::make_shared<State<int>>();
        if (post(state, std::move(f)))
            wait(*state);
    }

    void detach()
    {
        std::lock_guard lock(shared_->m);
        shared_->detached = true;
        shared_->cv.notify_all();
    }

private:
    enum class Phase { Pending, Running, Done, Dropped };
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool detached = false;
    };
    template <class R>
    struct State {
        Phase phase = Phase::Pending;
        R result{};
    };

    template <class S, class F>
    bool post(const std::shared_ptr<S>& state, F work)
    {
        {
            std::lock_guard lock(shared_->m);
            if (shared_->detached)
                return false;
        }
        QMetaObject::invokeMethod(
            context_,
            [shared = shared_, state, work = std::move(work)]() mutable {
                {
                    std::lock_guard lock(shared->m);
                    if (state->phase != Phase::Pending)
                        return;
                    state->phase = Phase::Running;
                }
                work();
                std::lock_guard lock(shared->m);
                state->phase = Phase::Done;
                shared->cv.notify_all();
            },
            Qt::QueuedConnection);
        return true;
    }

    template <class S>
    bool wait(S& state)
    {
        std::unique_lock lock(shared_->m);
        shared_->cv.wait(
            lock, [&] { return state.phase == Phase::Done || (shared_->detached && state.phase == Phase::Pending); });
        if (state.phase == Phase::Done)
            return true;
        state.phase = Phase::Dropped;
        return false;
    }

    QObject* context_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zelk::loader::ui
