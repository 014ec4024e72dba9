#pragma once

#include "app/DialogSeam.h"
#include "app/MergeOutputs.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"

#include <QDateTime>
#include <QMainWindow>

#include <array>
#include <functional>
#include <optional>

class ClickLabel;
class TDAODatabase;
class TDAODataSet;
class TDataSet;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TTextTable;
class QScrollBar;
class TPageControl;
class QAction;
class QMenu;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSoundEffect;
class QStatusBar;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class TfrmAbout;
class PreviewDisplay;
class TSendMailDialog;
class PaintThrottle;
class QNetworkAccessManager;
class QNetworkReply;

// The main window. Its controls are public members named as the rest of
// the program knows them; each also carries its name as Qt object name.
// The set-up and the handlers of each page or concern live in their own
// source file (MainWindow.cpp, MainToolbar.cpp, OptionsPanel.cpp,
// StatusBar.cpp, ConfigPage.cpp, HelpPage.cpp, the page files and
// HiddenControls.cpp).
class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget *parent = nullptr);
    ~TMain() override;

    // The about box holds the settings store; the program start sets it.
    void setAboutBox(TfrmAbout *about) { frmAbout = about; }
    TfrmAbout *aboutBox() const { return frmAbout; }

    // Pages by index, in tab order.
    enum Page { PageMailList, PageMessage, PagePreview, PageStatus, PageConfig, PageHelp };
    static constexpr int PageCount = 6;

    // Makes a page current from code: no page-change handlers run, the tool
    // bar and the word wrap stay as they were.
    void setActivePage(int index);

    // The outer size the window opens at, and the client size it takes for
    // it: never smaller than what shows every control whole.
    static constexpr int DesignOuterWidth = 617;
    static constexpr int DesignOuterHeight = 442;
    QSize clientSizeFor(QSize outer) const;

    // Run state shared by the send run, its status and the merge.
    int ElapsedSeconds = 0;
    QDateTime RunStartTime;
    int MergeFieldCount = 0;

    // The one outgoing message, refilled for every record, and the SMTP
    // client that sends it; both live as long as the window. The client's
    // DefaultPort starts at the window's design value 26.
    TmsMessage msMessage;
    TmsSMTP *msSMTP = nullptr;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void butExitClick();
    void butAboutClick();
    void butMailListClick();
    void butMessageClick();
    void butPreviewClick();
    void butStatusClick();
    void butConfigClick();
    void butHelpClick();
    void PageControlChanging(int leavingIndex);
    void PageControlChange(int newIndex);
    void chkHintsClick();
    void butServerPortDefaultClick();
    void txtServerPortChange();
    void txtTimeOutChange();
    void shtConfigExit();
    // Security and login of the SMTP connection (settings after the
    // thirteen; the password in the keyring).
    void cboSecurityChange();
    void txtUserNameChange();
    void txtPasswordChange();
    void Image1Click();
    void Label22Click();
    void Label24Click();
    void Image7Click();
    void chkWrapClick();

    // Marks the tool bar button of a page as down (none for an index
    // outside 0 to 5).
    void Select_Page_Button(int index);

    // Projects (ProjectCommands.cpp): Save Project, Open Project, and the
    // restore of a project file, also run for a project named at start.
    void butSaveProjectClick();
    void butOpenProjectClick();
    void Open_Project(const QString &fileName);
    // A project (.pmj) or template (.pmg) named when the program starts
    // (a file manager's "open with"): opened as Open Project and the
    // template's Open do, their dialogs answered with the files they are
    // preset to.
    void Open_Document(const QString &fileName);

    // The settings store of the about box (TfrmAbout), on this window's
    // controls; they do nothing without an about box.
    void Read_Registry_Set();
    void Write_Registry_Set();

    // The address the link controls open.
    static QString makerSiteUrl();
    // The help file loaded into txtHelpDoc at start, from the working
    // directory.
    static QString helpFileName();

    // Tool bar and pages.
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

    // Options panel.
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *butSendMail = nullptr;
    QCheckBox *chkTest = nullptr;
    QPushButton *butStopMail = nullptr;
    QPushButton *butOpenProject = nullptr;
    QPushButton *butSaveProject = nullptr;
    ClickLabel *Image1 = nullptr;
    QCheckBox *StopMail = nullptr;
    QLabel *txtStart = nullptr;
    QLabel *txtBeen = nullptr;
    QLabel *txtSent = nullptr;
    QLabel *txtPerMin = nullptr;
    QLabel *txtPerHr = nullptr;
    QPushButton *butAbout = nullptr;
    QPushButton *butExit = nullptr;

    // Status bar: five panels, texts by index.
    QStatusBar *StatusBarDB = nullptr;
    std::array<QLabel *, 5> statusPanels{};
    void setStatusPanel(int index, const QString &text);
    QString statusPanel(int index) const;

    // Configuration page.
    QGroupBox *grpServerOptions = nullptr;
    QLineEdit *txtServerName = nullptr;
    QLineEdit *txtServerPort = nullptr;
    QPushButton *butServerPortDefault = nullptr;
    QLineEdit *txtTimeOut = nullptr;
    QLineEdit *txtReplyName = nullptr;
    QLineEdit *txtReplyAddress = nullptr;
    QComboBox *EncodingComboBox = nullptr;
    QComboBox *CharSetComboBox = nullptr;
    QCheckBox *chkReturnReceipt = nullptr;
    QCheckBox *chkMailWrap = nullptr;
    QCheckBox *chkHints = nullptr;
    QGroupBox *grpMailOptions = nullptr;
    QCheckBox *chkRecSnd = nullptr;
    QCheckBox *chkDoneSnd = nullptr;
    QCheckBox *chkErrorSnd = nullptr;
    QCheckBox *chkAutoShutdown = nullptr;
    QCheckBox *chkVersion = nullptr;
    QCheckBox *chkAdvertise = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    ClickLabel *Label25 = nullptr;
    ClickLabel *Label26 = nullptr;
    QComboBox *cboSecurity = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLabel *lblPasswordStore = nullptr;
    class PasswordVault *passwordVault = nullptr;

    // Help page.
    ClickLabel *Image7 = nullptr;
    ClickLabel *Label22 = nullptr;
    ClickLabel *Label24 = nullptr;
    QPushButton *butCurrentVersion = nullptr;
    QTextEdit *PlusMemo1 = nullptr;
    QTextEdit *txtHelpDoc = nullptr;
    QLineEdit *txtReadDialog = nullptr;
    QLineEdit *txtDialogLine = nullptr;

    // Mailing List page (MailListPage.cpp). The open list is txtTable
    // while cboDBType reads "Text;", the database table Table otherwise.
    QLabel *EsLabel5 = nullptr;
    QLabel *Label28 = nullptr;
    QComboBox *cboDBType = nullptr;
    QPushButton *butFormatOpen = nullptr;
    QLineEdit *dbMailListFile = nullptr;
    QLabel *Label29 = nullptr;
    QComboBox *cboTableName = nullptr;
    QLabel *Label30 = nullptr;
    QLineEdit *txtFilter = nullptr;
    QPushButton *butFilter = nullptr;
    TDBGrid *DBGrid = nullptr;
    TDBNavigator *DBNavigator = nullptr;
    QLabel *Label20 = nullptr;
    TTextTable *txtTable = nullptr;
    TDAODatabase *DAODatabase1 = nullptr;
    TDAODataSet *Table = nullptr;
    TDataSource *DataSource = nullptr;    // Table's; the navigator's always
    TDataSource *txtDataSource = nullptr; // txtTable's
    QMenu *mnuInsert = nullptr;           // the merge-tag menu
    TDataSet *OpenList() const;
    void cboDBTypeChange();
    void butFormatOpenClick(); // also run by the project open
    void cboTableNameChange();
    void butFilterClick(); // also run by the project open
    void Load_Tag_Menu(TDataSet *list);
    void Show_List_Counts(TDataSet *list);
    // The preview slider's range for a list of `maximum` records: maximum
    // := count, then position 1 and 0, each refreshing the preview.
    void setPreviewRange(int maximum);

    // Message page (MessagePage.cpp): the template's subject, body and
    // attachment path, and its file.
    QLabel *EsLabel4 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QPushButton *butMessageSave = nullptr;
    QPushButton *butMessageBrowse = nullptr;
    QLineEdit *txtMessageFile = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtSubject = nullptr;
    QPushButton *butInsert = nullptr;
    QLabel *Label19 = nullptr;
    QTextEdit *txtMessage = nullptr;
    QLabel *lblAttachment = nullptr;
    QLineEdit *txtAttachment = nullptr;
    QPushButton *butAttachFile = nullptr;
    QPushButton *butClear = nullptr;
    QCheckBox *chkWrap = nullptr;
    QPlainTextEdit *txtSave = nullptr; // work buffer of the template file
    // The template dialogs, shared with the project file: their title,
    // filter entry and file name stay set between uses, as the handlers
    // leave them.
    FileDialogRequest PMG_Open;
    FileDialogRequest PMG_Save;
    static QString pmgFilter();
    void butMessageSaveClick();
    void butMessageBrowseClick();
    void txtSubjectChange();
    void txtMessageChange();
    void butInsertClick();
    void MyPopupHandler(QAction *item);
    void butAttachFileClick();
    void butClearClick();
    // The body editor's lines (EditorLines): what saving and the merge use.
    QStringList Message_Lines() const;

    // Preview page (PreviewPage.cpp): the one merge output.
    QScrollBar *PreviewBar = nullptr;
    QLabel *lblRec = nullptr;
    TMergeLineEdit *txtMPTO = nullptr;
    TMergeLineEdit *txtMPCC = nullptr;
    TMergeLineEdit *txtMPBCC = nullptr;
    TMergeLineEdit *txtMPSubject = nullptr;
    QTextEdit *txtMPPreview = nullptr;
    TMergeMemo *txtMPMessage = nullptr;
    TMergeLineEdit *txtMPAttachment = nullptr;
    // Keeps txtMPPreview, a display only, in step with txtMPMessage.
    PreviewDisplay *previewDisplay = nullptr;
    void PreviewBarChange();
    // Merges the record at the slider's position into the preview controls.
    void Merge_Record();

    // Status page (filled by the send status). Plain-text memos: a line
    // appended is laid out only when it comes into view.
    QPlainTextEdit *ConnectStatus = nullptr;
    QPlainTextEdit *ConnectErrors = nullptr;
    QPushButton *butBuildLogs = nullptr;

    // Hidden auxiliary controls and non-visual components.
    QPlainTextEdit *txtProject = nullptr;
    QPlainTextEdit *txtAdvertise = nullptr;
    QLineEdit *txtCurrentVersion = nullptr;
    QPlainTextEdit *txtInternet = nullptr;
    QTimer *Timer1 = nullptr;
    QSoundEffect *sndError = nullptr;
    QSoundEffect *sndDone = nullptr;
    QSoundEffect *sndChange = nullptr;

    // --- Send run, its status and logs, the update check (SendRun.cpp,
    // SendStatus.cpp, UpdateCheck.cpp) ---
    // The confirmation dialog; the program start hands over its own, else
    // the window makes one.
    void setSendMailDialog(TSendMailDialog *dialog) { m_sendMailDialog = dialog; }
    TSendMailDialog *sendMailDialog();
    void butSendMailClick();
    void butStopMailClick();
    bool sendRunning() const { return m_running; }
    // Record count of the open list; 0 when none is open.
    int openRecordCount() const;
    void Timer1Timer();
    void butBuildLogsClick();
    void ConnectErrors1Change();
    // The nine events of msSMTP.
    void msSMTPOpen(QObject *Sender);
    void msSMTPPrepare(QObject *Sender);
    void msSMTPSending(QObject *Sender);
    void msSMTPMailSent(QObject *Sender);
    void msSMTPClosing(QObject *Sender);
    void msSMTPClosed(QObject *Sender);
    void msSMTPCancel(QObject *Sender);
    void msSMTPAddressRejected(QObject *Sender, const QByteArray &TheAddress,
                               const QByteArray &ServerReply, bool &Proceed);
    void msSMTPError(QObject *Sender, QString &Msg);
    // A line at the end of the status log / the error list (the latter runs
    // ConnectErrors1Change). During a run the status log's memo takes its
    // new lines once per frame; statusLineAdded tells each one at once.
    void addStatusLine(const QString &line);
    void flushStatusLog();
    void addErrorLine(const QString &line);
    void butCurrentVersionClick();
    void abortUpdateCheck();
    // The version text the update check compares with.
    static QString ownVersionText();
    QLineEdit *txtUpdateURL = nullptr; // hidden; the "Update URL" setting

