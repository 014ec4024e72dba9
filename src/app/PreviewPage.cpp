// The "Mail Preview with Data" page: the merged message of the record the
// slider picks. Its controls are the one merge output; the send run moves
// the slider and reads each message from them.
#include "app/Main.h"

#include "app/EditorLines.h"
#include "app/ErrorGuard.h"
#include "app/HtmlPreview.h"
#include "app/PageControl.h"
#include "app/PaintThrottle.h"
#include "app/Pictures.h"
#include "app/PreviewDisplay.h"
#include "app/controls/FrameControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/PreviewControls.h"
#include "compose/RichMessage.h"
#include "maillist/DataSet.h"
#include "merge/BodyFormat.h"
#include "merge/MergeEngine.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

TMergeLineEdit *output(QWidget *parent, const char *name) {
    auto *e = new TMergeLineEdit(parent);
    e->setObjectName(QLatin1StringView(name));
    e->setReadOnly(true);
    e->setMaxLength(std::numeric_limits<int>::max());
    return e;
}

QLabel *caption(QWidget *parent, const char *text, QWidget *buddy) {
    auto *l = new QLabel(QLatin1StringView(text), parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

void TMain::buildPreviewPage() {
    QWidget *page = shtPreview;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(3);

    auto *head = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Preview Merge"), page);
    title->setObjectName(QStringLiteral("lblPreviewTitle"));
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    title->setFont(big);
    auto *picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("imgPreview"));
    picture->setPixmap(Pictures::toolIcon(QStringLiteral("\u25c9"), QColor(0x6a, 0x1b, 0x9a), 20)
                           .pixmap(20, QIcon::Active));
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(picture);
    column->addLayout(head);

    txtMPTO = output(page, "txtMPTO");
    txtMPCC = output(page, "txtMPCC");
    txtMPBCC = output(page, "txtMPBCC");
    txtMPSubject = output(page, "txtMPSubject");
    txtMPAttachment = output(page, "txtMPAttachment");
    QPalette red = txtMPAttachment->palette();
    red.setColor(QPalette::Text, Qt::red);
    txtMPAttachment->setPalette(red);

    // The three addresses share a row; subject, body and attachment below.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    auto *addresses = new QHBoxLayout;
    addresses->setSpacing(4);
    addresses->addWidget(txtMPTO, 1);
    addresses->addWidget(caption(page, "CC:", txtMPCC));
    addresses->addWidget(txtMPCC, 1);
    addresses->addWidget(caption(page, "BCC:", txtMPBCC));
    addresses->addWidget(txtMPBCC, 1);
    grid->addWidget(caption(page, "TO:", txtMPTO), 0, 0);
    grid->addLayout(addresses, 0, 1);
    grid->addWidget(caption(page, "Subject:", txtMPSubject), 1, 0);
    grid->addWidget(txtMPSubject, 1, 1);
    txtMPPreview = new QTextEdit(page);
    txtMPPreview->setObjectName(QStringLiteral("txtMPPreview"));
    txtMPPreview->setReadOnly(true);
    txtMPPreview->setAcceptRichText(false);
    txtMPPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMPPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMPPreview->setMinimumHeight(50);
    txtMPPreview->setUndoRedoEnabled(false);
    previewDisplay = new PreviewDisplay(txtMPPreview);
    grid->addWidget(caption(page, "Message:", txtMPPreview), 2, 0, Qt::AlignTop);
    txtMPHtml = new HtmlPreview(page);
    txtMPHtml->setObjectName(QStringLiteral("txtMPHtml"));
    txtMPHtml->setMinimumHeight(50);
    txtMPHtml->hide();
    auto *body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(txtMPPreview);
    body->addWidget(txtMPHtml);
    grid->addLayout(body, 2, 1);
    grid->setRowStretch(2, 1);
    grid->addWidget(caption(page, "Attachment:", txtMPAttachment), 3, 0);
    grid->addWidget(txtMPAttachment, 3, 1);
    column->addLayout(grid, 1);

    // The working copy of the merged body, as lines; never visible.
    txtMPMessage = new TMergeMemo(page);
    txtMPMessage->setObjectName(QStringLiteral("txtMPMessage"));
    txtMPMessage->setReadOnly(true);
    txtMPMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtMPMessage->setUndoRedoEnabled(false);
    txtMPMessage->hide();

    auto *sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(4);
    PreviewBar = new QScrollBar(Qt::Horizontal, page);
    PreviewBar->setObjectName(QStringLiteral("PreviewBar"));
    PreviewBar->setRange(0, 1);
    PreviewBar->setSingleStep(1);
    PreviewBar->setPageStep(5);
    PreviewBar->setCursor(Qt::PointingHandCursor);
    PreviewBar->setToolTip(QStringLiteral("Preview Each Message with EMail Merge active."));
    PreviewBar->setEnabled(false);
    lblRec = new QLabel(QStringLiteral("... of ..."), page);
    lblRec->setObjectName(QStringLiteral("lblRec"));
    // Opaque: a new count repaints the label alone, not the page under it.
    lblRec->setAutoFillBackground(true);
    // Room for the largest counts, so a new count never moves the layout.
    lblRec->setFixedSize(lblRec->fontMetrics().horizontalAdvance(QStringLiteral("Rec: ")) +
                             lblRec->fontMetrics().horizontalAdvance(u'0') * 16 + 8,
                         lblRec->sizeHint().height());
    sliderRow->addWidget(caption(page, "Preview Slider:", PreviewBar));
    sliderRow->addWidget(PreviewBar, 1);
    sliderRow->addWidget(lblRec);
    column->addLayout(sliderRow);

    // Only a real change of position runs the handler: the scroll bar
    // signals a value only when it differs, also when a new maximum moves
    // it.
    connect(PreviewBar, &QScrollBar::valueChanged, this, guarded([this] { PreviewBarChange(); }));

    // The preview follows the template as it is edited: the edits of one
    // frame (typing, a paste, a template opened) give one merge. A merge
    // also turns the editor's word wrap on, so while the page is hidden it
    // waits until the page is shown.
    m_followTemplate = new QTimer(this);
    m_followTemplate->setSingleShot(true);
    m_followTemplate->setInterval(40);
    connect(m_followTemplate, &QTimer::timeout, this, guarded([this] {
                if (PageControl->currentWidget() == shtPreview)
                    Follow_Template();
            }));
    const auto follow = [this] {
        if (!m_followTemplate->isActive())
            m_followTemplate->start();
    };
    connect(txtSubject, &QLineEdit::textChanged, this, follow);
    connect(txtMessage, &QTextEdit::textChanged, this, follow);
    connect(txtAttachment, &QLineEdit::textChanged, this, follow);
    connect(cboFormat, &QComboBox::currentIndexChanged, this, follow);
    connect(PageControl, &QTabWidget::currentChanged, this, guarded([this](int index) {
                if (index == PagePreview)
                    Follow_Template();
            }));
}

void TMain::Follow_Template() {
    m_followTemplate->stop();
    if (PreviewBar->isEnabled() && !m_running)
        Merge_Record();
}

void TMain::setPreviewRange(int maximum) {
    PreviewBar->setMaximum(maximum);
    PreviewBar->setValue(1);
    PreviewBar->setValue(0);
}

void TMain::Set_Preview_Attachment(const QString &path) {
    txtMPAttachment->setText(path);
}

void TMain::PreviewBarChange() {
    if (Mail_List_File().isEmpty() && Template_File().isEmpty())
        return;
    const int p = PreviewBar->value();
    TDataSet *list = OpenList();
    const int c = list && list->Active() ? list->RecordCount() : 0;
    if (p == 0) {
        setStatusPanel(1, QStringLiteral("Active: Top"));
        lblRec->setText(QStringLiteral("Rec: Top of %1").arg(c));
    } else {
        setStatusPanel(1, QStringLiteral("Active: %1").arg(p));
        lblRec->setText(QStringLiteral("Rec: %1 of %2").arg(p).arg(c));
    }
    // A position beyond the new maximum moves down first, which runs this
    // handler for it.
    PreviewBar->setMaximum(c);
    Merge_Record();
}

QList<QPair<QString, QString>> TMain::Preview_Fields() const {
    return m_previewFields;
}

void TMain::Merge_Record() {
    const MergeTexts source = Template_Texts();
    MergeTexts texts = source;
    // The addresses start empty for every record: a list without CC or
    // EMAILID must not send with the addresses of an earlier record or list.

    QList<MergeField> fields;
    TDataSet *list = OpenList();
    if (list && list->Active() && !list->IsEmpty()) {
        // Position 0, the top, is the first record.
        list->MoveBy(PreviewBar->value() - list->RecNo());
        const int n = std::clamp(MergeFieldCount, 0, list->FieldCount());
        fields.reserve(n);
        for (int i = 0; i < n; ++i) {
            const TField *f = list->Field(i);
            fields.append({f->DisplayName(), f->AsString()});
        }
    }
    Merge_Fields(fields, texts);
    m_previewFields.clear();
    m_previewFields.reserve(fields.size());
    for (const MergeField &f : fields)
        m_previewFields.append({f.displayName, f.value});

    // An edit lays its text out anew on every setText: skip unchanged ones.
    for (const auto &[edit, text] :
         {std::pair{txtMPTO, &texts.to}, std::pair{txtMPCC, &texts.cc},
          std::pair{txtMPBCC, &texts.bcc}, std::pair{txtMPSubject, &texts.subject},
          std::pair{txtMPAttachment, &texts.attachment}})
        if (edit->text() != *text)
            edit->setText(*text);
    // Plain text shows its merged lines; Markdown and HTML show the merged
    // HTML rendered, and the working copy holds their plain-text twin.
    const BodyFormat format = Template_Format();
    if (format == BodyFormat::Plain) {
        txtMPMessage->setLines(texts.body);
        previewDisplay->setLines(texts.body);
    } else {
        RichTemplate rich;
        rich.subject = source.subject;
        rich.body = source.body;
        rich.format = format;
        const RichMerge merged = Merge_Rich(rich, fields);
        txtMPMessage->setLines(merged.text);
        txtMPHtml->setMergedHtml(merged.html, Template_Folder());
    }
    txtMPPreview->setHidden(format != BodyFormat::Plain);
    txtMPHtml->setHidden(format == BodyFormat::Plain);
    Wrap_Message_Editor();
}
