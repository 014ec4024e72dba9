#pragma once

#include <array>

class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidget;
class TPageControl;

// The frame every page sits in: the tool bar with one button per page, the
// page control and its six sheets, the progress bar and the status bar.
// Shared by every page.
struct FrameControls {
    static constexpr int PageCount = 6;

    QToolBar *tbar = nullptr;
    QToolButton *butMailList = nullptr;
    QToolButton *butMessage = nullptr;
    QToolButton *butPreview = nullptr;
    QToolButton *butStatus = nullptr;
    QToolButton *butConfig = nullptr;
    QToolButton *butHelp = nullptr;
    std::array<QToolButton *, PageCount> toolButtons{};
    TPageControl *PageControl = nullptr;
    QWidget *shtMailList = nullptr;
    QWidget *shtMessage = nullptr;
    QWidget *shtPreview = nullptr;
    QWidget *shtStatus = nullptr;
    QWidget *shtConfig = nullptr;
    QWidget *shtHelp = nullptr;
    QProgressBar *ProgressBar = nullptr;

    // Five panels, texts by index.
    QStatusBar *StatusBarDB = nullptr;
    std::array<QLabel *, 5> statusPanels{};
};
