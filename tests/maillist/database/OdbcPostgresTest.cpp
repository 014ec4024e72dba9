// "ODBC;" against a real PostgreSQL server: a throwaway cluster the test
// starts on 127.0.0.1, reached through unixODBC and the PostgreSQL ODBC
// driver, as a user whose contacts live in a database server would.
#include "DatabaseTestUtil.h"
#include "utils/Loopback.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace DatabaseTest;

namespace {

// Fixed location of the PostgreSQL ODBC driver. The test asserts that it exists before starting a
// cluster.
const QString kDriver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");

// Lists the version folders under /usr/lib/postgresql in name order and walks them from last to
// first. It returns the first folder that has bin/<name>, or an empty string when none has.
QString serverBinary(const QString &name) {
    const QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString path = lib.filePath(*it + QStringLiteral("/bin/") + name);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// PostgreSQL refuses to run as root: there the server runs as "nobody".
class Cluster {
public:
    // Stops a server that is still running. terminate comes first; if the process has not ended
    // within 15 s it is killed and waited for without limit. The destructor body runs before the
    // members are destroyed, so m_dir, which holds the data folder, is removed only after the
    // server has stopped.
    ~Cluster() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate(); // a smart shutdown
            if (!m_server.waitForFinished(15000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // Creates and starts the cluster; an empty text when it runs, else why not.
    QString start() {
        // Both binaries are looked up first, so a missing install is reported before any file is
        // created.
        const QString initdb = serverBinary(QStringLiteral("initdb"));
        const QString postgres = serverBinary(QStringLiteral("postgres"));
        if (initdb.isEmpty() || postgres.isEmpty())
            return QStringLiteral("PostgreSQL is not installed (scripts/install-deps.sh)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString data = m_dir.filePath(QStringLiteral("data"));
        // Under root, the temporary folder gets read, write and execute for its owner and only
        // execute for group and others, and is then chowned to nobody. m_prefix then sends initdb
        // and postgres through runuser as that user.
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody)
                return QStringLiteral("running as root without a \"nobody\" user");
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther);
            if (::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid,
                        nobody->pw_gid) != 0)
                return QStringLiteral("cannot hand the cluster's folder to nobody");
            m_prefix = {QStringLiteral("/usr/sbin/runuser"), QStringLiteral("-u"),
                        QStringLiteral("nobody"), QStringLiteral("--")};
        }
        // initdb creates the superuser that the connection string logs in as, with trust
        // authentication, so ODBC later connects with an empty password. --no-sync skips flushing
        // the new files to disk.
        const TestEnv::ProcessResult made = runAs(
            initdb, {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("posmeran"),
                     QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                     QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")});
        if (made.exitCode != 0)
            return QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(made.err);
        // The port is chosen just before the server starts and kept in m_port for port().
        m_port = Loopback::FreePort();
        QStringList args = m_prefix;
        // -k puts the Unix socket in the temporary folder instead of the system socket directory,
        // and -F turns fsync off.
        args << postgres << QStringLiteral("-D") << data << QStringLiteral("-h")
             << QStringLiteral("127.0.0.1") << QStringLiteral("-p") << QString::number(m_port)
             << QStringLiteral("-k") << m_dir.path() << QStringLiteral("-F");
        // Merging the output channels lets the wait loop report everything the server printed in
        // one readAll if it exits.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // takeFirst removes the program from args: runuser when prefixed, otherwise postgres
        // itself.
        m_server.start(args.takeFirst(), args);
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("postgres did not start");
        // Listening is not yet accepting: while it says "the database system
        // is starting up" a connection is refused. pg_isready answers 0 only
        // once sessions are taken.
        const QString ready = serverBinary(QStringLiteral("pg_isready"));
        // Polls at most 600 times at 50 ms, about 30 s plus the time pg_isready takes. Each round
        // first checks that postgres has not exited. When pg_isready was not found, a listening
        // port alone counts as ready.
        for (int i = 0; i < 600; ++i) {
            if (m_server.state() == QProcess::NotRunning)
                return QStringLiteral("postgres ended: ") +
                       QString::fromLocal8Bit(m_server.readAll());
            if (Loopback::Listening(m_port) &&
                (ready.isEmpty() ||
                 TestEnv::run(ready, {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("-p"), QString::number(m_port),
                                      QStringLiteral("-U"), QStringLiteral("posmeran"),
                                      QStringLiteral("-d"), QStringLiteral("postgres"),
                                      QStringLiteral("-t"), QStringLiteral("2")})
                         .exitCode == 0))
                return {};
            QThread::msleep(50);
        }
        return QStringLiteral("postgres does not accept connections on port %1").arg(m_port);
    }

    quint16 port() const { return m_port; }

private:
    // Prepends m_prefix, so under root the program runs through runuser as nobody. Otherwise the
    // program runs directly.
    TestEnv::ProcessResult runAs(const QString &program, const QStringList &args) {
        QStringList all = m_prefix;
        all << program << args;
        const QString first = all.takeFirst();
        return TestEnv::run(first, all);
    }

    QTemporaryDir m_dir;
    QStringList m_prefix;
    QProcess m_server;
    quint16 m_port = 0;
};

TEST(DatabaseOdbcPostgresTest, ReadsFiltersAndEditsATableOfARealServer) {
    ASSERT_TRUE(QFile::exists(kDriver)) << "odbc-postgresql is not installed";
    Cluster cluster;
    const QString why = cluster.start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();

    QTemporaryDir odbc;
    ASSERT_TRUE(useOdbcDriver(odbc, "PosmeranPostgreSQL", kDriver));
    // Pwd is empty because the cluster trusts local connections. postgres is the database initdb
    // always creates.
    const QString source =
        QStringLiteral("DRIVER={PosmeranPostgreSQL};Server=127.0.0.1;Port=%1;Database=postgres;"
                       "Uid=posmeran;Pwd=;")
            .arg(cluster.port());
    {
        // The table is created through Qt's QODBC plugin over the same connection string, under a
        // named connection that is removed after the block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("pg"));
        db.setDatabaseName(source);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE contacts (id SERIAL PRIMARY KEY, "
                                          "emailid TEXT, name TEXT, city TEXT, spent NUMERIC(8,2), "
                                          "joined DATE)")))
            << q.lastError().text().toStdString();
        // SERIAL gives the rows ids 1 to 3 in insert order, which the later read-back filtered on
        // id = 1 relies on.
        ASSERT_TRUE(q.exec(
            QStringLiteral("INSERT INTO contacts (emailid, name, city, spent, joined) VALUES "
                           "('ann@example.org', 'Ann', 'Zürich', 36.30, '2020-01-02'), "
                           "('bob@example.org', 'Bob', 'Paris', 0.30, '2019-05-06'), "
                           "('cy@example.org', 'Cy', 'Paris', 12.00, NULL)")))
            << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg"));

    EXPECT_TRUE(tableNames(QStringLiteral("ODBC;"), source).contains(QStringLiteral("contacts")));
    const Table all = open(QStringLiteral("ODBC;"), source, QStringLiteral("contacts"));
    EXPECT_EQ(all.fields, (QStringList{"id", "emailid", "name", "city", "spent", "joined"}));
    ASSERT_EQ(all.rows.size(), 3u);
    // NUMERIC 36.30 is expected as "36.3", without its trailing zero, and the non-ASCII city
    // unchanged.
    EXPECT_EQ(all.rows[0],
              (QStringList{"1", "ann@example.org", "Ann", "Zürich", "36.3", "2020-01-02"}));
    // rows[2] is Cy, whose NULL joined date reads as an empty string.
    EXPECT_EQ(all.rows[2][5], QString());

    // The filter runs in the server, in its own SQL.
    const Table paris = open(QStringLiteral("ODBC;"), source, QStringLiteral("contacts"),
                             QStringLiteral("city = 'Paris' AND spent < 1"));
    // Of the two Paris rows only Bob spent below 1 (0.30 against 12.00).
    ASSERT_EQ(paris.rows.size(), 1u);
    EXPECT_EQ(paris.rows[0][2], QStringLiteral("Bob"));
    // Column 4 is spent, so 0.30 comes back as "0.3".
    EXPECT_EQ(paris.rows[0][4], QStringLiteral("0.3"));

    // An edit made through the dataset is in the server's table.
    {
        TDAODataSet ds;
        openTable(ds, QStringLiteral("ODBC;"), source, QStringLiteral("contacts"));
        ASSERT_FALSE(ds.ReadOnly());
        // The edit goes to the first record, and the read-back below assumes that record is id 1.
        ds.First();
        editField(ds, QStringLiteral("name"), QStringLiteral("Anna"));
        ds.Close();
    }
    // A fresh dataset filtered on id = 1 reads the value, so it comes from the server and not from
    // the dataset that was edited.
    EXPECT_EQ(
        open(QStringLiteral("ODBC;"), source, QStringLiteral("contacts"), QStringLiteral("id = 1"))
            .rows.at(0)
            .at(2),
        QStringLiteral("Anna"));

    // A filter the server cannot run: its message, as an error.
    TDAODataSet bad;
    // The exception is expected from opening, when the server runs the query with the unknown
    // column.
    EXPECT_THROW(openTable(bad, QStringLiteral("ODBC;"), source, QStringLiteral("contacts"),
                           QStringLiteral("nosuchcolumn = 1")),
                 EDatabaseError);
}

} // namespace