Q_SIGNALS:
    // A wave player was started (also when it has no sound to play).
    void soundPlayed(QSoundEffect *player);
    // A line was added to the status log.
    void statusLineAdded(const QString &line);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void buildToolbar();
    void buildPages();
    void buildMailListPage();
    void connectMailListPage();
    void bindGrid(TDataSource *source);
    void updateDataControls();
    void tableNameEntered();
    void buildMessagePage();
    void buildPreviewPage();
    void buildStatusPage();
    void buildConfigPage();
    void buildHelpPage();
    void buildOptionsPanel();
    void buildStatusBar();
    void buildHiddenControls();
    // Runs the template save; true when the file was written.
    bool Save_Template();
    void connectToolbar();
    void connectConfigPage();
    void connectHelpPage();
    void connectOptionsPanel();
    void connectProjectButtons();
    void watchConfigFocus(QWidget *old, QWidget *now);
    void applyDesignSize();
    void fitStatusPanels();
    void loadHelpFile();
    static QString builtInHelpHtml();

    void connectSendRun();
    void playSound(QCheckBox *enabledBy, QSoundEffect *player);
    void setProgress(int position);
    void sendRecord(int n, int first);
    void endRun();
    QString fetchVersionFile();

    TfrmAbout *frmAbout = nullptr;
    TSendMailDialog *m_sendMailDialog = nullptr;
    bool m_running = false;                   // between the start and the end of a run
    bool m_errorEventSeen = false;            // OnError fired during the current Send
    PaintThrottle *m_paintThrottle = nullptr; // paints at a frame rate during a run
    QStringList m_statusPending;              // status lines for the next frame
    QNetworkAccessManager *m_http = nullptr;
    QNetworkReply *m_updateReply = nullptr;
    bool m_focusInConfig = false;
    void buildAccountControls(class QGridLayout *grid, QWidget *group);
    QString passwordKey() const;
    bool m_shown = false;
    // Mailing List page: the grid's data source, the open dialog's filter
    // entry (kept while no type is chosen), the table name last opened.
    TDataSource *m_gridSource = nullptr;
    int m_openFormatFilter = 0;
    QString m_lastTableName;

    // --- OAuth2 sign-in on the Config page (ConfigOAuth.cpp) ---
