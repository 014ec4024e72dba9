#pragma once

#include <QTabWidget>

// The page control of the main window: a tab widget that tells page changes
// made by the user on its tabs (mouse, keyboard, wheel) from changes made by
// code. Only the user's changes emit pageChanging and pageChanged; a page
// made current from code emits neither.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);

    // Selects a page by the user's route, as a click on its tab does.
    void selectByUser(int index);

Q_SIGNALS:
    // A user change is about to happen; the old page is still current.
    void pageChanging(int oldIndex, int newIndex);
    // A user change has happened; the new page is current.
    void pageChanged(int newIndex);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class PageTabBar;
    class UserScope;
    bool aboutToChange(int newIndex);

    int m_userDepth = 0;
    int m_pendingOld = -1;
    int m_shownIndex = -1; // the page the stack shows
};
