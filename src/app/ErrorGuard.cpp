#include "app/ErrorGuard.h"

#include "app/AppShell.h"
#include "app/DialogSeam.h"
#include "base/Exceptions.h"

#include <QApplication>
#include <QDebug>

#include <exception>
#include <new>

void showCurrentException() noexcept {
    QString text;
    try {
        throw;
    } catch (const Exception &e) {
        text = e.message();
    } catch (const std::bad_alloc &) {
        // what() says only "std::bad_alloc". The text is static data: it
        // needs no memory of its own.
        text = QStringLiteral("Out of memory: the operation needs more memory than is free. "
                              "Nothing was changed by it.");
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    try {
        Dialogs::error(text, AppShell::title(), QApplication::activeWindow());
    } catch (...) {
        // The box itself failed; nothing is left to show it with.
        qWarning().noquote() << "Unhandled error:" << text;
    }
}

bool runGuarded(const std::function<void()> &handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        showCurrentException();
        return false;
    }
}
