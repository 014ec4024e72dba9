// The tool bar and the page control, and the rules that keep them in step.
#include "app/Main.h"

#include "app/ErrorGuard.h"
#include "app/PageControl.h"
#include "app/Pictures.h"
#include "app/controls/FrameControls.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

// Creates a fixed, borderless tool bar with one checkable button per page. Each button is stored
// both in its named member and in toolButtons, which connectToolbar and Select_Page_Button index
// by page number, so this must run before either of them.
void TMain::buildToolbar() {
    tbar = new QToolBar(this);
    tbar->setObjectName(QStringLiteral("tbar"));
    tbar->setMovable(false);
    tbar->setFloatable(false);
    tbar->setContextMenuPolicy(Qt::PreventContextMenu);
    tbar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
    addToolBar(Qt::TopToolBarArea, tbar);

    // The pointer to member lets one loop fill each named button field, such as butPreview, from
    // its table entry.
    struct Spec {
        QToolButton *TMain::*member;
        const char *name;
        const char *caption;
        const char *hint;
        const char *symbol;
        QColor colour;
    };
    // Entry i becomes toolButtons[i], so the entries must stay in the order of the Page constants
    // and of the handlers array in connectToolbar; otherwise a button would open or mark the wrong
    // page.
    const Spec specs[PageCount] = {
        {&TMain::butMailList, "butMailList", "Mail List", "Enter Mail Merge List", "\u2630",
         QColor(0x2e, 0x7d, 0x32)},
        {&TMain::butMessage, "butMessage", "Message", "Enter Mail Message", "\u2709",
         QColor(0x15, 0x65, 0xc0)},
        {&TMain::butPreview, "butPreview", "Preview", "Mail Message Preview with Merge", "\u25c9",
         QColor(0x6a, 0x1b, 0x9a)},
        {&TMain::butStatus, "butStatus", "Status", "SMTP Mail Sending Status", "\u26a1",
         QColor(0xef, 0x6c, 0x00)},
        {&TMain::butConfig, "butConfig", "Config", "Configuration of SMTP Mail Server", "\u2699",
         QColor(0x45, 0x5a, 0x64)},
        {&TMain::butHelp, "butHelp", "Help", "Help on Posmeran", "?", QColor(0xc6, 0x28, 0x28)},
    };
    for (int i = 0; i < PageCount; ++i) {
        const Spec &s = specs[i];
        auto *b = new QToolButton(tbar);
        b->setObjectName(QLatin1StringView(s.name));
        b->setText(QString::fromUtf8(s.caption));
        b->setToolTip(QString::fromUtf8(s.hint));
        b->setIcon(Pictures::toolIcon(QString::fromUtf8(s.symbol), s.colour));
        b->setIconSize(QSize(40, 40));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(71, 70);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        // Separators go only between buttons, so six buttons get five separators.
        if (i > 0)
            tbar->addSeparator();
        tbar->addWidget(b);
        this->*(s.member) = b;
        toolButtons[i] = b;
    }
    // The Message button starts checked, matching the Message page that FormCreate opens.
    butMessage->setChecked(true);
}

