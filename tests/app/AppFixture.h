#pragma once

#include "RecordingAnswerer.h"
#include "app/AppShell.h"
#include "app/Main.h"
#include "app/Program.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Starts the program offscreen on a settings file of its own, in a working
// directory of its own, with every dialog answered by a RecordingAnswerer.
class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingAnswerer answers;
    std::optional<ScopedDialogAnswerer> answererScope;
    std::unique_ptr<Program> program;
    QString previousDir;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        answererScope.emplace(&answers);
    }

    void TearDown() override {
        program.reset();
        answererScope.reset();
        AppShell::setShowHints(true);
        QDir::setCurrent(previousDir);
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("settings.ini")); }

    SettingsStore::Factory settingsFactory() const {
        return
            [path = iniPath()] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
    }

    // Program start, then the window is shown (FormShow).
    void start() {
        // Never the user's keyring: passwords stay in the test's memory.
        qputenv("POSMERAN_NO_KEYRING", "1");
        program = std::make_unique<Program>(settingsFactory());
        program->main().show();
        QCoreApplication::processEvents();
    }

    // Closes the window (FormClose) and starts the program again.
    void restart() {
        program->main().close();
        program.reset();
        start();
    }

    TMain &m() { return program->main(); }

    void store(const QString &name, const QString &value) const {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.setValue(name, value);
        s.sync();
    }

    QString stored(const QString &name) const {
        QSettings s(iniPath(), QSettings::IniFormat);
        return s.value(name).toString();
    }

    bool isStored(const QString &name) const {
        QSettings s(iniPath(), QSettings::IniFormat);
        return s.contains(name);
    }

    void removeSettings() const { QFile::remove(iniPath()); }

    QStringList errorTexts() const {
        QStringList out;
        for (const BoxRequest &b : answers.boxesOf(BoxKind::Error))
            out.append(b.text);
        return out;
    }
};
