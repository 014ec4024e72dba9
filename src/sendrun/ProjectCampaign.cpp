/*
 * Opens a saved project for a run without a window. The constructor reads the project file and
 * makes its list, template and attachment paths absolute against the project's folder. It then
 * checks the list type, opens the list, reads the template and fills the campaign description for
 * the journal. openList chooses between a text table and a database table by the type's name rule.
 * Each failure it tests for throws an Exception that names the file or table; the accessors only
 * read what the constructor prepared.
 */
#include "sendrun/ProjectCampaign.h"

#include "base/Exceptions.h"
#include "maillist/ListFormat.h"
#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"
#include "merge/TemplateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using ProjectFile::cannotOpen;

ProjectCampaign::ProjectCampaign(const QString &projectFile)
    : m_projectFile(QFileInfo(projectFile).absoluteFilePath()) {
    if (!QFileInfo(m_projectFile).isFile())
        throw cannotOpen(m_projectFile);
    m_project = ProjectFile::read(m_projectFile);
    const QString here = QFileInfo(m_projectFile).absolutePath();
    // The list and template each hold one path; the attachment boxes are resolved one ";" part at
    // a time.
    for (QString *path : {&m_project.listFile, &m_project.messageFile})
        *path = ProjectFile::resolvePath(*path, here);
    for (QString *box : {&m_project.attachment, &m_project.attachmentAgain})
        *box = ProjectFile::resolvePaths(*box, here);

    bool ok = false;
    // The type is stored as text and must parse as an index into DatabaseTypes::all(); openList
    // and the code below index that table without checking.
    m_typeIndex = m_project.dbTypeIndex.trimmed().toInt(&ok);
    if (!ok || m_typeIndex < 0 || m_typeIndex >= int(DatabaseTypes::all().size()))
        throw Exception(QStringLiteral("The project's list type '%1' is not one this program "
                                       "knows")
                            .arg(m_project.dbTypeIndex));
    // This must follow the type check, since openList reads m_typeIndex.
    openList();

    if (m_project.messageFile.isEmpty())
        throw Exception(QStringLiteral("The project names no message template"));
    const QFileInfo message(m_project.messageFile);
    if (!message.isFile() || !message.isReadable())
        throw cannotOpen(m_project.messageFile);
    const TemplateFile::Contents contents = TemplateFile::Read(m_project.messageFile);
    m_template.subject = contents.subject;
    m_template.body = contents.body;
    m_template.format = contents.format;
    // The project stores the attachment twice; the second is what the
    // window keeps.
    m_template.attachment = m_project.attachmentAgain;

    const TDatabaseType &type = DatabaseTypes::all()[size_t(m_typeIndex)];
    // A text list is named by its own path and has no table; any other type is named by the
    // database name built from the list path.
    const bool text = type.nameRule == TDatabaseType::NameRule::Text;
    m_campaign.listFile =
        text ? m_project.listFile : DatabaseTypes::databaseName(type, m_project.listFile);
    m_campaign.listType = type.item;
    m_campaign.table = text ? QString() : m_project.tableName;
    m_campaign.filter = m_project.filter;
    m_campaign.templateFile = m_project.messageFile;
}

ProjectCampaign::~ProjectCampaign() = default;

void ProjectCampaign::openList() {
    const TDatabaseType &type = DatabaseTypes::all()[size_t(m_typeIndex)];
    const QString &list = m_project.listFile;
    if (list.isEmpty())
        throw Exception(QStringLiteral("The project names no mailing list"));
    // Only a Source-type list may name something absent from the disk.
    if (type.nameRule != TDatabaseType::NameRule::Source && !QFileInfo::exists(list))
        throw cannotOpen(list);

    if (type.nameRule == TDatabaseType::NameRule::Text) {
        // A folder or a file that cannot be read would open as an empty
        // list: the run would then report no records instead of why.
        if (!QFileInfo(list).isFile() || !QFile(list).open(QIODevice::ReadOnly))
            throw cannotOpen(list);
        // As the Mailing List page reads it: the double quote as the quote
        // character, the divider and the encoding guessed from the file.
        auto table = std::make_unique<TTextTable>();
        table->SetSepChar('"');
        table->SetWinText(true);
        table->SetKeepData(false);
        const ListFormat format = DetectListFormatOfFile(list);
        table->SetDivChar(format.divider);
        table->SetCodePage1252(format.encoding == ListEncoding::Windows1252);
        table->SetFileName(list);
        table->Open();
        // A table that opens without throwing but is not active is still treated as unreadable.
        if (!table->Active())
            throw cannotOpen(list);
        m_list = std::move(table);
        return;
    }

    if (m_project.tableName.isEmpty())
        throw Exception(QStringLiteral("The project names no table of %1").arg(list));
    auto table = std::make_unique<TDAODataSet>();
    table->SetOptions(TDAODataSet::dsSeeChanges | TDAODataSet::dsConsistent);
    table->SetDatabaseName(DatabaseTypes::databaseName(type, list));
    // The "Access;" type item gives an empty connect string; any other type passes its item.
    table->SetDatabaseConnect(type.item == QLatin1StringView("Access;") ? QString() : type.item);
    table->SetTableName(m_project.tableName);
    // An empty filter is no filter, as the page's Go button applies it.
    table->SetFilter(m_project.filter);
    table->SetFiltered(true);
    // The open's own message is kept, with the table and list names added before it.
    try {
        table->Open();
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The table '%1' of %2 could not be opened: %3")
                            .arg(m_project.tableName, list, e.message()));
    }
    // A table that opens without throwing but stays inactive is reported too, without a cause.
    if (!table->Active())
        throw Exception(QStringLiteral("The table '%1' of %2 could not be opened")
                            .arg(m_project.tableName, list));
    m_list = std::move(table);
}

int ProjectCampaign::fieldCount() const {
    return m_list->FieldCount();
}

QStringList ProjectCampaign::listWarnings() const {
    // Only a text table reports load warnings; a database list gives none.
    const auto *text = qobject_cast<const TTextTable *>(m_list.get());
    return text ? text->LoadWarningMessages() : QStringList();
}

QString ProjectCampaign::templateFolder() const {
    return QFileInfo(m_project.messageFile).absolutePath();
}