public:
    QComboBox *cboProviderPreset = nullptr; // fills server, port, security
    QWidget *grpOAuth = nullptr;            // shown for "OAuth2 sign-in"
    QComboBox *cboOAuthProvider = nullptr;  // Google, Microsoft 365 / Outlook.com, Custom
    QLineEdit *txtOAuthClientId = nullptr;
    QLineEdit *txtOAuthClientSecret = nullptr;
    QLineEdit *txtOAuthScope = nullptr;
    QLineEdit *txtOAuthAuthUrl = nullptr; // Custom only
    QLineEdit *txtOAuthTokenUrl = nullptr;
    QLineEdit *txtOAuthDeviceUrl = nullptr;
    QPushButton *butOAuthSignIn = nullptr;
    QPushButton *butOAuthSignOut = nullptr;
    QLabel *lblOAuthAccount = nullptr; // who is signed in, and where it is kept
    // Shows the sign-in page; empty: the system browser (QDesktopServices).
    std::function<void(const class QUrl &)> OpenBrowser;

private:
    void buildOAuthControls(class QGridLayout *grid, QWidget *group, int row);
    void connectOAuthControls();
    void cboProviderPresetChange();
    void cboOAuthProviderChange();
    void butOAuthSignInClick();
    void butOAuthSignOutClick();
    // Points the SMTP client at the signed-in address's token, or at none.
    void oauthApply();
    QString oauthStoreFolder();
    bool oauthChosen() const;
    QObject *m_oauthSignIn = nullptr; // the sign-in under way
};
