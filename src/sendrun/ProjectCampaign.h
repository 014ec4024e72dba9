#pragma once

#include "sendrun/Journal.h"
#include "sendrun/MergedRecord.h"
#include "sendrun/ProjectFile.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDataSet;

// A saved project opened without a window, as Open Project opens it in the
// window: its mailing list (a text list with its divider and encoding
// detected, or a database table with the project's filter), its message
// template, and the choices the project stores. posmeran-cli run sends it
// through the send engine.
class ProjectCampaign {
public:
    // Throws Exception naming the file or table and why, when the project,
    // its list, its table or its template cannot be read.
    explicit ProjectCampaign(const QString &projectFile);
    ~ProjectCampaign();
    ProjectCampaign(const ProjectCampaign &) = delete;
    ProjectCampaign &operator=(const ProjectCampaign &) = delete;

    // The project's values, its paths made usable where it now is.
    const TProjectInfo &project() const { return m_project; }
    TDataSet &list() const { return *m_list; }
    // The fields the merge uses: all of the open list's.
    int fieldCount() const;
    // Why a text list was not read whole, one cause each.
    QStringList listWarnings() const;
    // Subject, body, attachment and format; the List-Unsubscribe value is
    // the settings', not the project's.
    const MessageTemplate &messageTemplate() const { return m_template; }
    // What the journal's first line names, as the window names it.
    const JournalCampaign &journalCampaign() const { return m_campaign; }
    // Where the template's relative images are found.
    QString templateFolder() const;
    // Beside the project: NAME.pmj -> NAME.journal.
    QString journalPath() const { return Journal::pathForProject(m_projectFile); }

private:
    void openList();

    QString m_projectFile;
    TProjectInfo m_project;
    int m_typeIndex = -1;
    std::unique_ptr<TDataSet> m_list;
    MessageTemplate m_template;
    JournalCampaign m_campaign;
};
