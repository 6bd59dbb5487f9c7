#include "app/ui/connection_dialog.h"

#include "data/connection_setup.h"
#include "platform/dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

ConnectionDialog::ConnectionDialog(Dialogs& dialogs, QString settingsDir, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), dir_(std::move(settingsDir))
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Conexão com o banco de dados"));
    auto* v = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Esta estação ainda não sabe onde fica o banco de dados.\n"
                                            "Informe o servidor MySQL/MariaDB da loja."),
                             this);
    v->addWidget(intro);

    auto* form = new QFormLayout;
    const auto edit = [this, form](const char* name, const QString& label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        return e;
    };
    edtServidor = edit("edtServidor", QStringLiteral("Servidor:"));
    edtPorta = edit("edtPorta", QStringLiteral("Porta:"));
    edtPorta->setText(QStringLiteral("3306"));
    edtPorta->setMaxLength(5);
    edtBanco = edit("edtBanco", QStringLiteral("Banco de dados:"));
    edtUsuario = edit("edtUsuario", QStringLiteral("Usuário:"));
    edtSenha = edit("edtSenha", QStringLiteral("Senha:"));
    edtSenha->setEchoMode(QLineEdit::Password);
    v->addLayout(form);

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnTestar = button("btnTestar", QStringLiteral("Testar Conexão"));
    buttons->addStretch();
    btnGravar = button("btnGravar", QStringLiteral("Gravar"));
    btnCancelar = button("btnCancelar", QStringLiteral("Cancelar"));
    v->addLayout(buttons);

    connect(btnTestar, &QPushButton::clicked, this, &ConnectionDialog::testar);
    connect(btnGravar, &QPushButton::clicked, this, &ConnectionDialog::gravar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(420);
}

bool ConnectionDialog::tryLink(DbLink& link)
{
    QString problem;
    const std::optional<DbLink> typed = parseTypedLink(
        {edtServidor->text(), edtPorta->text(), edtBanco->text(), edtUsuario->text(), edtSenha->text()}, &problem);
    if (!typed) {
        dialogs_.message(problem, MessageKind::Warning);
        return false;
    }
    const QString error = checkConnection(*typed);
    if (!error.isEmpty()) {
        dialogs_.message(
            QStringLiteral("Não foi possível conectar ao banco de dados em %1:%2. ").arg(typed->server).arg(typed->port)
                + error,
            MessageKind::Error);
        return false;
    }
    link = *typed;
    return true;
}

void ConnectionDialog::testar()
{
    DbLink link;
    if (tryLink(link))
        dialogs_.message(QStringLiteral("Conexão realizada com sucesso."));
}

void ConnectionDialog::gravar()
{
    DbLink link;
    if (!tryLink(link))
        return;
    const QString error = writeConnectionSettings(dir_, link);
    if (!error.isEmpty()) {
        dialogs_.message(error, MessageKind::Error);
        return;
    }
    accept();
}

} // namespace mercalo
