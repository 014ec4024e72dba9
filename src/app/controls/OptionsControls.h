#pragma once

class ClickLabel;
class QGroupBox;
class QCheckBox;
class QLabel;
class QPushButton;

// The options panel beside the pages: Send Mail and Stop, the test cycle,
// the project buttons, the run's counters and rates, About and Exit.
struct OptionsControls {
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *butSendMail = nullptr;
    QCheckBox *chkTest = nullptr;
    QPushButton *butStopMail = nullptr;
    QPushButton *butOpenProject = nullptr;
    QPushButton *butSaveProject = nullptr;
    ClickLabel *Image1 = nullptr;
    QLabel *txtStart = nullptr;
    QLabel *txtBeen = nullptr;
    QLabel *txtSent = nullptr;
    QLabel *txtPerMin = nullptr;
    QLabel *txtPerHr = nullptr;
    QPushButton *butAbout = nullptr;
    QPushButton *butExit = nullptr;
};
