// The "Message" page: the body editor txtMessage, its Save button and the
// invisible word-wrap box chkWrap. The rest of the page comes with the
// message editor feature.
#include "app/Main.h"

#include "app/ErrorGuard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

void TMain::buildMessagePage() {
    QWidget *page = shtMessage;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Mail Message"), page);
    title->setObjectName(QStringLiteral("EsLabel4"));
    QFont big = title->font();
    big.setBold(true);
    title->setFont(big);
    butMessageSave = new QPushButton(QStringLiteral("Save"), page);
    butMessageSave->setObjectName(QStringLiteral("butMessageSave"));
    butMessageSave->setToolTip(QStringLiteral("Save Mail Message"));
    butMessageSave->setEnabled(false);
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(butMessageSave);
    column->addLayout(head);

    const auto edit = [page, column](const char *name) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QLatin1StringView(name));
        column->addWidget(e);
        return e;
    };
    txtMessageFile = edit("txtMessageFile");
    txtMessageFile->setReadOnly(true);
    txtSubject = edit("txtSubject");

    txtMessage = new QTextEdit(page);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    txtMessage->setAcceptRichText(false);
    txtMessage->setLineWrapMode(QTextEdit::WidgetWidth);
    txtMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(txtMessage, 1);
    txtAttachment = edit("txtAttachment");

    // Carries the body editor's word wrap; never visible.
    chkWrap = new QCheckBox(QStringLiteral("Word Wrap"), page);
    chkWrap->setObjectName(QStringLiteral("chkWrap"));
    chkWrap->setChecked(true);
    chkWrap->hide();

    connect(butMessageSave, &QPushButton::clicked, this,
            guarded([this] { butMessageSaveClick(); }));
}

// Stub until the message editor is built: runs its hook.
void TMain::butMessageSaveClick() {
    if (hooks.saveTemplate)
        hooks.saveTemplate();
}
