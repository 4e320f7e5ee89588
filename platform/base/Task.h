#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zy {

template <class Signature> class UniqueFunction;

// A callable that can only be moved: it owns what it captured (a Ref, a LatchOpener, a
// unique_ptr), so a closure carries its state to the thread that runs it and releases it there,
// or where it is dropped unrun. Empty when made from nothing, from an empty callable, or moved
// from; calling an empty one throws std::bad_function_call.
template <class R, class... Args> class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) UniqueFunction(F&& fn) {
        if constexpr (std::is_constructible_v<bool, const std::decay_t<F>&>) {
            if (!static_cast<bool>(fn)) return;
        }
        m_callable = std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(fn));
    }
    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    explicit operator bool() const { return m_callable != nullptr; }
    R operator()(Args... args) {
        if (!m_callable) throw std::bad_function_call();
        return m_callable->call(std::forward<Args>(args)...);
    }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args&&... args) = 0;
    };
    template <class F> struct Model final : Callable {
        template <class G> explicit Model(G&& callable) : fn(std::forward<G>(callable)) {}
        R call(Args&&... args) override { return std::invoke(fn, std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Callable> m_callable;
};

// One piece of work posted to another thread.
using Task = UniqueFunction<void()>;

// Where work is posted: the main run loop, a script context, the operation queue. Tasks run one
// at a time on the runner's thread (the operation queue: on one of its threads) in the order they
// were posted. A task that a runner drops unrun (it has ended) is destroyed where it is dropped,
// which releases whatever it holds.
class TaskRunner {
public:
    virtual void post(Task task) = 0;
    // True on the thread that runs this runner's tasks.
    virtual bool runsTasksOnCurrentThread() const = 0;
    // At once when on the runner's thread, otherwise posted; never waits.
    void runOrPost(Task task) {
        if (runsTasksOnCurrentThread())
            task();
        else
            post(std::move(task));
    }

protected:
    ~TaskRunner() = default;
};

} // namespace zy
