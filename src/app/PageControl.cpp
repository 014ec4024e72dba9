#include "app/PageControl.h"

#include <QKeyEvent>
#include <QTabBar>
#include <QWheelEvent>

// Marks the input that runs inside it as the user's.
class TPageControl::UserScope {
public:
    explicit UserScope(TPageControl *owner) : m_owner(owner) { ++m_owner->m_userDepth; }
    ~UserScope() { --m_owner->m_userDepth; }
    UserScope(const UserScope &) = delete;
    UserScope &operator=(const UserScope &) = delete;

private:
    TPageControl *m_owner;
};

// The tab bar routes the user's input through a UserScope.
class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(TPageControl *owner) : QTabBar(owner), m_owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent *event) override {
        TPageControl::UserScope scope(m_owner);
        QTabBar::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override {
        TPageControl::UserScope scope(m_owner);
        QTabBar::keyPressEvent(event);
    }
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent *event) override {
        TPageControl::UserScope scope(m_owner);
        QTabBar::wheelEvent(event);
    }
#endif

private:
    TPageControl *m_owner;
};

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent) {
    auto *bar = new PageTabBar(this);
    // Connected before setTabBar, so this runs before the tab widget
    // switches the visible page: the old page is still current.
    connect(bar, &QTabBar::currentChanged, this, [this](int index) {
        m_pendingOld = -1;
        if (m_userDepth > 0 && aboutToChange(index))
            m_pendingOld = m_shownIndex;
    });
    setTabBar(bar);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        m_shownIndex = index;
        if (m_pendingOld >= 0) {
            m_pendingOld = -1;
            Q_EMIT pageChanged(index);
        }
    });
}

bool TPageControl::aboutToChange(int newIndex) {
    // The tab bar already shows the new tab; the page is still the old one.
    const int old = m_shownIndex;
    if (old == newIndex || newIndex < 0)
        return false;
    Q_EMIT pageChanging(old, newIndex);
    return true;
}

void TPageControl::selectByUser(int index) {
    UserScope scope(this);
    setCurrentIndex(index);
}

void TPageControl::keyPressEvent(QKeyEvent *event) {
    UserScope scope(this);
    QTabWidget::keyPressEvent(event);
}
