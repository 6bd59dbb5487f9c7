// mercalo-backup: backs up the shop's database (ConfBanco.ini) into the
// folder "bk" of the working directory, or restores a backup into a named
// database after a confirmation.
//   mercalo-backup [--keep N] [--folder DIR]
//   mercalo-backup --restore FILE --database NAME [--yes]
#include "data/conf_banco.h"
#include "maintenance/backup.h"
#include "platform/paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using namespace mercalo;

namespace {

// Results go to stdout and errors to stderr, so a script can separate them.
void say(const QString& text)
{
    std::cout << text.toStdString() << std::endl;
}
void complain(const QString& text)
{
    std::cerr << text.toStdString() << std::endl;
}

} // namespace

// Loads the settings, then takes the restore branch when --restore is given and the backup branch
// otherwise. The returns here are 0 for done, 1 for a failed operation, 2 for bad settings or
// arguments and 3 for a restore the operator declined. Options of the other branch are ignored.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mercalo-backup"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Backup e restauração do banco de dados do Mercalo."));
    parser.addHelpOption();
    const QCommandLineOption restore(QStringLiteral("restore"), QStringLiteral("Restaura o backup ARQUIVO."),
                                     QStringLiteral("ARQUIVO"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Banco que recebe a restauração."),
                                      QStringLiteral("NOME"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Não pede confirmação (scripts)."));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Quantos backups manter."),
                                  QStringLiteral("N"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Pasta dos backups (padrão: bk)."),
                                    QStringLiteral("PASTA"));
    parser.addOptions({restore, database, yes, keep, folder});
    parser.process(app);

    const ConfBanco conf = ConfBanco::load(settingsDir());
    if (!conf.problem.isEmpty()) {
        complain(conf.problem);
        return 2;
    }
    if (!conf.conexao.problem.isEmpty()) {
        complain(conf.linkProblem(conf.conexao));
        return 2;
    }

    if (parser.isSet(restore)) {
        const QString file = parser.value(restore);
        const QString name = parser.value(database).trimmed();
        if (name.isEmpty()) {
            complain(QStringLiteral("Informe o banco que recebe a restauração: --database NOME"));
            return 2;
        }
        // RestauraBackup repeats this test and the file check; doing them here reports a mistake
        // before the operator is asked anything.
        if (!nomeBancoValido(name)) {
            complain(QStringLiteral("Nome de banco inválido: ") + name);
            return 2;
        }
        QString err;
        if (!VerificaBackup(file, &err)) {
            complain(err);
            return 1;
        }
        const int tables = tabelasNoBanco(conf.conexao, name, &err);
        // A count of -1 alone may just mean a new database, so the error text decides. It is still
        // empty after a successful VerificaBackup, which writes it only on failure.
        if (!err.isEmpty()) {
            complain(err);
            return 1;
        }
        if (!parser.isSet(yes)) {
            // One arg() call fills all three places, so a "%2" inside the file name is not
            // replaced in turn.
            QString q = QStringLiteral("Restaurar %1 no banco %2 do servidor %3?")
                            .arg(QFileInfo(file).fileName(), name, conf.conexao.server);
            // Three cases: 12 tables give the replacement warning, -1 announces a new database,
            // and 0, an empty database, adds nothing to the question.
            if (tables > 0)
                q += QStringLiteral(" O banco já existe e tem %1 tabela(s); as tabelas do backup serão substituídas.")
                         .arg(tables);
            else if (tables < 0)
                q += QStringLiteral(" O banco será criado.");
            std::cout << q.toStdString() << " Digite SIM para confirmar: " << std::flush;
            std::string answer;
            // End of input counts as a refusal, so a run without a terminal cancels unless --yes
            // is given. Case and outer spaces don't matter: " sim " is accepted.
            if (!std::getline(std::cin, answer) || QString::fromStdString(answer).trimmed().toUpper() != "SIM") {
                say(QStringLiteral("Restauração cancelada."));
                return 3;
            }
        }
        const BackupResult r = RestauraBackup(conf.conexao, file, name);
        if (!r.ok) {
            complain(r.message);
            return 1;
        }
        say(QStringLiteral("Backup restaurado no banco ") + name + QStringLiteral("."));
        return 0;
    }

    // The settings file gives the number unless --keep overrides it for this run.
    int n = backupsToKeep(settingsDir());
    if (parser.isSet(keep)) {
        bool ok = false;
        n = parser.value(keep).toInt(&ok);
        // Text such as "abc" clears ok, and zero is refused because FazBackup would then prune
        // nothing.
        if (!ok || n <= 0) {
            complain(QStringLiteral("--keep espera um número maior que zero."));
            return 2;
        }
    }
    // The default folder depends on the directory the program is started from.
    const QString dir = parser.isSet(folder) ? parser.value(folder) : QDir::current().filePath(QStringLiteral("bk"));
    const BackupResult r = FazBackup(conf.conexao, dir, n, QDateTime::currentDateTime());
    if (!r.ok) {
        complain(r.message);
        return 1;
    }
    say(QStringLiteral("Backup gravado em ") + r.file);
    return 0;
}
