// The Config page's OAuth2 sign-in: provider presets, the client's
// identity, "Sign in..." and "Sign out", and the token the SMTP client
// logs in with (XOAUTH2).
#include "app/Main.h"

#include "app/AboutBox.h"
#include "app/ErrorGuard.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/WorkControls.h"
#include "oauth/AccessToken.h"
#include "oauth/Providers.h"
#include "oauth/SignIn.h"
#include "oauth/TokenStore.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// The OAuth provider box: its entries and the presets behind them.
const QString CustomProvider = QStringLiteral("Custom");
// Each entry pairs the caption shown with the preset id kept as the item's data. The Custom entry
// added after them carries an empty id, which cboOAuthProviderChange reads as custom.
const std::pair<QString, QString> OAuthProviders[] = {
    {QStringLiteral("Google"), QStringLiteral("google")},
    {QStringLiteral("Microsoft 365 / Outlook.com"), QStringLiteral("microsoft")},
};
// The index of the OAuth2 choice in the security box. oauthChosen and cboProviderPresetChange both
// rely on the box's items keeping this position.
constexpr int OAuthSecurityIndex = 3;

QLineEdit *oauthEdit(QWidget *parent, const char *name, const QString &tip) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1StringView(name));
    e->setToolTip(tip);
    return e;
}

} // namespace

// Puts the provider preset box on grid row row and the OAuth group, spanning both columns, on the
// row below. The group starts hidden; oauthApply shows it whenever OAuth2 is the chosen security.
void TMain::buildOAuthControls(QGridLayout *grid, QWidget *g, int row) {
    cboProviderPreset = new QComboBox(g);
    cboProviderPreset->setObjectName(QStringLiteral("cboProviderPreset"));
    cboProviderPreset->setToolTip(
        QStringLiteral("Fills the server, port, security and sending limits of a known provider"));
    // The first item carries an empty id and is the box's starting choice.
    cboProviderPreset->addItem(QStringLiteral("(choose to fill in)"), QString());
    for (const OAuth::Provider &p : OAuth::Providers())
        cboProviderPreset->addItem(p.name, p.id);
    grid->addWidget(new QLabel(QStringLiteral("Provider:"), g), row, 0);
    grid->addWidget(cboProviderPreset, row, 1);

    grpOAuth = new QWidget(g);
    grpOAuth->setObjectName(QStringLiteral("grpOAuth"));
    auto *form = new QGridLayout(grpOAuth);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(3);
    cboOAuthProvider = new QComboBox(grpOAuth);
    cboOAuthProvider->setObjectName(QStringLiteral("cboOAuthProvider"));
    for (const auto &[caption, preset] : OAuthProviders)
        cboOAuthProvider->addItem(caption, preset);
    cboOAuthProvider->addItem(CustomProvider, QString());
    txtOAuthClientId = oauthEdit(grpOAuth, "txtOAuthClientId",
                                 QStringLiteral("The client ID this program is registered under "
                                                "with the provider"));
    txtOAuthClientSecret = oauthEdit(grpOAuth, "txtOAuthClientSecret",
                                     QStringLiteral("The client secret, where the provider gives "
                                                    "one to desktop programs"));
    txtOAuthClientSecret->setEchoMode(QLineEdit::Password);
    txtOAuthScope = oauthEdit(grpOAuth, "txtOAuthScope",
                              QStringLiteral("The scopes asked for, separated by spaces"));
    txtOAuthAuthUrl = oauthEdit(grpOAuth, "txtOAuthAuthUrl",
                                QStringLiteral("The provider's authorization endpoint"));
    txtOAuthTokenUrl =
        oauthEdit(grpOAuth, "txtOAuthTokenUrl", QStringLiteral("The provider's token endpoint"));
    txtOAuthDeviceUrl = oauthEdit(grpOAuth, "txtOAuthDeviceUrl",
                                  QStringLiteral("The provider's device authorization endpoint"));
    butOAuthSignIn = new QPushButton(QStringLiteral("Sign in…"), grpOAuth);
    butOAuthSignIn->setObjectName(QStringLiteral("butOAuthSignIn"));
    butOAuthSignOut = new QPushButton(QStringLiteral("Sign out"), grpOAuth);
    butOAuthSignOut->setObjectName(QStringLiteral("butOAuthSignOut"));
    lblOAuthAccount = new QLabel(grpOAuth);
    lblOAuthAccount->setObjectName(QStringLiteral("lblOAuthAccount"));
    lblOAuthAccount->setWordWrap(true);

    const auto add = [&](int r, const char *caption, QWidget *field) {
        form->addWidget(new QLabel(QLatin1StringView(caption), grpOAuth), r, 0);
        form->addWidget(field, r, 1);
    };
    add(0, "Sign in with:", cboOAuthProvider);
    add(1, "Client ID:", txtOAuthClientId);
    add(2, "Client secret:", txtOAuthClientSecret);
    add(3, "Scopes:", txtOAuthScope);
    add(4, "Authorization URL:", txtOAuthAuthUrl);
    add(5, "Token URL:", txtOAuthTokenUrl);
    add(6, "Device URL:", txtOAuthDeviceUrl);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(butOAuthSignIn);
    buttons->addWidget(butOAuthSignOut);
    buttons->addWidget(lblOAuthAccount, 1);
    form->addLayout(buttons, 7, 0, 1, 2);
    grid->addWidget(grpOAuth, row + 1, 0, 1, 2);
    grpOAuth->setVisible(false);
    // Run once here to set the URL boxes' read-only state and fill in the first preset's scope and
    // endpoints before any settings are loaded.
    cboOAuthProviderChange();
}

