// The cost of the merge preview per record, as a send run pays it: the
// main window runs offscreen at its design size, a 100-line template with
// 36 merge tags is open, and the preview slider is moved to every record of
// a 10,000-record text list. Each move runs the page's handler: labels,
// positioning the list, the editor's lines, the merge, and filling the
// preview controls; the pending window events (painting) run after each
// move, as the send run lets them.
//
//   bench_merge_preview [RECORDS]   (default 10000)
#include "app/DialogSeam.h"
#include "app/EditorLines.h"
#include "app/Main.h"
#include "app/Program.h"
#include "maillist/TextTable.h"
#include "maillist/database/DatabaseTypes.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// No dialog may wait for a person during a benchmark.
class Quiet : public DialogAnswerer {
public:
    QString path;
    BoxAnswer messageBox(QWidget *, const BoxRequest &r) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
        return BoxAnswer::No;
    }
    QStringList fileDialog(QWidget *, const FileDialogRequest &) override { return {path}; }
    int showModal(QDialog &) override { return QDialog::Rejected; }
    bool openUrl(const QUrl &) override { return false; }
    QString textInput(QWidget *, const TextInputRequest &, bool *accepted) override {
        *accepted = false;
        return {};
    }
};

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;

    // The list: addresses and nine more fields.
    QByteArray list = "EMAILID,CC,BCC,NAME,CITY,STREET,ZIP,PHONE,COMPANY,TITLE,NOTE,CODE\n";
    for (int r = 1; r <= records; ++r)
        list += QStringLiteral("person%1@example.org,,,Name %1,City %2,%1 Long Street,%3,"
                               "555-%1,Company %2,Dr,note %1,C%1\n")
                    .arg(r)
                    .arg(r % 97)
                    .arg(10000 + r % 9000)
                    .toUtf8();
    // The template: a subject with a tag and 100 body lines, 36 with a tag.
    const char *fields[] = {"NAME",    "CITY",  "STREET", "ZIP", "PHONE",
                            "COMPANY", "TITLE", "NOTE",   "CODE"};
    QByteArray letter = "Subject:\r\nNews for <<NAME>>\r\nMessage:\r\n";
    int tags = 0;
    for (int l = 0; l < 100; ++l) {
        QByteArray line = "Line " + QByteArray::number(l) + " of the letter";
        if (l % 3 == 0 && tags < 36) {
            line += ", dear <<" + QByteArray(fields[tags % 9]) + ">>, more words.";
            ++tags;
        } else {
            line += ", plain words, no tag on it.";
        }
        letter += line + "\r\n";
    }
    const QString listFile = dir.filePath(QStringLiteral("list.txt"));
    const QString letterFile = dir.filePath(QStringLiteral("letter.pmg"));
    if (!writeFile(listFile, list) || !writeFile(letterFile, letter))
        return 1;

    Quiet quiet;
    const ScopedDialogAnswerer scope(&quiet);
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    Program program([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
    TMain &m = program.main();
    m.show();
    QCoreApplication::processEvents();

    // Open the list as the Mailing List page does, then the template.
    m.cboDBType->setCurrentIndex(DatabaseTypes::TextIndex);
    m.dbMailListFile->setText(listFile);
    m.txtTable->SetFileName(listFile);
    m.txtTable->Open();
    m.MergeFieldCount = m.txtTable->FieldCount();
    m.PreviewBar->setMaximum(m.txtTable->RecordCount());
    m.PreviewBar->setEnabled(true);
    quiet.path = letterFile;
    m.butMessageBrowseClick();
    m.butPreviewClick();
    QCoreApplication::processEvents();
    if (MemoLines(m.txtMPMessage).size() != 100) {
        std::fprintf(stderr, "unexpected template: %lld lines\n",
                     static_cast<long long>(MemoLines(m.txtMPMessage).size()));
        return 1;
    }

    const auto pass = [&](bool events) {
        m.PreviewBar->setValue(0);
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        for (int r = 1; r <= records; ++r) {
            m.PreviewBar->setValue(r);
            if (events)
                QCoreApplication::processEvents();
        }
        return double(clock.nsecsElapsed()) / 1e6 / records;
    };
    const double moveOnly = pass(false);
    const double withEvents = pass(true);
    const bool right = m.txtMPTO->text() == QStringLiteral("person%1@example.org").arg(records) &&
                       m.txtMPSubject->text() == QStringLiteral("News for Name %1").arg(records);
    std::printf("preview merge, 100-line template with 36 tags, %d records:\n"
                "  slider move: %.3f ms per record\n"
                "  slider move and pending events: %.3f ms per record\n"
                "  last record %s\n",
                records, moveOnly, withEvents, right ? "merged right" : "WRONG");
    return right ? 0 : 1;
}
