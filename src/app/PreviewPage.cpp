// The "Mail Preview with Data" page. Its layout and handlers come with the
// merge preview feature; until then it holds the merge output controls.
#include "app/Main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

void TMain::buildPreviewPage() {
    auto *column = new QVBoxLayout(shtPreview);
    column->setContentsMargins(4, 4, 4, 4);
    auto *title = new QLabel(QStringLiteral("Preview Merge"), shtPreview);
    title->setObjectName(QStringLiteral("lblPreviewTitle"));
    QFont big = title->font();
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);

    const auto edit = [this, column](const char *name) {
        auto *e = new QLineEdit(shtPreview);
        e->setObjectName(QLatin1StringView(name));
        e->setReadOnly(true);
        column->addWidget(e);
        return e;
    };
    txtMPTO = edit("txtMPTO");
    txtMPCC = edit("txtMPCC");
    txtMPBCC = edit("txtMPBCC");
    txtMPSubject = edit("txtMPSubject");
    txtMPPreview = new QTextEdit(shtPreview);
    txtMPPreview->setObjectName(QStringLiteral("txtMPPreview"));
    txtMPPreview->setReadOnly(true);
    column->addWidget(txtMPPreview, 1);
    txtMPMessage = new QPlainTextEdit(shtPreview);
    txtMPMessage->setObjectName(QStringLiteral("txtMPMessage"));
    txtMPMessage->setReadOnly(true);
    txtMPMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtMPMessage->hide();
    txtMPAttachment = edit("txtMPAttachment");
    PreviewBar = new QScrollBar(Qt::Horizontal, shtPreview);
    PreviewBar->setObjectName(QStringLiteral("PreviewBar"));
    PreviewBar->setRange(0, 1);
    PreviewBar->setEnabled(false);
    column->addWidget(PreviewBar);
    lblRec = new QLabel(QStringLiteral("... of ..."), shtPreview);
    lblRec->setObjectName(QStringLiteral("lblRec"));
    column->addWidget(lblRec);
}
