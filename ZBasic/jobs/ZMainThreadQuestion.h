#pragma once
// Asking the user from any thread: the question runs on the main thread (at
// once when the caller is there) and the calling thread waits for its
// answer. It travels as a main-thread call (zb::performSelectorInMainThread),
// so the main-thread job center must be prepared. The waiting thread holds
// nothing the main thread needs.
//
// The answer lives in shared state, never on the waiting thread's stack, so a
// question that runs late cannot write into a caller that has given up. The
// caller gets the fallback when the main thread will not ask any more: the
// call was dropped unrun, or the application is quitting (its event loop
// has ended) before the question started. An exception the question raises
// is raised again on the waiting thread.

#include <exception>
#include <functional>
#include <memory>

namespace zb {

namespace detail {
// Runs work on the main thread and waits; false when it never ran.
bool runOnMainThread(std::function<void()> work);
} // namespace detail

template <typename T> T askOnMainThread(std::function<T()> question, T fallback)
{
    struct Box {
        T value;
        std::exception_ptr error;
    };
    auto box = std::make_shared<Box>(Box{std::move(fallback), nullptr});
    const bool ran = detail::runOnMainThread([box, question = std::move(question)] {
        try {
            box->value = question();
        } catch (...) {
            box->error = std::current_exception();
        }
    });
    if (ran && box->error)
        std::rethrow_exception(box->error);
    return box->value;
}

} // namespace zb
