#pragma once

#include "app/controls/ConfigControls.h"
#include "app/controls/FrameControls.h"
#include "app/controls/HelpControls.h"
#include "app/controls/MailListControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/PreviewControls.h"
#include "app/controls/StatusControls.h"
#include "app/controls/WorkControls.h"
#include "sendrun/FailedRecords.h"
#include "sendrun/Journal.h"
#include "sendrun/RunLog.h"
#include "sendrun/SendEvents.h"
#include "sendrun/SendPolicy.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QUrl>

#include <functional>

class QAction;
class QGridLayout;
class QHBoxLayout;
struct MergeTexts;
class QNetworkAccessManager;
class QNetworkReply;
class PaintThrottle;
class QCheckBox;
enum class BodyFormat;
class QMenu;
class QSoundEffect;
class QTimer;
class SendEngine;
class TDataSet;
class TDataSource;
class TfrmAbout;
class TSendMailDialog;

// The main window, one form object. Its controls are public members named
// as the rest of the program knows them (each also carries its name as Qt
// object name), declared page by page in app/controls/ and inherited here;
// a page's source file includes the control headers it works on. This
// header holds the form's life cycle and the declarations of the handlers,
// which live in one source file per page or concern (MainWindow.cpp,
// MainToolbar.cpp, OptionsPanel.cpp, StatusBar.cpp, the page files,
// HiddenControls.cpp, the send run's files and ProjectCommands.cpp).
class TMain : public QMainWindow,
              public FrameControls,
              public OptionsControls,
              public MailListControls,
              public MessageControls,
              public PreviewControls,
              public StatusControls,
              public ConfigControls,
              public HelpControls,
              public WorkControls {
    Q_OBJECT
public:
    explicit TMain(QWidget *parent = nullptr);
    ~TMain() override;

    // --- Life cycle (MainWindow.cpp) ---------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose();
    // The about box holds the settings store; the program start sets it.
    void setAboutBox(TfrmAbout *about) { frmAbout = about; }
    TfrmAbout *aboutBox() const { return frmAbout; }
    // The settings store of the about box (TfrmAbout), on this window's
    // controls; they do nothing without an about box.
    void Read_Registry_Set();
    void Write_Registry_Set();
    // The outer size the window opens at, and the client size it takes for
    // it: never smaller than what shows every control whole.
    static constexpr int DesignOuterWidth = 617;
    static constexpr int DesignOuterHeight = 442;
    QSize clientSizeFor(QSize outer) const;
    // The address the link controls open.
    static QString makerSiteUrl();
    // Enables Send Mail and the preview slider once a list or a template
    // is there to merge.
    void Enable_Merge();

    // Run state shared by the send run, its status and the merge.
    int ElapsedSeconds = 0;
    QDateTime RunStartTime;
    int MergeFieldCount = 0;

    // --- Tool bar, pages and status bar (MainToolbar.cpp, StatusBar.cpp) ---
    // Pages by index, in tab order.
    enum Page { PageMailList, PageMessage, PagePreview, PageStatus, PageConfig, PageHelp };
    // Makes a page current from code: no page-change handlers run, the tool
    // bar and the word wrap stay as they were.
    void setActivePage(int index);
    // Marks the tool bar button of a page as down (none for an index
    // outside 0 to 5).
    void Select_Page_Button(int index);
    void butMailListClick();
    void butMessageClick();
    void butPreviewClick();
    void butStatusClick();
    void butConfigClick();
    void butHelpClick();
    void PageControlChanging(int leavingIndex);
    void PageControlChange(int newIndex);
    void setStatusPanel(int index, const QString &text);
    QString statusPanel(int index) const;

    // --- Options panel (OptionsPanel.cpp) ----------------------------------
    void butExitClick();
    void butAboutClick();
    void Image1Click();

    // --- Mailing List page (MailListPage.cpp) ------------------------------
    // The open list: txtTable while cboDBType reads "Text;", else Table.
    TDataSet *OpenList() const;
    // The list file or database named on the page; empty when none.
    QString Mail_List_File() const;
    void cboDBTypeChange();
    void butFormatOpenClick(); // also run by the project open
    void cboTableNameChange();
    void butFilterClick(); // also run by the project open
    void Load_Tag_Menu(TDataSet *list);
    // Opens the merge-tag menu at a global position; nothing while it is
    // empty.
    void Popup_Tag_Menu(QPoint globalPos);
    // The list is closed or its load failed: Total, Active, Fields and
    // Status no longer describe any list and are emptied.
    void Clear_List_Counts();
    void Show_List_Counts(TDataSet *list);

    // --- Message page (MessagePage.cpp) ------------------------------------
    static QString pmgFilter();
    void butMessageSaveClick();
    void butMessageBrowseClick();
    void txtSubjectChange();
    void txtMessageChange();
    void butInsertClick();
    void MyPopupHandler(QAction *item);
    void butAttachFileClick();
    void butClearClick();
    void chkWrapClick();
    void cboFormatChange();
    // The body editor's lines (EditorLines): what saving and the merge use.
    QStringList Message_Lines() const;
    // The template's file name; empty when none was opened or saved.
    QString Template_File() const;
    // The template's subject, body lines and attachment path, as the merge
    // takes them.
    MergeTexts Template_Texts() const;
    // What the body holds (the format box).
    BodyFormat Template_Format() const;
    // The folder relative image and attachment paths are taken from: the
    // template file's, else the working directory (empty).
    QString Template_Folder() const;
    // The word wrap of the body editor, as the page change and the merge
    // set it.
    void Set_Message_Wrap(bool on);
    void Wrap_Message_Editor();

    // --- Preview page (PreviewPage.cpp) ------------------------------------
    void PreviewBarChange();
    // Merges the record at the slider's position into the preview controls.
    void Merge_Record();
    // The preview slider's range for a list of `maximum` records: maximum
    // := count, then position 1 and 0, each refreshing the preview.
    void setPreviewRange(int maximum);
    void Set_Preview_Attachment(const QString &path);
    // The Preview page is shown, or the template (subject, body, attachment
    // box or format) changed while it is: the record shown is merged again,
    // at most once a frame; never during a run, whose records the engine
    // merges.
    void Follow_Template();
    // The fields of the record merged last, as (display name, value): what
    // the send run merges a Markdown or HTML body with.
    QList<QPair<QString, QString>> Preview_Fields() const;

    // --- Mail Configuration page (ConfigPage.cpp) --------------------------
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
    // OAuth2 sign-in (ConfigOAuth.cpp). Shows the sign-in page; empty: the
    // system browser (QDesktopServices).
    std::function<void(const QUrl &)> OpenBrowser;

    // --- Help page (HelpPage.cpp) ------------------------------------------
    void Label22Click();
    void Label24Click();
    void Image7Click();
    // The help file loaded into txtHelpDoc at start, from the working
    // directory.
    static QString helpFileName();

    // --- Projects (ProjectCommands.cpp) ------------------------------------
    // Save Project, Open Project, and the restore of a project file, also
    // run for a project named at start.
    void butSaveProjectClick();
    void butOpenProjectClick();
    void Open_Project(const QString &fileName);
    // A project (.pmj) or template (.pmg) named when the program starts
    // (a file manager's "open with"): opened as Open Project and the
    // template's Open do, their dialogs answered with the files they are
    // preset to.
    void Open_Document(const QString &fileName);

    // --- Send run, its status and logs, the update check (SendRun.cpp,
    // SendStatus.cpp, StatusPage.cpp, UpdateCheck.cpp) ---
    // The confirmation dialog; the program start hands over its own, else
    // the window makes one.
    void setSendMailDialog(TSendMailDialog *dialog) { m_sendMailDialog = dialog; }
    TSendMailDialog *sendMailDialog();
    void butSendMailClick();
    void butStopMailClick();
    bool sendRunning() const { return m_running; }
    // The campaign's journal: beside a saved or opened project
    // (NAME.journal), else one per list and template in the data folder;
    // a path set here wins (posmeran-cli run --journal).
    QString Journal_Path() const;
    void setJournalPath(const QString &path) { m_journalOverride = path; }
    // What the journal's first line names: the open list and template.
    JournalCampaign Journal_Campaign() const;
    // What the last run ended with, and every record it left failed or
    // unknown (with those skipped as unknown), for "Save Failed Records...".
    const SendSummary &lastRun() const { return m_lastRun; }
    const QList<FailedRecord> &failedRecords() const { return m_failedRecords; }
    void butSaveFailedClick();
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

    // Sending limits (ConfigPage.cpp): the Config page's three boxes as
    // the send engine takes them; an empty, 0 or unreadable box is no
    // limit.
    SendLimits Sending_Limits() const;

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
    // Each page builds its controls and connects their handlers.
    void buildToolbar();
    void connectToolbar();
    void buildPages();
    void buildOptionsPanel();
    void connectOptionsPanel();
    void buildStatusBar();
    void fitStatusPanels();
    void buildHiddenControls();
    void buildMailListPage();
    void connectMailListPage();
    void bindGrid(TDataSource *source);
    void updateDataControls();
    void tableNameEntered();
    // The text list's divider and encoding boxes.
    void buildTextFormatControls(QHBoxLayout *row, QWidget *page);
    void showTextFormatControls(bool shown);
    // Shows the divider and encoding guessed from the file and gives them
    // to txtTable.
    void useDetectedTextFormat(const QString &fileName);
    void applyTextFormat();
    // The user chose another divider or encoding: the open list is read again.
    void textFormatChosen();
    // Opens txtTable and shows its counts, tags and load warnings.
    void loadTextList();
    void reportListWarnings();
    void buildMessagePage();
    // Runs the template save; true when the file was written.
    bool Save_Template();
    void buildPreviewPage();
    void buildStatusPage();
    void buildConfigPage();
    void connectConfigPage();
    void buildAccountControls(QGridLayout *grid, QWidget *group);
    QString passwordKey() const;
    void watchConfigFocus(QWidget *old, QWidget *now);
    void buildOAuthControls(QGridLayout *grid, QWidget *group, int row);
    void connectOAuthControls();
    void cboProviderPresetChange();
    void cboOAuthProviderChange();
    void butOAuthSignInClick();
    void butOAuthSignOutClick();
    // Points the SMTP client at the signed-in address's token, or at none.
    void oauthApply();
    QString oauthStoreFolder();
    bool oauthChosen() const;
    void buildHelpPage();
    void connectHelpPage();
    void loadHelpFile();
    static QString builtInHelpHtml();
    void connectProjectButtons();
    void applyDesignSize();

    void connectSendRun();
    void playSound(QCheckBox *enabledBy, QSoundEffect *player);
    void setProgress(int position);
    void runEvent(const SendEvent &event);
    void showRunEnd(const SendSummary &summary);
    void setRunCounters(const SendSummary &summary);
    void endRun();
    QString fetchVersionFile();

    TfrmAbout *frmAbout = nullptr;
    bool m_shown = false;
    // Send run: its dialog, whether it runs, the frame-rate painter and the
    // status lines waiting for the next frame.
    TSendMailDialog *m_sendMailDialog = nullptr;
    bool m_running = false;         // between the start and the end of a run
    RunLog m_runLog;                // the run's status and error lines
    SendEngine *m_engine = nullptr; // the run under way
    int m_runFinished = 0;          // records whose turn is over
    SendSummary m_runCounts;        // delivered, failed, unknown so far
    QElapsedTimer m_previewShown;   // when the preview last showed a record
    SendSummary m_lastRun;
    QList<FailedRecord> m_failedRecords;
    QStringList m_failedFields; // the list's field names, the file's header
    QString m_journalOverride;
    QString m_projectFile;                    // the project saved or opened last
    PaintThrottle *m_paintThrottle = nullptr; // paints at a frame rate during a run
    QStringList m_statusPending;              // status lines for the next frame
    // Update check.
    QNetworkAccessManager *m_http = nullptr;
    QNetworkReply *m_updateReply = nullptr;
    // Mail Configuration page: whether the focus is inside it, and the
    // OAuth2 sign-in under way.
    bool m_focusInConfig = false;
    QObject *m_oauthSignIn = nullptr;
    // Mailing List page: the grid's data source, the open dialog's filter
    // entry (kept while no type is chosen), the table name last opened.
    TDataSource *m_gridSource = nullptr;
    int m_openFormatFilter = 0;
    QString m_lastTableName;
    // Preview page: the fields of the record it merged last
    // (Preview_Fields), which a rich message is built from.
    QList<QPair<QString, QString>> m_previewFields;
    // Merges the shown record again once the template's edits of a frame
    // are in (Follow_Template).
    QTimer *m_followTemplate = nullptr;
};