void TMain::connectOAuthControls() {
    connect(cboProviderPreset, &QComboBox::currentIndexChanged, this,
            guarded([this] { cboProviderPresetChange(); }));
    connect(cboOAuthProvider, &QComboBox::currentIndexChanged, this,
            guarded([this] { cboOAuthProviderChange(); }));
    connect(butOAuthSignIn, &QPushButton::clicked, this,
            guarded([this] { butOAuthSignInClick(); }));
    connect(butOAuthSignOut, &QPushButton::clicked, this,
            guarded([this] { butOAuthSignOutClick(); }));
    // The client secret box is not connected here, so editing it asks for no store.
    for (QLineEdit *field :
         {txtOAuthClientId, txtOAuthScope, txtOAuthAuthUrl, txtOAuthTokenUrl, txtOAuthDeviceUrl})
        connect(field, &QLineEdit::editingFinished, this,
                guarded([this] { Write_Registry_Set(); }));
}

bool TMain::oauthChosen() const {
    // Gives false until the security box has been built.
    return cboSecurity && cboSecurity->currentIndex() == OAuthSecurityIndex;
}

QString TMain::oauthStoreFolder() {
    // Beside the settings, which tests point at a folder of their own.
    return QFileInfo(frmAbout->store().fileName()).absolutePath();
}

void TMain::cboProviderPresetChange() {
    // The preset box's data is the provider id. An id that finds no provider, such as the
    // placeholder's, changes nothing.
    const auto provider = OAuth::FindProvider(cboProviderPreset->currentData().toString());
    if (!provider)
        return;
    txtServerName->setText(provider->server);
    txtServerPort->setText(QString::number(provider->port));
    if (provider->oauth) {
        const int box = cboOAuthProvider->findData(provider->oauthPreset);
        // A preset id that is not in the sign-in box falls back to the box's last item, the Custom
        // entry, which leaves the URL boxes editable.
        cboOAuthProvider->setCurrentIndex(box >= 0 ? box : cboOAuthProvider->count() - 1);
        // The tenant of the preset (Outlook.com signs in as a consumer).
        txtOAuthAuthUrl->setText(provider->endpoints.authorization.toString());
        // These lines run after the sign-in box change, whose handler fills in the preset's own
        // endpoints, so the provider's endpoints replace them. The scope stays as that handler set
        // it.
        txtOAuthTokenUrl->setText(provider->endpoints.token.toString());
        txtOAuthDeviceUrl->setText(provider->endpoints.device.toString());
        // The port already holds the provider's value when this runs cboSecurityChange, which
        // offers another port only while the box reads 25.
        cboSecurity->setCurrentIndex(OAuthSecurityIndex);
    } else {
        // Without OAuth the choice is index 2 for a provider marked "ssl" and index 1 otherwise.
        // butServerPortDefaultClick gives these indices ports 465 and 587.
        cboSecurity->setCurrentIndex(provider->security == QLatin1String("ssl") ? 2 : 1);
    }
    // The provider's published limits; where it publishes none, whatever
    // an earlier preset put in the box would be wrong for this one.
    const auto fill = [](QLineEdit *box, int limit) {
        // A limit of 0 or less empties the box, and an empty limit box means no limit.
        box->setText(limit > 0 ? QString::number(limit) : QString());
    };
    fill(txtPerMinute, provider->limits.perMinute);
    fill(txtPerHour, provider->limits.perHour);
    fill(txtPerDay, provider->limits.perDay);
}

void TMain::cboOAuthProviderChange() {
    // An empty data id marks the Custom entry.
    const QString preset = cboOAuthProvider->currentData().toString();
    const bool custom = preset.isEmpty();
    for (QLineEdit *url : {txtOAuthAuthUrl, txtOAuthTokenUrl, txtOAuthDeviceUrl})
        url->setReadOnly(!custom);
    if (custom)
        return;
    // A preset id with no known endpoints leaves the boxes as they are and stores nothing.
    const auto endpoints = OAuth::PresetEndpoints(preset);
    if (!endpoints)
        return;
    txtOAuthScope->setText(endpoints->scope);
    txtOAuthAuthUrl->setText(endpoints->authorization.toString());
    txtOAuthTokenUrl->setText(endpoints->token.toString());
    txtOAuthDeviceUrl->setText(endpoints->device.toString());
    Write_Registry_Set();
}