// Creates the tab control with its tabs at the bottom and one empty page per tab. Each build*Page
// function then fills the page held in its sht* member, so the pages must exist before those
// calls.
void TMain::buildPages() {
    PageControl = new TPageControl(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setTabPosition(QTabWidget::South);
    PageControl->setDocumentMode(false);
    PageControl->setUsesScrollButtons(false);
    // With no eliding and no scroll buttons, every caption must fit whole, which is why the tabs
    // below are padded tightly.
    PageControl->setElideMode(Qt::ElideNone);
    // Six captions side by side in the width of the design: compact tabs,
    // in a condensed face where the system has one.
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 3px; }"));
    // The condensed face is used only when it is installed; otherwise the tab bar keeps its own
    // font.
    if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Condensed"))) {
        QFont condensed = PageControl->tabBar()->font();
        condensed.setFamily(QStringLiteral("DejaVu Sans Condensed"));
        PageControl->tabBar()->setFont(condensed);
    }

    // Each call appends one tab, so the order of the calls below fixes each page's tab index.
    const auto page = [this](QWidget *TMain::*member, const char *name, const char *caption) {
        auto *w = new QWidget(PageControl);
        w->setObjectName(QLatin1StringView(name));
        this->*member = w;
        PageControl->addTab(w, QLatin1StringView(caption));
    };
    page(&TMain::shtMailList, "shtMailList", "Mailing List");
    page(&TMain::shtMessage, "shtMessage", "Message");
    page(&TMain::shtPreview, "shtPreview", "Mail Preview with Data");
    page(&TMain::shtStatus, "shtStatus", "Sending Status");
    page(&TMain::shtConfig, "shtConfig", "Mail Configuration");
    page(&TMain::shtHelp, "shtHelp", "Mail Help");

    buildMailListPage();
    buildMessagePage();
    buildPreviewPage();
    buildStatusPage();
    buildConfigPage();
    buildHelpPage();
}

// Wires button i to handler i and the page control's two signals, each wrapped by guarded. The
// tool bar and the pages must already be built.
void TMain::connectToolbar() {
    const std::array<void (TMain::*)(), PageCount> handlers = {
        &TMain::butMailListClick, &TMain::butMessageClick, &TMain::butPreviewClick,
        &TMain::butStatusClick,   &TMain::butConfigClick,  &TMain::butHelpClick};
    for (int i = 0; i < PageCount; ++i) {
        const auto handler = handlers[i];
        connect(toolButtons[i], &QToolButton::clicked, this,
                guarded([this, handler] { (this->*handler)(); }));
    }
    // pageChanging passes the index being left; only that index is used here.
    connect(PageControl, &TPageControl::pageChanging, this,
            guarded([this](int oldIndex, int) { PageControlChanging(oldIndex); }));
    connect(PageControl, &TPageControl::pageChanged, this,
            guarded([this](int newIndex) { PageControlChange(newIndex); }));
}

void TMain::setActivePage(int index) {
    PageControl->setCurrentIndex(index);
}

// Unchecks every button, then checks the one for index; an index outside 0..PageCount-1, such as
// -1, leaves all of them unchecked. The buttons are not exclusive, so this is what keeps exactly
// one marked.
void TMain::Select_Page_Button(int index) {
    for (QToolButton *b : toolButtons)
        if (b->isChecked())
            b->setChecked(false);
    if (index >= 0 && index < PageCount)
        toolButtons[index]->setChecked(true);
}

// Clicking a checked checkable button unchecks it; calling Select_Page_Button afterwards checks
// the page's button again. For example, clicking Preview while on Preview still leaves Preview
// marked.
void TMain::butMailListClick() {
    setActivePage(PageMailList);
    Select_Page_Button(PageMailList);
}

void TMain::butMessageClick() {
    setActivePage(PageMessage);
    Select_Page_Button(PageMessage);
}

void TMain::butPreviewClick() {
    setActivePage(PagePreview);
    Select_Page_Button(PagePreview);
}

void TMain::butStatusClick() {
    setActivePage(PageStatus);
    Select_Page_Button(PageStatus);
}

void TMain::butConfigClick() {
    setActivePage(PageConfig);
    Select_Page_Button(PageConfig);
}

void TMain::butHelpClick() {
    setActivePage(PageHelp);
    Select_Page_Button(PageHelp);
}

// Until pageChanged arrives, the button of the page being left stays the only one marked.
void TMain::PageControlChanging(int leavingIndex) {
    if (leavingIndex == PageMessage)
        Set_Message_Wrap(true);
    Select_Page_Button(leavingIndex);
}

// Turning wrap off first, then back on for the Message page, makes chkWrap change state, so
// chkWrapClick runs. Arriving at Status sets NoWrap; returning to Message applies WidgetWidth
// again.
void TMain::PageControlChange(int newIndex) {
    Set_Message_Wrap(false);
    if (newIndex == PageMessage)
        Set_Message_Wrap(true);
    Select_Page_Button(newIndex);
}
