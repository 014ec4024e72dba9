#pragma once

class ClickLabel;
class PasswordVault;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The Mail Configuration page: server, reply address, encoding, the
// options, the security and login of the connection, and the keyring the
// password goes to.
struct ConfigControls {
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
    PasswordVault *passwordVault = nullptr;
    // OAuth2 sign-in: a provider preset fills server, port and security;
    // the block below shows for "OAuth2 sign-in".
    QComboBox *cboProviderPreset = nullptr;
    QWidget *grpOAuth = nullptr;
    QComboBox *cboOAuthProvider = nullptr; // Google, Microsoft 365 / Outlook.com, Custom
    QLineEdit *txtOAuthClientId = nullptr;
    QLineEdit *txtOAuthClientSecret = nullptr;
    QLineEdit *txtOAuthScope = nullptr;
    QLineEdit *txtOAuthAuthUrl = nullptr; // Custom only
    QLineEdit *txtOAuthTokenUrl = nullptr;
    QLineEdit *txtOAuthDeviceUrl = nullptr;
    QPushButton *butOAuthSignIn = nullptr;
    QPushButton *butOAuthSignOut = nullptr;
    QLabel *lblOAuthAccount = nullptr; // who is signed in, and where it is kept
    // The List-Unsubscribe value of every message, with merge tags; empty
    // for none.
    QLineEdit *txtListUnsubscribe = nullptr;
    // Sending limits in messages per minute, hour and day: digits only,
    // empty for none.
    QGroupBox *grpSendingLimits = nullptr;
    QLineEdit *txtPerMinute = nullptr;
    QLineEdit *txtPerHour = nullptr;
    QLineEdit *txtPerDay = nullptr;
    // The day's limit reached: wait for the rolling day, then go on.
    QCheckBox *chkWaitForLimits = nullptr;
    // A PEM file of certificate authorities trusted besides the system's.
    QLineEdit *txtCaFile = nullptr;
    QPushButton *butCaFile = nullptr;
};