void TMain::butOAuthSignInClick() {
    // The user name box gives the address to sign in as. Both the grant saved on success and the
    // later lookup in oauthApply are keyed by this trimmed text.
    const QString user = txtUserName->text().trimmed();
    if (user.isEmpty())
        throw OAuth::EOAuthError(QStringLiteral("Enter the address to sign in as (User Name)"));
    OAuth::Endpoints endpoints;
    endpoints.authorization = QUrl(txtOAuthAuthUrl->text().trimmed());
    endpoints.token = QUrl(txtOAuthTokenUrl->text().trimmed());
    endpoints.device = QUrl(txtOAuthDeviceUrl->text().trimmed());
    endpoints.clientId = txtOAuthClientId->text().trimmed();
    endpoints.clientSecret = txtOAuthClientSecret->text();
    endpoints.scope = txtOAuthScope->text().trimmed();
    if (endpoints.clientId.isEmpty())
        throw OAuth::EOAuthError(QStringLiteral("Enter the client ID"));
    // A sign-in still running is deleted before a new one starts, so m_oauthSignIn holds at most
    // one.
    delete m_oauthSignIn;
    auto *signIn = new OAuth::SignIn(endpoints, this);
    m_oauthSignIn = signIn;
    // A browser opener set on the main window takes precedence; without one, the URL goes to the
    // desktop's default handler.
    signIn->OpenBrowser = [this](const QUrl &url) {
        if (OpenBrowser)
            OpenBrowser(url);
        else
            QDesktopServices::openUrl(url);
    };
    connect(signIn, &OAuth::SignIn::succeeded, this,
            guarded([this, signIn, user, endpoints](const OAuth::Tokens &tokens) {
                signIn->deleteLater();
                m_oauthSignIn = nullptr;
                butOAuthSignIn->setEnabled(true);
                OAuth::TokenStore(oauthStoreFolder())
                    .Save(OAuth::GrantFor(user, endpoints, tokens.refresh));
                oauthApply();
            }));
    // On failure the controls are reset and the status label refreshed before the reason is shown
    // in an error box.
    connect(signIn, &OAuth::SignIn::failed, this, [this, signIn](const QString &reason) {
        signIn->deleteLater();
        m_oauthSignIn = nullptr;
        butOAuthSignIn->setEnabled(true);
        oauthApply();
        Dialogs::error(reason, {}, this);
    });
    lblOAuthAccount->setText(QStringLiteral("Waiting for the sign-in in the browser…"));
    // Stays disabled until succeeded, failed or Sign out enables it again.
    butOAuthSignIn->setEnabled(false);
    signIn->StartBrowser();
}

void TMain::butOAuthSignOutClick() {
    // Also abandons a sign-in in progress, so its signals never arrive.
    delete m_oauthSignIn;
    m_oauthSignIn = nullptr;
    butOAuthSignIn->setEnabled(true);
    // Only the grant of the address now in the user name box is forgotten.
    OAuth::TokenStore(oauthStoreFolder()).Forget(txtUserName->text().trimmed());
    oauthApply();
}

void TMain::oauthApply() {
    // Returns until both the OAuth group and the about box exist, since the folder of the token
    // store comes from the about box's settings.
    if (!grpOAuth || !frmAbout)
        return;
    const bool chosen = oauthChosen();
    grpOAuth->setVisible(chosen);
    // Cleared first: every early return below leaves the client with no token source, and only a
    // loaded grant sets a new one.
    msSMTP->OAuth2TokenSource = nullptr;
    if (!chosen)
        return;
    // Port 465 means implicit TLS, any other port STARTTLS. The text is trimmed first, so " 465 "
    // counts as 465.
    msSMTP->setSecurity(txtServerPort->text().trimmed() == QLatin1String("465")
                            ? TmsSecurity::Ssl
                            : TmsSecurity::StartTls);
    const QString user = txtUserName->text().trimmed();
    OAuth::TokenStore store(oauthStoreFolder());
    // An empty user name loads nothing and counts as not signed in.
    const auto grant = user.isEmpty() ? std::nullopt : store.Load(user);
    butOAuthSignOut->setEnabled(grant.has_value());
    if (!grant) {
        lblOAuthAccount->setText(QStringLiteral("Not signed in"));
        return;
    }
    lblOAuthAccount->setText(
        QStringLiteral("Signed in as %1; kept in %2").arg(user, store.Where()));
    // The access token lives in the client's source alone, in memory.
    auto token = std::make_shared<OAuth::AccessToken>(*grant);
    // When the access token's grant changes, it is saved again to the folder captured here.
    token->OnGrantChanged = [folder = oauthStoreFolder()](const OAuth::Grant &changed) {
        OAuth::TokenStore(folder).Save(changed);
    };
    msSMTP->OAuth2TokenSource = [token](bool refresh) { return token->Get(refresh); };
}
