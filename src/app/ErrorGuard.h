#pragma once

#include <concepts>
#include <functional>
#include <utility>

// The application's default handler. Every handler of the window side runs
// inside runGuarded: a failure (an Exception or any std::exception) ends
// the handler at that point and its message is shown in the standard error
// box, captioned with the application's title; then control returns to the
// event loop. No exception ever crosses Qt's event loop.

// Runs `handler`; returns false when it failed (the error box has then been
// shown).
bool runGuarded(const std::function<void()> &handler) noexcept;

// Shows the message of the exception being handled in the error box. Call
// only from inside a catch block.
void showCurrentException() noexcept;

// Wraps a handler for QObject::connect: the wrapper takes the signal's
// arguments (as many as the handler accepts) and runs the handler guarded.
//   connect(button, &QPushButton::clicked, this, guarded([this] { butExitClick(); }));
template <typename F> auto guarded(F handler) {
    return [handler = std::move(handler)](
               auto &&...args) -> void requires std::invocable<F &, decltype(args)...> {
        runGuarded([&] { std::invoke(handler, std::forward<decltype(args)>(args)...); });
    };
}
