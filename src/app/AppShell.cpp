/*
 * Keeps the program-wide title and hint settings in file-level globals and applies the hint
 * settings through one event filter on the application object. The hint setters install that
 * filter first, if it is not there yet. They then change the globals, which the filter reads on
 * every tool-tip event.
 */
#include "app/AppShell.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace {

QString g_title = QStringLiteral("Posmeran");
bool g_showHints = true;
int g_hidePause = 0;

// Sees every event of the application but acts only on tool-tip events.
class HintFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        if (!g_showHints) {
            QToolTip::hideText();
            return true; // swallowed: no hint anywhere
        }
        // The duration is filled in only for a widget left at a negative toolTipDuration, Qt's
        // default, so a widget's own choice stands. Once set here, the value stays on that widget
        // even if the pause is changed later.
        if (g_hidePause > 0 && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->toolTipDuration() < 0)
                w->setToolTipDuration(g_hidePause);
        }
        return false;
    }
};

// QPointer becomes null if the filter is deleted, for example with its parent, the application
// object. installHintFilter can then install a new filter.
QPointer<HintFilter> g_filter;

} // namespace

namespace AppShell {

void setTitle(const QString &title) {
    g_title = title;
}

QString title() {
    return g_title;
}

void installHintFilter() {
    // Without a QApplication there is nothing to filter on, and a later call installs the filter.
    if (g_filter || !qApp)
        return;
    g_filter = new HintFilter(qApp);
    qApp->installEventFilter(g_filter);
}

void setShowHints(bool on) {
    installHintFilter();
    g_showHints = on;
    if (!on)
        QToolTip::hideText();
}

bool showHints() {
    return g_showHints;
}

void setHintHidePause(int ms) {
    installHintFilter();
    g_hidePause = ms;
}

int hintHidePause() {
    return g_hidePause;
}

} // namespace AppShell
