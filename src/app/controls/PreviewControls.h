#pragma once

#include "app/MergeOutputs.h"

class HtmlPreview;
class PreviewDisplay;
class QLabel;
class QScrollBar;
class QTextEdit;

// The Preview page: the slider over the records and the one merge output
// (MergeOutputs), which the send run reads each message from.
struct PreviewControls {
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
    // The rendered body of a Markdown or HTML template, shown in place of
    // txtMPPreview; hidden for plain text.
    HtmlPreview *txtMPHtml = nullptr;
};
